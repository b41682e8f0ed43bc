// Windows only: the record calls of record_store.h, by the wide kernel32 calls on full paths in the
// record's folder, locked by LockFileEx on a file of its own; identities by handles opened to read
// attributes alone. Errors are the system's codes, returned by each call. No program logic here.
#include "platform/platform.h"
#include "platform/record_store.h"
#include "platform/platform_win32.h"
#include "platform/win32_conversions.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

// The folder's full path and its separator; a file's name is put after it.
wchar_t recordFolder[MAX_PATH + 1];
size_t recordFolderUnits = 0;

DWORD Failed() {
  ::DWORD code = ::GetLastError();
  return code != 0 ? code : ERROR_GEN_FAILURE;
}

// The folder's path and name, or false when it does not fit.
bool RecordPath(const char *name, wchar_t *path) {
  if (recordFolderUnits == 0)
    return false;
  std::wmemcpy(path, recordFolder, recordFolderUnits);
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, path + recordFolderUnits,
                            static_cast<int>(MAX_PATH - recordFolderUnits));
  return units > 0;
}

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The 128-bit file ID where the volume gives one (ReFS needs all of it), else the 64-bit index.
DWORD IdentityOfHandle(::HANDLE handle, FileIdentity &identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return Failed();
  identity = FileIdentity{};
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = Join(info.nFileIndexHigh, info.nFileIndexLow);
  identity.born = Join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    uint64_t halves[2];
    static_assert(sizeof halves == sizeof id.FileId.Identifier, "a file ID is 128 bits");
    std::memcpy(halves, id.FileId.Identifier, sizeof halves);
    identity.volume = id.VolumeSerialNumber;
    identity.fileHigh = halves[1];
    identity.file = halves[0];
  }
  return 0;
}

DWORD Identity(::HANDLE handle, FileIdentity &identity) {
  DWORD code = IdentityOfHandle(handle, identity);
  ::CloseHandle(handle);
  return code;
}

// Opened to read its attributes only, shared every way, a reparse point itself.
DWORD IdentityOfPath(const wchar_t *path, FileIdentity &identity) {
  ::HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return Failed();
  return Identity(handle, identity);
}

// A drive's root or a share's: "C:\\", "\\\\server\\share", "\\\\?\\C:\\".
bool IsAbsolute(const wchar_t *path) {
  bool letter = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  return (letter && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path[0] == L'\\' && path[1] == L'\\');
}

::HANDLE lockFile = INVALID_HANDLE_VALUE;

// A missing folder reads as a missing file, which the program takes for no record.
DWORD NotThere(DWORD code) { return code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code; }

} // namespace

bool RecordFolderNamed() {
  wchar_t folder[MAX_PATH + 1];
  ::DWORD units = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH + 1);
  return units != 0 && units <= MAX_PATH && IsAbsolute(folder);
}

const char *RecordFolderVariables() { return "LOCALAPPDATA is not"; }

DWORD OpenRecordFolder(bool make) {
  recordFolderUnits = 0;
  const wchar_t kFolder[] = L"\\CropName\\";
  size_t folderUnits = sizeof kFolder / sizeof kFolder[0] - 1;
  ::DWORD units = ::GetEnvironmentVariableW(L"LOCALAPPDATA", recordFolder, MAX_PATH + 1);
  // A relative path would put the record wherever the run is, maybe among the files it renames.
  if (units == 0 || !IsAbsolute(recordFolder))
    return ERROR_FILE_NOT_FOUND;
  if (units + folderUnits >= MAX_PATH)
    return ERROR_FILENAME_EXCED_RANGE;
  if (recordFolder[units - 1] == L'\\')
    --units;
  std::wmemcpy(recordFolder + units, kFolder, folderUnits + 1);
  size_t length = units + folderUnits;
  // Made without its separator; the profile folder's own permissions are inherited.
  recordFolder[length - 1] = L'\0';
  if (make && !::CreateDirectoryW(recordFolder, nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS)
    return NotThere(Failed());
  // A file in the folder's place is no folder: every record call would fail there unseen.
  ::DWORD attributes = ::GetFileAttributesW(recordFolder);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return NotThere(Failed());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ERROR_DIRECTORY;
  recordFolder[length - 1] = L'\\';
  recordFolderUnits = length;
  return 0;
}

DWORD WriteRecordFile(const char *name, const void *bytes, size_t count) {
  wchar_t path[MAX_PATH + 1];
  if (!RecordPath(name, path))
    return ERROR_FILENAME_EXCED_RANGE;
  ::HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Failed();
  const char *at = static_cast<const char *>(bytes);
  ::DWORD code = 0;
  while (count > 0 && code == 0) {
    ::DWORD written = 0;
    ::DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<::DWORD>(count);
    if (!::WriteFile(file, at, chunk, &written, nullptr) || written == 0)
      code = written == 0 && ::GetLastError() == 0 ? ERROR_WRITE_FAULT : Failed();
    at += written;
    count -= written;
  }
  ::CloseHandle(file);
  if (code != 0)
    ::DeleteFileW(path);
  return code;
}

// The lock is a byte of a file that stays in the folder: a file locked and then removed would let
// the next run lock another file of the same name.
DWORD LockRecordFolder() {
  wchar_t path[MAX_PATH + 1];
  if (!RecordPath("lock", path))
    return ERROR_FILENAME_EXCED_RANGE;
  lockFile = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lockFile == INVALID_HANDLE_VALUE)
    return Failed();
  OVERLAPPED at = {};
  if (::LockFileEx(lockFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
    return 0;
  ::DWORD code = Failed();
  ::CloseHandle(lockFile);
  lockFile = INVALID_HANDLE_VALUE;
  return code;
}

void UnlockRecordFolder() {
  if (lockFile == INVALID_HANDLE_VALUE)
    return;
  OVERLAPPED at = {};
  ::UnlockFileEx(lockFile, 0, 1, 0, &at);
  ::CloseHandle(lockFile);
  lockFile = INVALID_HANDLE_VALUE;
}

DWORD LinkRecordFile(const char *from, const char *to) {
  wchar_t fromPath[MAX_PATH + 1];
  wchar_t toPath[MAX_PATH + 1];
  if (!RecordPath(from, fromPath) || !RecordPath(to, toPath))
    return ERROR_FILENAME_EXCED_RANGE;
  return ::CreateHardLinkW(toPath, fromPath, nullptr) ? 0 : NotThere(Failed());
}

DWORD WriteOverAndSwapRecordFiles(const char *, const char *, const void *, size_t) {
  return ERROR_NOT_SUPPORTED;
}

DWORD GetRecordFileIdentity(const char *name, FileIdentity &identity) {
  wchar_t path[MAX_PATH + 1];
  if (!RecordPath(name, path))
    return ERROR_FILENAME_EXCED_RANGE;
  DWORD code = IdentityOfPath(path, identity);
  return NotThere(code);
}

bool IsOwnPrivateName(const char *) { return false; }

bool HoldsForbiddenCharacter(const char *name, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || std::strchr("<>:\"/\\|?*", c) != nullptr)
      return true;
  }
  return false;
}

DWORD ReplaceRecordFile(const char *from, const char *to) {
  wchar_t fromPath[MAX_PATH + 1];
  wchar_t toPath[MAX_PATH + 1];
  if (!RecordPath(from, fromPath) || !RecordPath(to, toPath))
    return ERROR_FILENAME_EXCED_RANGE;
  return ::MoveFileExW(fromPath, toPath, MOVEFILE_REPLACE_EXISTING) ? 0 : Failed();
}

DWORD ReadRecordFile(const char *name, void *bytes, size_t size, RecordFileRead &read) {
  read = RecordFileRead{};
  read.trust = RecordTrust::kTrusted;
  size_t &count = read.count;
  wchar_t path[MAX_PATH + 1];
  if (!RecordPath(name, path))
    return ERROR_FILENAME_EXCED_RANGE;
  ::HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return NotThere(Failed());
  BY_HANDLE_FILE_INFORMATION info;
  ::DWORD code = 0;
  if (!::GetFileInformationByHandle(file, &info))
    code = Failed();
  else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    code = ERROR_INVALID_DATA;
  else
    code = IdentityOfHandle(file, read.identity);
  char *at = static_cast<char *>(bytes);
  while (code == 0 && count < size) {
    ::DWORD got = 0;
    size_t left = size - count;
    ::DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<::DWORD>(left);
    if (!::ReadFile(file, at + count, chunk, &got, nullptr))
      code = Failed();
    else if (got == 0)
      break;
    count += got;
  }
  ::CloseHandle(file);
  return code;
}

DWORD RemoveRecordFile(const char *name) {
  wchar_t path[MAX_PATH + 1];
  if (!RecordPath(name, path))
    return ERROR_FILENAME_EXCED_RANGE;
  return ::DeleteFileW(path) ? 0 : NotThere(Failed());
}

// The run's directory is the one its handle was opened on (platform_win32_files.cpp), named in
// the "\\?\" form, which the system takes as it is when the undo enters it again.
DWORD GetCurrentDirectoryPath(char *path, size_t size) {
  const wchar_t *directory = RunDirectoryPath();
  if (directory == nullptr)
    return Failed();
  if (size < 2)
    return ERROR_INSUFFICIENT_BUFFER;
  // As the search converts a name: UTF-8 takes no flag for best fit, and has no default character.
  bool utf8 = ::GetACP() == CP_UTF8;
  BOOL usedDefault = FALSE;
  int length = ConvertToNarrow(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                               directory, -1, path, static_cast<int>(size - 1), nullptr,
                               utf8 ? nullptr : &usedDefault);
  if (length == 0)
    return Failed();
  if (length == 1 || usedDefault)
    return ERROR_INVALID_NAME;
  // A drive's or a share's path is recorded as the user would type it; the identity check on the
  // way back refuses whatever that form reaches instead.
  size_t skip = 0;
  if (std::strncmp(path, "\\\\?\\UNC\\", 8) == 0) {
    skip = 6;
    path[6] = '\\';
  } else if (std::strncmp(path, "\\\\?\\", 4) == 0 && path[4] != '\0' && path[5] == ':') {
    skip = 4;
  }
  if (skip > 0)
    std::memmove(path, path + skip, static_cast<size_t>(length) - skip);
  size_t end = static_cast<size_t>(length) - 1 - skip;
  if (path[end - 1] != '\\') {
    path[end] = '\\';
    path[end + 1] = '\0';
  }
  return 0;
}

// Through the handle that the searches and renames use: the path may lead elsewhere by now. Known
// by its number alone, as on Linux: Wine takes a directory's creation time from its last change,
// which every rename in it makes; NTFS numbers a reused file record apart by its sequence number.
DWORD GetCurrentDirectoryIdentity(FileIdentity &identity) {
  ::HANDLE directory = RunDirectory();
  if (directory == InvalidHandleValue())
    return Failed();
  DWORD code = IdentityOfHandle(directory, identity);
  identity.born = 0;
  return code;
}

DWORD GetEntryIdentity(const char *name, FileIdentity &identity) {
  // A name the caller hands over holds no separator, and the "\\?\" form keeps a trailing dot
  // or blank and a device name from being read into it.
  const wchar_t *directory = RunDirectoryPath();
  if (directory == nullptr)
    return Failed();
  static wchar_t path[32768 + 512];
  size_t used = std::wcslen(directory);
  if (used + 260 >= sizeof path / sizeof path[0])
    return ERROR_FILENAME_EXCED_RANGE;
  std::wcscpy(path, directory);
  if (path[used - 1] != L'\\')
    path[used++] = L'\\';
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, path + used,
                            static_cast<int>(sizeof path / sizeof path[0] - used));
  if (units <= 1)
    return units == 0 ? Failed() : ERROR_INVALID_NAME;
  return IdentityOfPath(path, identity);
}

} // namespace platform
