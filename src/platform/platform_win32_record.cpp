// Windows only: the record calls of platform.h, by the wide kernel32 calls on full paths in the
// record's folder; errors are the system's codes, returned by each call. No program logic here.
#include "platform/platform.h"
#include "platform/platform_win32.h"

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
  int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1,
                                    path + recordFolderUnits,
                                    static_cast<int>(MAX_PATH - recordFolderUnits));
  return units > 0;
}

DWORD Identity(::HANDLE handle, FileIdentity &identity) {
  BY_HANDLE_FILE_INFORMATION info;
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::DWORD code = known ? 0 : Failed();
  ::CloseHandle(handle);
  if (known)
    identity = FileIdentity{info.dwVolumeSerialNumber,
                            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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

// A missing folder reads as a missing file, which the program takes for no record.
DWORD NotThere(DWORD code) { return code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code; }

} // namespace

DWORD OpenRecordFolder(bool make) {
  recordFolderUnits = 0;
  const wchar_t kFolder[] = L"\\CropName\\";
  size_t folderUnits = sizeof kFolder / sizeof kFolder[0] - 1;
  ::DWORD units = ::GetEnvironmentVariableW(L"LOCALAPPDATA", recordFolder, MAX_PATH + 1);
  if (units == 0)
    return ERROR_FILE_NOT_FOUND;
  if (units + folderUnits >= MAX_PATH)
    return ERROR_FILENAME_EXCED_RANGE;
  if (recordFolder[units - 1] == L'\\')
    --units;
  std::wmemcpy(recordFolder + units, kFolder, folderUnits + 1);
  size_t length = units + folderUnits;
  // Made without its separator; the profile folder's own permissions are inherited.
  recordFolder[length - 1] = L'\0';
  bool there = make ? ::CreateDirectoryW(recordFolder, nullptr) != 0 ||
                          ::GetLastError() == ERROR_ALREADY_EXISTS
                    : ::GetFileAttributesW(recordFolder) != INVALID_FILE_ATTRIBUTES;
  if (!there)
    return NotThere(Failed());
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

DWORD ReplaceRecordFile(const char *from, const char *to) {
  wchar_t fromPath[MAX_PATH + 1];
  wchar_t toPath[MAX_PATH + 1];
  if (!RecordPath(from, fromPath) || !RecordPath(to, toPath))
    return ERROR_FILENAME_EXCED_RANGE;
  return ::MoveFileExW(fromPath, toPath, MOVEFILE_REPLACE_EXISTING) ? 0 : Failed();
}

DWORD ReadRecordFile(const char *name, void *bytes, size_t size, size_t &count) {
  count = 0;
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
  int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, directory, -1, path,
                                     static_cast<int>(size - 1), nullptr, nullptr);
  if (length <= 1)
    return length == 0 ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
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

DWORD GetCurrentDirectoryIdentity(FileIdentity &identity) {
  const wchar_t *directory = RunDirectoryPath();
  return directory != nullptr ? IdentityOfPath(directory, identity) : Failed();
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
  int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, path + used,
                                    static_cast<int>(sizeof path / sizeof path[0] - used));
  if (units <= 1)
    return units == 0 ? Failed() : ERROR_INVALID_NAME;
  return IdentityOfPath(path, identity);
}

// Each name is opened on its own: a listing of the directory holds no file ID.
void ExpectEntryIdentities(const FileIdentity &, size_t) {}

} // namespace platform
