// Windows only: the run's directory and the names in it, handed to the system as exact "\\?\"
// paths so that it drops no trailing dot or blank and reads no device name into them; and how
// the program must read masks and new names to match.
#include "platform/platform.h"
#include "platform/platform_win32.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

bool IsSeparator(const char *c, size_t length) {
  return length == 1 && (*c == '\\' || *c == '/' || *c == ':');
}

// The full path of name in the current directory, in the "\\?\" form that the system takes as it
// is: no trailing dot or blank dropped, no device name read into it. False, with the reason set,
// where that cannot be built: a name that is empty, names the directory itself or its parent, or
// holds a separator or a stream's colon would reach another entry than the one named. The path
// stays within MAX_PATH, as the system's own parsing has it.
bool ExactPath(const char *name, wchar_t *path, size_t size) {
  if (*name == '\0') {
    ::SetLastError(kErrorEmptyName);
    return false;
  }
  wchar_t wide[MAX_PATH];
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0) {
    if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      ::SetLastError(kErrorNameTooLong);
    return false;
  }
  if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0 ||
      std::wcspbrk(wide, L"\\/:") != nullptr) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  wchar_t directory[MAX_PATH];
  ::DWORD length = ::GetCurrentDirectoryW(MAX_PATH, directory);
  if (length == 0)
    return false;
  // A longer directory does not fit: the length is then the room it needs.
  if (length >= MAX_PATH) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  size_t nameLength = std::wcslen(wide);
  bool separated = directory[length - 1] == L'\\';
  if (length + (separated ? 0 : 1) + nameLength >= MAX_PATH) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  // A share's path goes in as \\?\UNC\server\share; one already in a device form keeps it. The
  // current directory is a full path that the system has already put in its own form.
  const wchar_t *prefix = L"\\\\?\\";
  const wchar_t *rest = directory;
  if (std::wcsncmp(directory, L"\\\\?\\", 4) == 0 || std::wcsncmp(directory, L"\\\\.\\", 4) == 0) {
    rest = directory + 4;
  } else if (std::wcsncmp(directory, L"\\\\", 2) == 0) {
    prefix = L"\\\\?\\UNC\\";
    rest = directory + 2;
  }
  size_t prefixLength = std::wcslen(prefix);
  size_t restLength = std::wcslen(rest);
  if (prefixLength + restLength + 1 + nameLength + 1 > size) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  size_t used = 0;
  auto put = [&](const wchar_t *units, size_t count) {
    for (size_t i = 0; i < count; ++i)
      path[used++] = units[i];
  };
  put(prefix, prefixLength);
  put(rest, restLength);
  if (!separated)
    put(L"\\", 1);
  put(wide, nameLength);
  path[used] = L'\0';
  return true;
}

// Room for "\\?\UNC\" and a path within MAX_PATH.
constexpr size_t kExactPathUnits = MAX_PATH + 8;

} // namespace

BOOL MoveFileA(const char *existingName, const char *newName) {
  wchar_t from[kExactPathUnits];
  wchar_t to[kExactPathUnits];
  if (!ExactPath(existingName, from, kExactPathUnits) || !ExactPath(newName, to, kExactPathUnits))
    return FALSE;
  // No flag: never replace, and never copy, as MoveFileA may: onto another volume or a device a
  // rename would become a copy.
  return ::MoveFileExW(from, to, 0);
}

// A rename is one call here: it renames or changes nothing.
void GetMoveLeftovers(MoveLeftovers &left) {
  left.file.count = 0;
  left.other.count = 0;
  left.otherFoundUnder[0] = '\0';
}

BOOL SetCurrentDirectoryA(const char *path) {
  if (!::SetCurrentDirectoryA(path))
    return FALSE;
  // Later names are resolved through the directory's path again, so the directory must stay where
  // that path leads: held open without delete sharing, it cannot be renamed or replaced until the
  // process ends. "." is the directory just entered, whatever has happened to path since.
  static ::HANDLE held = INVALID_HANDLE_VALUE;
  ::HANDLE directory = ::CreateFileA(".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE)
    return FALSE;
  if (held != INVALID_HANDLE_VALUE)
    ::CloseHandle(held);
  held = directory;
  return TRUE;
}

DWORD GetFileAttributesA(const char *name) {
  wchar_t path[kExactPathUnits];
  if (!ExactPath(name, path, kExactPathUnits))
    return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(path);
}

bool NoSuchEntry(DWORD code) { return code == ERROR_FILE_NOT_FOUND; }

void AskDirectory(const char *, DirectoryAnswers &answers) { answers = {true, 0, 0, 0}; }

// Ordinal and case-insensitive, as the file system compares names; both are converted as MoveFileA
// converts them.
bool SameEntryName(const DirectoryAnswers &, const char *a, const char *b) {
  wchar_t wideA[MAX_PATH + 1];
  wchar_t wideB[MAX_PATH + 1];
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, a, -1, wideA, MAX_PATH + 1) == 0 ||
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, b, -1, wideB, MAX_PATH + 1) == 0)
    return std::strcmp(a, b) == 0;
  return ::CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

size_t DirectoryPartLength(const char *mask, size_t count) {
  // A trail byte that looks like a backslash does not end the directory part.
  size_t end = 0;
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), mask + i, count - i);
    i += length;
    if (IsSeparator(mask + i - length, length))
      end = i;
  }
  return end;
}

bool IsBareName(const char *name, size_t count) {
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), name + i, count - i);
    if (IsSeparator(name + i, length))
      return false;
    i += length;
  }
  return true;
}

size_t StoredNameLength(const char *name, size_t count) {
  // Whole characters, so that only a dot or a blank of its own goes, never the byte of another.
  size_t stored = 0;
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), name + i, count - i);
    i += length;
    if (length > 1 || (name[i - 1] != '.' && name[i - 1] != ' '))
      stored = i;
  }
  return stored;
}

bool IsReservedDeviceName(const char *name, size_t count) {
  // The system reads the part before the first dot, without its trailing blanks, as a device name
  // when it is one of the DOS devices in any case: "nul", "NUL.txt" and "Nul .tar.gz" alike.
  wchar_t wide[MAX_PATH];
  int units = count == 0 ? 0
                         : ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name,
                                                 static_cast<int>(count), wide, MAX_PATH);
  int base = 0;
  while (base < units && wide[base] != L'.')
    ++base;
  while (base > 0 && wide[base - 1] == L' ')
    --base;
  if (base < 3 || base > 7)
    return false;
  wchar_t upper[8];
  for (int i = 0; i < base; ++i)
    upper[i] = wide[i] >= L'a' && wide[i] <= L'z' ? static_cast<wchar_t>(wide[i] - L'a' + L'A')
                                                  : wide[i];
  upper[base] = L'\0';
  static const wchar_t *const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t *device : kDevices) {
    if (std::wcscmp(upper, device) == 0)
      return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, the digit also as a superscript one, two or three.
  wchar_t digit = upper[3];
  bool port =
      base == 4 && (std::wcsncmp(upper, L"COM", 3) == 0 || std::wcsncmp(upper, L"LPT", 3) == 0);
  return port && ((digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                  digit == L'\u00B3');
}

} // namespace platform
