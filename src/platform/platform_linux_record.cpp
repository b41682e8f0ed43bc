// Linux only: the record calls of platform.h, by the *at calls on the record's folder held open, so
// that a folder renamed or swapped for a link meanwhile changes nothing of where the record goes,
// and the identities of many names from one listing of their directory (getdents64) where that
// is the cheaper way. Errors are errno values, returned by each call; no program logic here.
#include "platform/platform.h"

#include <dirent.h>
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

// One listing of the current directory: each name that is no directory with its inode number, in
// an open-addressed table twice the names in size. A lookup costs a run more than reading a
// name from the listing (some 1.7 us against 0.25), and a record asks for every name it renames.
struct Listing {
  bool ready;
  uint64_t device;
  char *text; // every name with its NUL
  size_t textUsed, textRoom;
  struct Entry {
    size_t offset;
    uint64_t inode;
  } * entries;
  size_t count, room;
  size_t *table; // entry index + 1; 0 for a free slot
  size_t tableSize;
};

Listing listing = {};

size_t HashName(const char *name) {
  size_t hash = 2166136261u;
  for (; *name != '\0'; ++name)
    hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
  return hash;
}

void ForgetListing() {
  std::free(listing.text);
  std::free(listing.entries);
  std::free(listing.table);
  listing = Listing{};
}

bool Grow(void *&block, size_t &room, size_t needed, size_t size) {
  if (needed <= room)
    return true;
  size_t grown = room == 0 ? 256 : room;
  while (grown < needed)
    grown *= 2;
  void *moved = std::realloc(block, grown * size);
  if (moved == nullptr)
    return false;
  block = moved;
  room = grown;
  return true;
}

bool Note(const char *name, uint64_t inode) {
  size_t length = std::strlen(name) + 1;
  void *text = listing.text, *entries = listing.entries;
  bool room = Grow(text, listing.textRoom, listing.textUsed + length, 1) &&
              Grow(entries, listing.room, listing.count + 1, sizeof(Listing::Entry));
  listing.text = static_cast<char *>(text);
  listing.entries = static_cast<Listing::Entry *>(entries);
  if (!room)
    return false;
  std::memcpy(listing.text + listing.textUsed, name, length);
  listing.entries[listing.count++] = Listing::Entry{listing.textUsed, inode};
  listing.textUsed += length;
  return true;
}

bool Index() {
  listing.tableSize = 16;
  while (listing.tableSize < 2 * listing.count)
    listing.tableSize *= 2;
  listing.table = static_cast<size_t *>(std::calloc(listing.tableSize, sizeof(size_t)));
  if (listing.table == nullptr)
    return false;
  for (size_t i = 0; i < listing.count; ++i) {
    size_t at = HashName(listing.text + listing.entries[i].offset) & (listing.tableSize - 1);
    while (listing.table[at] != 0)
      at = (at + 1) & (listing.tableSize - 1);
    listing.table[at] = i + 1;
  }
  return true;
}

// Only where a listing's inode numbers are those a lookup gives: an overlay, a FUSE server or a
// network file system may number them apart.
bool ListsOwnInodes(int directory) {
  const unsigned long kExt = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994,
                      kF2fs = 0xF2F52010;
  struct statfs volume;
  if (fstatfs(directory, &volume) != 0)
    return false;
  unsigned long type = static_cast<unsigned long>(volume.f_type);
  return type == kExt || type == kXfs || type == kBtrfs || type == kTmpfs || type == kF2fs;
}

// Directories are left to the lookup: a mount point or a subvolume is listed by the inode beneath.
bool ReadListing(int directory) {
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(directory, buffer, sizeof buffer);
    if (n == 0)
      return true;
    if (n < 0)
      return false;
    for (ssize_t at = 0; at < n;) {
      const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN &&
          !Note(entry->d_name, entry->d_ino))
        return false;
    }
  }
}

const Listing::Entry *Listed(const char *name) {
  if (!listing.ready)
    return nullptr;
  for (size_t at = HashName(name) & (listing.tableSize - 1); listing.table[at] != 0;
       at = (at + 1) & (listing.tableSize - 1)) {
    const Listing::Entry &entry = listing.entries[listing.table[at] - 1];
    if (std::strcmp(listing.text + entry.offset, name) == 0)
      return &entry;
  }
  return nullptr;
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
  const Listing::Entry *listed = Listed(name);
  if (listed == nullptr)
    return IdentityOf(name, identity);
  identity = FileIdentity{listing.device, listed->inode};
  return 0;
}

// A directory's size grows with its names: some 36 bytes a name on ext4, 20 on tmpfs, twice the
// name's length on btrfs. Far more names than count are read for less by lookups.
void ExpectEntryIdentities(size_t count) {
  ForgetListing();
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0)
    return;
  struct stat info;
  if (fstat(directory, &info) == 0 && static_cast<uint64_t>(info.st_size) <= 64 * count &&
      ListsOwnInodes(directory) && ReadListing(directory) && Index()) {
    listing.device = static_cast<uint64_t>(info.st_dev);
    listing.ready = true;
  } else {
    ForgetListing();
  }
  close(directory);
}

} // namespace platform
