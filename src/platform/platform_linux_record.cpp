// Linux only: the record calls of record_store.h, by the *at calls on the record's folder held
// open, so that a folder renamed or swapped for a link meanwhile changes nothing of where the
// record goes, the folder locked by flock, and identities by statx, which opens nothing it looks
// at. Errors are errno values, returned by each call; no program logic here.
#include "platform/linux_fallback.h"
#include "platform/linux_record_seam.h"
#include "platform/platform.h"
#include "platform/platform_linux.h"
#include "platform/record_store.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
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
// then the folders below it, each made where missing when make is set. nullptr names nothing.
int OpenFolder(const char *path, bool makePath, const char *const *below, bool make) {
  if (path == nullptr) {
    errno = ENOENT;
    return -1;
  }
  // Once made, the folder is there on every later run: one open then, not three calls a folder.
  char whole[PATH_MAX];
  size_t used = std::strlen(path);
  bool fits = used < sizeof whole;
  if (fits)
    std::memcpy(whole, path, used + 1);
  for (const char *const *name = below; fits && *name != nullptr; ++name) {
    size_t more = std::strlen(*name);
    fits = used + 1 + more < sizeof whole;
    if (fits) {
      whole[used] = '/';
      std::memcpy(whole + used + 1, *name, more + 1);
      used += 1 + more;
    }
  }
  if (fits) {
    int opened = open(whole, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0 || errno != ENOENT || !make)
      return opened;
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

int SystemStatx(int dirfd, const char *path, int flags, unsigned mask, struct statx *info) {
  return ::statx(dirfd, path, flags, mask, info);
}

uint64_t Nanoseconds(const struct statx_timestamp &time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000000u + time.tv_nsec;
}

// Only the parts an identity holds are asked for: a file system that has to fetch the others
// (a network one) is spared that.
DWORD IdentityAt(int folder, const char *name, int flags, FileIdentity &identity) {
  struct statx info;
  unsigned mask = STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME;
  if (RecordCalls().statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, mask, &info) != 0)
    return Failed();
  identity = FileIdentity{};
  identity.volume = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.file = info.stx_ino;
  if ((info.stx_mask & STATX_BTIME) != 0) {
    identity.born = Nanoseconds(info.stx_btime);
  } else if (!S_ISDIR(info.stx_mode)) {
    // A directory's size and time change with the renames in it: it is known by its number.
    identity.size = info.stx_size;
    identity.written = Nanoseconds(info.stx_mtime);
  }
  return 0;
}

LinuxRecordCalls recordCalls = {SystemStatx};

// An XDG_STATE_HOME or HOME that is not an absolute path is to be ignored, as if it were not set.
const char *AbsolutePathIn(const char *variable) {
  const char *value = std::getenv(variable);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

} // namespace

bool RecordFolderNamed() {
  return AbsolutePathIn("XDG_STATE_HOME") != nullptr || AbsolutePathIn("HOME") != nullptr;
}

const char *RecordFolderVariables() { return "neither XDG_STATE_HOME nor HOME is"; }

DWORD OpenRecordFolder(bool make) {
  if (recordFolder >= 0) {
    close(recordFolder);
    recordFolder = -1;
  }
  // An XDG_STATE_HOME that is not there is made, as the home's own folders are, but never the
  // home itself.
  const char *state = AbsolutePathIn("XDG_STATE_HOME");
  static const char *const kBelowState[] = {"cropname", nullptr};
  static const char *const kBelowHome[] = {".local", "state", "cropname", nullptr};
  recordFolder = state != nullptr ? OpenFolder(state, true, kBelowState, make)
                                  : OpenFolder(AbsolutePathIn("HOME"), false, kBelowHome, make);
  return recordFolder >= 0 ? 0 : Failed();
}

namespace {

// Count bytes into file, opened an instant ago (so from its start); the file is closed.
DWORD WriteAllAndClose(int file, const void *bytes, size_t count) {
  size_t done = 0;
  DWORD failed = static_cast<DWORD>(WriteAll(file, static_cast<const char *>(bytes), count, done));
  if (close(file) != 0 && failed == 0)
    failed = Failed();
  return failed;
}

} // namespace

DWORD WriteRecordFile(const char *name, const void *bytes, size_t count) {
  int file = openat(recordFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0)
    return Failed();
  DWORD failed = WriteAllAndClose(file, bytes, count);
  if (failed != 0)
    unlinkat(recordFolder, name, 0);
  return failed;
}

DWORD LockRecordFolder() {
  int result;
  do
    result = flock(recordFolder, LOCK_EX);
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : Failed();
}

void UnlockRecordFolder() { flock(recordFolder, LOCK_UN); }

DWORD ReplaceRecordFile(const char *from, const char *to) {
  return renameat(recordFolder, from, recordFolder, to) == 0 ? 0 : Failed();
}

DWORD LinkRecordFile(const char *from, const char *to) {
  return linkat(recordFolder, from, recordFolder, to, 0) == 0 ? 0 : Failed();
}

// Non-blocking, so that a FIFO put in older's place cannot hold the run. A file with a second
// link is never written over: the bytes would show under a name outside the folder.
DWORD WriteOverAndSwapRecordFiles(const char *older, const char *record, const void *bytes,
                                  size_t count) {
  int file = openat(recordFolder, older, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0)
    return Failed();
  struct stat info;
  DWORD failed = 0;
  bool known = fstat(file, &info) == 0;
  if (known && (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 ||
                (info.st_mode & 07777) != 0600))
    failed = EPERM;
  else if (!known || ftruncate(file, static_cast<off_t>(count)) != 0)
    failed = Failed();
  if (failed != 0) {
    close(file);
    return failed;
  }
  failed = WriteAllAndClose(file, bytes, count);
  if (failed == 0 &&
      renameat2(recordFolder, older, recordFolder, record, RENAME_EXCHANGE) != 0)
    failed = Failed();
  return failed;
}

namespace {

// Group and others are asked about alone: a record is a danger only where another user could
// have written it.
RecordTrust TrustOf(const struct stat &record) {
  struct stat folder;
  uid_t user = geteuid();
  if (fstat(recordFolder, &folder) != 0 || folder.st_uid != user)
    return RecordTrust::kFolderForeign;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return RecordTrust::kFolderWritable;
  if (record.st_uid != user)
    return RecordTrust::kRecordForeign;
  if ((record.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return RecordTrust::kRecordWritable;
  return RecordTrust::kTrusted;
}

} // namespace

DWORD ReadRecordFile(const char *name, void *bytes, size_t size, RecordFileRead &read) {
  read = RecordFileRead{};
  size_t &count = read.count;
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
  else
    failed = IdentityAt(file, "", AT_EMPTY_PATH, read.identity);
  char *at = static_cast<char *>(bytes);
  while (failed == 0 && count < size) {
    ssize_t n = ::read(file, at + count, size - count);
    if (n > 0)
      count += static_cast<size_t>(n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      failed = Failed();
  }
  close(file);
  if (failed == 0)
    read.trust = TrustOf(info);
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

DWORD GetCurrentDirectoryIdentity(FileIdentity &identity) {
  return IdentityAt(AT_FDCWD, ".", 0, identity);
}

DWORD GetEntryIdentity(const char *name, FileIdentity &identity) {
  return IdentityAt(AT_FDCWD, name, 0, identity);
}

DWORD GetRecordFileIdentity(const char *name, FileIdentity &identity) {
  return IdentityAt(recordFolder, name, 0, identity);
}

bool IsOwnPrivateName(const char *name) { return IsPrivateName(name); }

bool HoldsForbiddenCharacter(const char *name, size_t count) {
  return std::memchr(name, '/', count) != nullptr;
}

LinuxRecordCalls &RecordCalls() { return recordCalls; }

LinuxRecordCalls RealRecordCalls() { return LinuxRecordCalls{SystemStatx}; }

} // namespace platform
