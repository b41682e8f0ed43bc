// Linux only: the record calls of platform.h, by the *at calls on the record's folder held open, so
// that a folder renamed or swapped for a link meanwhile changes nothing of where the record goes,
// and the identities of the names a search found from its listing (getdents64). Errors are errno
// values, returned by each call; no program logic here.
#include "platform/linux_last_search.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// The link itself, not what it leads to.
DWORD IdentityOf(const char *name, FileIdentity &identity) {
  struct stat info;
  if (lstat(name, &info) != 0)
    return Failed();
  identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return 0;
}

// The last search, kept by FindClose: its names are in the order a plan takes them, so a cursor
// that moves on through them finds each name asked for with a comparison or a few. A lookup costs
// a run far more (some 1.7 us against 0.25), and a record asks for every name it renames.
struct LastSearch {
  FoundNames *names;
  size_t cursor;
  size_t answers; // how many more names may be answered from it
};

LastSearch last = {};

// Only where a listing's inode numbers are those a lookup gives: an overlay, a FUSE server or a
// network file system may number them apart.
bool ListsOwnInodes(const char *directory) {
  const unsigned long kExt = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994,
                      kF2fs = 0xF2F52010;
  struct statfs volume;
  if (statfs(directory, &volume) != 0)
    return false;
  unsigned long type = static_cast<unsigned long>(volume.f_type);
  return type == kExt || type == kXfs || type == kBtrfs || type == kTmpfs || type == kF2fs;
}

// The listing's number for name, or 0 where it has none: a name asked out of the search's order
// ends the answers, so that no name costs more than one pass over the list.
uint64_t ListedFile(const char *name) {
  if (last.answers == 0)
    return 0;
  --last.answers;
  const FoundNames &names = *last.names;
  while (last.cursor < names.count) {
    const FoundNameSlot &slot = names.slots[last.cursor++];
    if (std::strcmp(slot.name, name) == 0)
      return slot.file;
  }
  last.answers = 0;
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
  uint64_t file = ListedFile(name);
  if (file == 0)
    return IdentityOf(name, identity);
  identity = FileIdentity{last.names->device, file};
  return 0;
}

// Only a search of the current directory, as it is now, answers.
void ExpectEntryIdentities(const FileIdentity &directory, size_t count) {
  last.cursor = 0;
  last.answers = 0;
  if (last.names == nullptr || directory.volume != last.names->device ||
      directory.file != last.names->directory || !ListsOwnInodes("."))
    return;
  last.answers = count;
}

void KeepLastSearch(FoundNames *search) {
  if (last.names != nullptr)
    FreeFoundNames(*last.names);
  std::free(last.names);
  last = LastSearch{search, 0, 0};
}

} // namespace platform
