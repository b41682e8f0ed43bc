// Linux only: the record calls of platform.h, by the *at calls on the record's folder held open, so
// that a folder renamed or swapped for a link meanwhile changes nothing of where the record goes.
// Errors are errno values, returned by each call; no program logic here.
#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

int recordFolder = -1;

DWORD Failed() { return static_cast<DWORD>(errno != 0 ? errno : EIO); }

// The folder named inside folder, made 0700 first where missing when make is set; folder is
// closed. The held descriptor, or -1 with errno set.
int Enter(int folder, const char *name, size_t length, bool make) {
  char component[NAME_MAX + 1];
  int next = -1;
  if (length > NAME_MAX) {
    errno = ENAMETOOLONG;
  } else {
    std::memcpy(component, name, length);
    component[length] = '\0';
    if (!make || mkdirat(folder, component, 0700) == 0 || errno == EEXIST)
      next = openat(folder, component, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  int failed = errno;
  close(folder);
  errno = failed;
  return next;
}

// The folder at an absolute path, with makePath each of its missing folders made as well, and
// then the folders below it, each made where missing when make is set. A relative or empty path
// names nothing.
int OpenFolder(const char *path, bool makePath, const char *const *below, bool make) {
  if (path == nullptr || path[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  int folder = open(makePath ? "/" : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const char *at = path; makePath && folder >= 0 && *at != '\0';) {
    while (*at == '/')
      ++at;
    size_t length = std::strcspn(at, "/");
    if (length > 0)
      folder = Enter(folder, at, length, make);
    at += length;
  }
  for (; folder >= 0 && *below != nullptr; ++below)
    folder = Enter(folder, *below, std::strlen(*below), make);
  return folder;
}

// The link itself, not what it leads to.
DWORD IdentityOf(const char *name, FileIdentity &identity) {
  struct statx info;
  if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
    return Failed();
  uint64_t birth = 0;
  if ((info.stx_mask & STATX_BTIME) != 0)
    birth = static_cast<uint64_t>(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
  identity = FileIdentity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, birth};
  return 0;
}

} // namespace

DWORD OpenRecordFolder(bool make) {
  if (recordFolder >= 0) {
    close(recordFolder);
    recordFolder = -1;
  }
  // An XDG_STATE_HOME that is not absolute is to be ignored, as if it were not set; one that is
  // not there is made, as the home's own folders are, but never the home itself.
  const char *state = std::getenv("XDG_STATE_HOME");
  static const char *const kBelowState[] = {"cropname", nullptr};
  static const char *const kBelowHome[] = {".local", "state", "cropname", nullptr};
  recordFolder = state != nullptr && state[0] == '/'
                     ? OpenFolder(state, true, kBelowState, make)
                     : OpenFolder(std::getenv("HOME"), false, kBelowHome, make);
  return recordFolder >= 0 ? 0 : Failed();
}

DWORD WriteRecordFile(const char *name, const void *bytes, size_t count) {
  int file = openat(recordFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0)
    return Failed();
  const char *at = static_cast<const char *>(bytes);
  DWORD failed = 0;
  while (count > 0 && failed == 0) {
    ssize_t n = write(file, at, count);
    if (n > 0) {
      at += n;
      count -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      failed = n == 0 ? EIO : Failed();
    }
  }
  if (close(file) != 0 && failed == 0)
    failed = Failed();
  if (failed != 0)
    unlinkat(recordFolder, name, 0);
  return failed;
}

DWORD ReplaceRecordFile(const char *from, const char *to) {
  return renameat(recordFolder, from, recordFolder, to) == 0 ? 0 : Failed();
}

DWORD ReadRecordFile(const char *name, void *bytes, size_t size, size_t &count) {
  count = 0;
  // Non-blocking, so that a FIFO put in its place cannot hold the run; it is then refused.
  int file = openat(recordFolder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0)
    return Failed();
  struct stat info;
  DWORD failed = 0;
  if (fstat(file, &info) != 0)
    failed = Failed();
  else if (!S_ISREG(info.st_mode))
    failed = EINVAL;
  char *at = static_cast<char *>(bytes);
  while (failed == 0 && count < size) {
    ssize_t n = read(file, at + count, size - count);
    if (n > 0)
      count += static_cast<size_t>(n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      failed = Failed();
  }
  close(file);
  return failed;
}

DWORD RemoveRecordFile(const char *name) { return unlinkat(recordFolder, name, 0) == 0 ? 0 : Failed(); }

DWORD GetCurrentDirectoryPath(char *path, size_t size) {
  if (size < 2 || getcwd(path, size - 1) == nullptr)
    return size < 2 ? ERANGE : Failed();
  size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] != '/') {
    path[length] = '/';
    path[length + 1] = '\0';
  }
  return 0;
}

DWORD GetCurrentDirectoryIdentity(FileIdentity &identity) { return IdentityOf(".", identity); }

DWORD GetEntryIdentity(const char *name, FileIdentity &identity) {
  return IdentityOf(name, identity);
}

} // namespace platform
