// Linux only: the names and paths in the run's directory: the rename without replacing, which
// falls back to linking where the file system refuses RENAME_NOREPLACE (linux_fallback.cpp), the
// run's directory, the lookup of a name, and how a path is split.
#include "platform/linux_fallback.h"
#include "platform/linux_seam.h"
#include "platform/move_leftovers.h"
#include "platform/platform.h"
#include "platform/platform_linux.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

int RealRenameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                  unsigned flags) {
  return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}
int RealLinkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
  return ::linkat(olddirfd, oldpath, newdirfd, newpath, flags);
}
int RealRename(const char *oldpath, const char *newpath) { return ::rename(oldpath, newpath); }
int RealUnlink(const char *path) { return ::unlink(path); }
int RealStatx(int dirfd, const char *path, int flags, unsigned mask, struct statx *info) {
  return ::statx(dirfd, path, flags, mask, info);
}
int RealOpenat(int dirfd, const char *path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}

// MoveFileLeaving calls through this table and RenameCalls hands it out by reference, so a changed
// entry counts from the next move on. RealRenameCalls builds a fresh table of the real calls,
// whatever this one holds.
LinuxRenameCalls renameCalls = {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealStatx,
                                RealOpenat};

} // namespace

LinuxRenameCalls &RenameCalls() { return renameCalls; }
LinuxRenameCalls RealRenameCalls() {
  return {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealStatx, RealOpenat};
}

// The leftovers are emptied first, so left can be read after every return, also when the plain
// rename succeeds.
BOOL MoveFileLeaving(const char *existingName, const char *newName, MoveLeftovers &left) {
  left.file.count = 0;
  left.other.count = 0;
  left.otherFoundUnder[0] = '\0';
  left.own.count = 0;
  // A nonzero code skips renameat2 and goes straight to linking, with that code as the reason.
  DWORD refused = KnownRefusal(existingName);
  if (refused == 0) {
    if (renameCalls.renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0)
      return 1;
    refused = static_cast<DWORD>(errno);
    // Other errors are final: EEXIST, for one, means newName is taken, and linking must not be
    // tried.
    if (refused != EINVAL && refused != ENOSYS) {
      SetLastError(static_cast<int>(refused));
      return 0;
    }
  }
  DWORD failed = MoveByLinking(existingName, newName, refused, left);
  SetLastError(static_cast<int>(failed));
  return failed == 0;
}

BOOL MoveFileA(const char *existingName, const char *newName) {
  MoveLeftovers left;
  return MoveFileLeaving(existingName, newName, left);
}


// The renames and lookups here resolve relative names against the directory set by this call.
BOOL SetCurrentDirectoryA(const char *path) {
  if (chdir(path) != 0) {
    SetLastError(errno);
    return 0;
  }
  return 1;
}

DWORD GetFileAttributesA(const char *name) {
  struct stat info;
  // lstat does not follow a link: one to a directory counts as a normal file, and a dangling one
  // still exists.
  if (lstat(name, &info) != 0) {
    SetLastError(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Narrower than SearchFoundNothing, which takes ENOTDIR as well.
bool NoSuchEntry(DWORD code) { return code == ENOENT; }

// The length includes the last slash: "a/b*" gives 2, "b*" gives 0, and "a/" gives 2, which leaves
// FindFirstListed an empty pattern to refuse.
size_t DirectoryPartLength(const char *mask, size_t count) {
  for (size_t i = count; i > 0; --i) {
    if (mask[i - 1] == '/')
      return i;
  }
  return 0;
}

// An empty name counts as bare.
bool IsBareName(const char *name, size_t count) { return std::memchr(name, '/', count) == nullptr; }

size_t StoredNameLength(const char *, size_t count) { return count; }

} // namespace platform
