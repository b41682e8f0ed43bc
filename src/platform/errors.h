// The failures the program names, in one table: the codes of its own, which the back ends return
// beside the system's, with their words, and the system's codes that the program gives or
// compares, which each back end sets to its system's (platform_linux.cpp, platform_win32.cpp).
#pragma once

#include <cstdint>

namespace platform {

using DWORD = uint32_t;

// The program's own codes: one numbering on every platform, above every errno value and with the
// bit that marks an application's own code where Windows reads one (bit 29), so that none is
// taken for the system's.
constexpr DWORD kErrorEmptyName = 0x20000001;      // a new name the program refuses itself, before
                                                   // the system could answer it with a lookup
                                                   // failure that would read as a missing file
constexpr DWORD kErrorReservedName = 0x20000002;   // a new name that the system would take for a
                                                   // device
constexpr DWORD kErrorFileChanged = 0x20000003;    // another program changed the names meanwhile
constexpr DWORD kErrorLinksNotShared = 0x20000004; // a new link does not show the file it was
                                                   // made from
constexpr DWORD kErrorWindowsNamesOnly = 0x20000005; // a volume that takes only the names Windows
                                                     // allows

struct OwnErrorWords {
  DWORD code;
  const char *words;
};

inline constexpr OwnErrorWords kOwnErrors[] = {
    {kErrorEmptyName, "the new name is empty"},
    {kErrorReservedName, "the new name is a device name"},
    {kErrorFileChanged, "the file changed during the rename"},
    {kErrorLinksNotShared, "this file system cannot rename without replacing"},
    {kErrorWindowsNamesOnly, "the volume takes only names that Windows allows"},
};

// The words for a code of the program's own; nullptr for the system's codes.
inline const char *OwnErrorText(DWORD code) {
  for (const OwnErrorWords &own : kOwnErrors) {
    if (own.code == code)
      return own.words;
  }
  return nullptr;
}

// The system's codes that the program decides on itself and reports as if the system had.
extern const DWORD kErrorNameTooLong;
extern const DWORD kErrorShortWrite;
extern const DWORD kErrorInvalidName;
// What a volume gives for a name it refuses (Linux: kErrorWindowsNamesOnly, on ntfs3 with
// windows_names).
extern const DWORD kErrorRefusedByVolume;
// What MoveFileA gives for a target that exists and for a source that is not there, so that a run
// that only looks can say what the rename would answer.
extern const DWORD kErrorTargetExists;
extern const DWORD kErrorNoSource;

} // namespace platform
