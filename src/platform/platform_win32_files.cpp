// Windows only: the run's directory, opened once, and the names in it, each opened and renamed
// relative to that one handle and taken by the system as it is (no trailing dot or blank dropped,
// no device name read into it); and how the program must read masks and new names to match.
#include "platform/move_leftovers.h"
#include "platform/directory_answers.h"
#include "platform/platform.h"
#include "platform/platform_win32.h"
#include "platform/win32_conversions.h"
#include "platform/win32_ntdll.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

bool IsSeparator(const char *c, size_t length) {
  return length == 1 && (*c == '\\' || *c == '/' || *c == ':');
}

// The directory the run searches and renames in, opened once; every name is resolved relative to
// this handle, never through the directory's path again, so that a link or a directory swapped
// in on the way meanwhile changes nothing. Also held without delete sharing, so that the
// directory itself cannot be renamed away while the run's output still names it.
::HANDLE runDirectory = INVALID_HANDLE_VALUE;
bool runDirectoryVerbatim = false;

bool IsVerbatimPath(const wchar_t *path) { return std::wcsncmp(path, L"\\\\?\\", 4) == 0; }

// Room for the longest path the system takes in the "\\?\" form.
constexpr size_t kLongPathUnits = 32768;

// path as a full "\\?\" path: one already in that form as it is, any other as the system's path
// rules make it full (they drop trailing dots and blanks and read "..", as for any path typed),
// so that a directory deeper than MAX_PATH can be opened. Nullptr, with the reason set, when it
// does not fit.
const wchar_t *LongPath(const wchar_t *path) {
  static wchar_t full[kLongPathUnits + 8];
  static wchar_t prefixed[kLongPathUnits + 8];
  if (IsVerbatimPath(path))
    return path;
  ::DWORD length = ::GetFullPathNameW(path, kLongPathUnits, full, nullptr);
  if (length == 0)
    return nullptr;
  if (length >= kLongPathUnits) {
    ::SetLastError(kErrorNameTooLong);
    return nullptr;
  }
  // A share's path goes in as \\?\UNC\server\share; one already in a device form keeps it.
  const wchar_t *prefix = L"\\\\?\\";
  const wchar_t *rest = full;
  if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 || std::wcsncmp(full, L"\\\\.\\", 4) == 0)
    return full;
  if (std::wcsncmp(full, L"\\\\", 2) == 0) {
    prefix = L"\\\\?\\UNC\\";
    rest = full + 2;
  }
  size_t prefixLength = std::wcslen(prefix);
  size_t restLength = std::wcslen(rest);
  if (prefixLength + restLength >= kLongPathUnits) {
    ::SetLastError(kErrorNameTooLong);
    return nullptr;
  }
  std::wcscpy(prefixed, prefix);
  std::wcscpy(prefixed + prefixLength, rest);
  return prefixed;
}

// The full path of the directory OpenDirectoryW opened last, and of the run's directory.
wchar_t openedPath[kLongPathUnits + 8];
wchar_t runDirectoryPath[kLongPathUnits + 8];

// Opens the directory path leads to (a link followed, as for any directory typed), for listing
// and as the root of relative names. Anything but a directory fails with ERROR_DIRECTORY; it is
// asked for first, by path, so that nothing else (a FIFO under Wine) is ever opened.
::HANDLE OpenDirectoryW(const wchar_t *path) {
  const wchar_t *full = LongPath(path);
  if (full == nullptr)
    return INVALID_HANDLE_VALUE;
  ::DWORD attributes = ::GetFileAttributesW(full);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return INVALID_HANDLE_VALUE;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  ::HANDLE directory =
      ::CreateFileW(full, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(directory, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(directory);
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  std::wcscpy(openedPath, full);
  return directory;
}

// Room for a name: the run's names are within 255 bytes, which no code page makes more units.
constexpr int kNameUnits = MAX_PATH;

// name in UTF-16, for the system to take relative to the run's directory as it is: no trailing
// dot or blank dropped, no device name read into it, since no path rules apply to it. False,
// with the reason set, where a name would reach another entry than the one named: one that is
// empty, names the directory itself or its parent, or holds a separator or a stream's colon.
bool ExactName(const char *name, wchar_t *wide, USHORT &bytes) {
  if (*name == '\0') {
    ::SetLastError(kErrorEmptyName);
    return false;
  }
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, kNameUnits);
  if (units == 0) {
    if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      ::SetLastError(kErrorNameTooLong);
    return false;
  }
  if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0 ||
      std::wcspbrk(wide, L"\\/:") != nullptr) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  bytes = static_cast<USHORT>((units - 1) * sizeof(wchar_t));
  return true;
}

// Sets the last error from status and says whether it succeeded.
bool Succeeded(NtStatus status) {
  if (NtSucceeded(status))
    return true;
  ::SetLastError(RtlNtStatusToDosError(status));
  return false;
}

// Opens name in the run's directory itself: a link or junction, not what it leads to.
NtStatus OpenInRunDirectory(wchar_t *name, USHORT bytes, ACCESS_MASK access, ::HANDLE &file) {
  NtUnicodeString string = {bytes, bytes, name};
  NtObjectAttributes attributes = {sizeof attributes, RunDirectory(), &string, kObjCaseInsensitive,
                                   nullptr, nullptr};
  NtIoStatusBlock io = {};
  return NtOpenFile(&file, access | SYNCHRONIZE, &attributes, &io,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    kFileOpenReparsePoint | kFileOpenForBackupIntent | kFileSynchronousIoNonalert);
}

// Renames from to to in the run's directory, never replacing an entry.
NtStatus RenameInRunDirectory(wchar_t *from, USHORT fromBytes, const wchar_t *to,
                              USHORT toBytes) {
  ::HANDLE file = INVALID_HANDLE_VALUE;
  NtStatus status = OpenInRunDirectory(from, fromBytes, DELETE, file);
  if (!NtSucceeded(status))
    return status;
  // The structure with the new name in place of its one-unit array, aligned as it.
  union {
    NtFileRenameInformation information;
    unsigned char bytes[sizeof(NtFileRenameInformation) + kNameUnits * sizeof(wchar_t)];
  } rename = {};
  rename.information.ReplaceIfExists = FALSE;
  rename.information.RootDirectory = RunDirectory();
  rename.information.FileNameLength = toBytes;
  std::memcpy(rename.information.FileName, to, toBytes);
  NtIoStatusBlock io = {};
  // The length counts the whole structure, its one unit included: Wine refuses a shorter one.
  status = NtSetInformationFile(file, &io, &rename.information,
                                static_cast<ULONG>(sizeof rename.information + toBytes),
                                kFileRenameInformation);
  NtClose(file);
  return status;
}

// An indexer, a virus scanner or a sync client may hold a file open for a moment without letting
// it be renamed: the rename is tried again for about half a second before that counts.
constexpr int kSharingRetries = 5;
constexpr ::DWORD kSharingRetryMilliseconds = 100;

} // namespace

::HANDLE RunDirectory() {
  if (runDirectory == INVALID_HANDLE_VALUE) {
    runDirectory = OpenDirectoryW(L".");
    if (runDirectory != INVALID_HANDLE_VALUE)
      std::wcscpy(runDirectoryPath, openedPath);
  }
  return runDirectory;
}

const wchar_t *RunDirectoryPath() {
  return RunDirectory() != INVALID_HANDLE_VALUE ? runDirectoryPath : nullptr;
}

bool RunDirectoryIsVerbatim() { return runDirectoryVerbatim; }

::HANDLE OpenDirectory(const char *path, size_t length) {
  static wchar_t wide[kLongPathUnits];
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, path, static_cast<int>(length), wide,
                            kLongPathUnits - 1);
  if (units == 0) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  wide[units] = L'\0';
  return OpenDirectoryW(wide);
}

BOOL MoveFileA(const char *existingName, const char *newName) {
  wchar_t from[kNameUnits];
  wchar_t to[kNameUnits];
  USHORT fromBytes = 0;
  USHORT toBytes = 0;
  if (!ExactName(existingName, from, fromBytes) || !ExactName(newName, to, toBytes))
    return FALSE;
  if (RunDirectory() == INVALID_HANDLE_VALUE)
    return FALSE;
  NtStatus status = RenameInRunDirectory(from, fromBytes, to, toBytes);
  for (int retry = 0; retry < kSharingRetries && status == kStatusSharingViolation; ++retry) {
    ::Sleep(kSharingRetryMilliseconds);
    status = RenameInRunDirectory(from, fromBytes, to, toBytes);
  }
  return Succeeded(status) ? TRUE : FALSE;
}

// A rename is one call here: it renames or changes nothing.
BOOL MoveFileLeaving(const char *existingName, const char *newName, MoveLeftovers &left) {
  left.file.count = 0;
  left.other.count = 0;
  left.otherFoundUnder[0] = '\0';
  left.own.count = 0;
  return MoveFileA(existingName, newName);
}

BOOL SetCurrentDirectoryA(const char *path) {
  ::HANDLE directory = OpenDirectory(path, std::strlen(path));
  if (directory == INVALID_HANDLE_VALUE)
    return FALSE;
  if (runDirectory != INVALID_HANDLE_VALUE)
    ::CloseHandle(runDirectory);
  runDirectory = directory;
  std::wcscpy(runDirectoryPath, openedPath);
  runDirectoryVerbatim = std::strncmp(path, "\\\\?\\", 4) == 0;
  return TRUE;
}

DWORD GetFileAttributesA(const char *name) {
  wchar_t wide[kNameUnits];
  USHORT bytes = 0;
  if (!ExactName(name, wide, bytes) || RunDirectory() == INVALID_HANDLE_VALUE)
    return INVALID_FILE_ATTRIBUTES;
  // Opened, rather than asked by NtQueryAttributesFile, which Wine answers relative to the
  // process's current directory whatever the root directory handle says.
  ::HANDLE file = INVALID_HANDLE_VALUE;
  if (!Succeeded(OpenInRunDirectory(wide, bytes, FILE_READ_ATTRIBUTES, file)))
    return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  return known ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool NoSuchEntry(DWORD code) { return code == ERROR_FILE_NOT_FOUND; }

// A directory made case-sensitive (fsutil's setCaseSensitiveInfo, WSL's default) holds names equal
// but for case as two entries; the query fails before Windows 10 version 1803, which has none.
bool RunDirectoryIsCaseSensitive() {
  const auto kFileCaseSensitiveInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
  const ULONG kCaseSensitiveDirectory = 0x1;
  struct {
    ULONG Flags;
  } information = {};
  ::HANDLE directory = RunDirectory();
  return directory != INVALID_HANDLE_VALUE &&
         ::GetFileInformationByHandleEx(directory, kFileCaseSensitiveInfo, &information,
                                        sizeof information) &&
         (information.Flags & kCaseSensitiveDirectory) != 0;
}

void AskDirectory(const char *, DirectoryAnswers &answers) {
  answers = {!RunDirectoryIsCaseSensitive(), 0, 0, 0, false};
}

void AskDirectoryNames(const char *sample, DirectoryAnswers &answers) {
  AskDirectory(sample, answers);
}

// Ordinal, as the file system compares names, and case-insensitive unless the directory is
// case-sensitive; both are converted as MoveFileA converts them.
bool SameEntryName(const DirectoryAnswers &directory, const char *a, const char *b) {
  if (!directory.ignoresCase)
    return std::strcmp(a, b) == 0;
  wchar_t wideA[MAX_PATH + 1];
  wchar_t wideB[MAX_PATH + 1];
  if (ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, a, -1, wideA, MAX_PATH + 1) == 0 ||
      ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, b, -1, wideB, MAX_PATH + 1) == 0)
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

bool VolumeRefusesName(const DirectoryAnswers &, const char *, size_t) { return false; }

bool IsReservedDeviceName(const DirectoryAnswers &, const char *name, size_t count) {
  // The system reads the part before the first dot, without its trailing blanks, as a device name
  // when it is one of the DOS devices in any case: "nul", "NUL.txt" and "Nul .tar.gz" alike.
  wchar_t wide[MAX_PATH];
  int units = count == 0 ? 0
                         : ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, name,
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
