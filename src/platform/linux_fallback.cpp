// The rename for file systems that refuse RENAME_NOREPLACE (NFS, SMB, 9p, most FUSE ones). There
// the only call that makes a name without replacing one is link, and no call removes a name only
// if it still names a given file. So a name is taken, never unlinked: it is renamed to a private
// name of its own directory (".cropname-" and 16 hex digits, which no run lists), and only once
// what arrived there is seen to be the file is the private name removed. A rename of old to new:
//
// 1. locks the directory (flock on its descriptor) for the few calls of this rename, so that two
//    runs of this program never interleave their calls in one directory;
// 2. opens old (O_PATH, a link not followed); every name made for the file is linked from that
//    descriptor;
// 3. links the new name, which an existing name refuses, and checks that it shows the file: a
//    FUSE server that works by paths (bindfs) links by the name the file was opened by, which
//    another program may meanwhile have given to another file;
// 4. takes old: renames it to the private name, checks what arrived, checks the new name again,
//    and only then removes the private name.
//
// Every check that lets a name go asks the file system itself (statx with AT_STATX_FORCE_SYNC),
// and so does the first look at the file. Through FUSE the kernel keeps a name's entry and its
// file's attributes for a while (bindfs: a second), and a program working beneath the mount
// meanwhile puts another file under the name: the cached answer still shows the file that has
// left, and a name removed on its word can be the last one of a file. A path-based server answers
// a forced look at a name, or at a descriptor opened by it, with whatever file is under that path
// now, which is what the calls that change names act on too.
//
// Once per run and directory, before its first such rename, the fallback makes an empty file of
// its own under a private name, links it under a second one and compares the two: a file system
// that gives each link an inode of its own (unionfs-fuse) could never have a name checked, and the
// rename fails there before anything visible has changed; one that makes no links at all (FAT and
// exFAT through FUSE) renames over a placeholder instead (see ReplacePlaceholder). The private
// name's random part is chosen once per run, and a fresh one (the next number) only once a file is
// left under the one in use; the refused flag and the way to link from a descriptor are also asked
// once.
//
// Only other programs can change the directory between the calls of a rename. Whatever they do,
// no file is lost or hidden, and a file is left under two ordinary names only where they renamed
// both old and the new link meanwhile, names the call did not make and so never removes:
// - A name is only ever added by an exclusive link or taken by a move to the private name, and a
//   name is removed only while a forced look, just before, shows its file under another ordinary
//   name as well.
// - A take moves whatever holds the name at that instant. Another file found under the private
//   name at once gets its name back by an exclusive link; another file that a link reached loses
//   that link again while it keeps its own name.
// - After any failure the call trusts neither what its steps assumed nor a look at the open file,
//   which a FUSE pass-through file system refuses once the name it was opened by is gone although
//   the file has others: it reads the directory and finds every name the file has by its device
//   and inode. It then gives the file an ordinary name if it has none, removes its private name,
//   takes back the new name if the file has old or another ordinary name (that one checked again
//   just before the new name goes). A name another program made, even by renaming one the call
//   linked, is never removed. What it cannot set right, the message names: every name the file
//   is then found under, and those of another file that a link of the call reached.
// A run killed (SIGKILL) between the steps leaves a file under old and new, or under one of them
// and a private name: always a further name of a file that has an ordinary one.
#include "platform/linux_fallback.h"

#include "platform/linux_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace platform {

namespace {

const char kPrivatePrefix[] = ".cropname-";
constexpr size_t kPrivatePrefixLength = sizeof kPrivatePrefix - 1;
constexpr size_t kPrivateDigits = 16;

// A check's answer beside errno values: the name holds another file.
constexpr int kAnotherFile = -1;

struct Identity {
  dev_t device;
  ino_t inode;
};

// What a run learns once, at its first rename through the fallback in a directory, and keeps.
struct RunKnowledge {
  bool chosen;     // bits holds the private names' random part
  uint64_t bits;   // the private name in use is bits + serial
  uint64_t serial; // advanced once a file is left under the private name in use
  bool known;      // the rest is about directory
  char directory[PATH_MAX];
  size_t directoryLength;
  DWORD refusal;    // what renameat2 answered there to RENAME_NOREPLACE; 0 when not yet asked
  int fd;           // the directory, held open to be locked; -1 until the fallback runs there,
                    // or when it cannot be opened
  bool probed;      // the fallback's own files have shown what a link there is
  bool linksShared; // a link there was seen to show the file's device and inode
  bool linksRefused; // the file system makes no links: rename over a placeholder
  bool throughProc; // linking by descriptor is refused: link through /proc/self/fd
};

RunKnowledge run = {false, 0, 0, false, {}, 0, 0, -1, false, false, false, false};

// One rename in hand.
struct Move {
  int fd;
  Identity file;
  const char *oldName;
  const char *newName;
  size_t directoryLength; // of oldName, which newName shares
  char privateName[PATH_MAX];
  nlink_t links;    // the file's names when the call began
  bool linkedNew;   // the new name was linked, or a link of it tried, which a file system may make
                    // and then report failed
  bool privateLost; // the private name went while the call held it: another program renamed it
  // Another file, found under old when it was taken, that could not wholly be given back.
  bool otherMet;
  Identity other;
  MoveLeftovers *left; // what the call could not set right
};

// The names of one file in the directory, as read.
struct Found {
  bool read; // the directory was read to its end
  bool underOld, underNew, underPrivate;
  uint32_t ordinaryOthers; // ordinary names beside old and new
  LeftNames names;         // the first kMaxLeftNames of them, as paths like oldName
  char keeper[PATH_MAX];   // one ordinary name beside old and new, when there is one
};

// Asked before every rename, so by the C library's own search rather than a scan byte by byte.
size_t DirectoryLength(const char *name) {
  const char *last = std::strrchr(name, '/');
  return last == nullptr ? 0 : static_cast<size_t>(last - name) + 1;
}

void Learn(const char *name) {
  size_t length = DirectoryLength(name);
  if (run.known && run.directoryLength == length &&
      std::memcmp(run.directory, name, length) == 0)
    return;
  if (run.fd >= 0)
    close(run.fd);
  run.known = false;
  run.refusal = 0;
  run.probed = false;
  run.linksShared = false;
  run.linksRefused = false;
  run.throughProc = false;
  run.fd = -1;
  if (length >= sizeof run.directory)
    return;
  std::memcpy(run.directory, name, length);
  run.directory[length] = '\0';
  run.directoryLength = length;
  run.known = true;
}

// The private name in use (or the one after it), in name's directory; false when it does not fit.
bool PrivateName(const Move &m, char *out, size_t size, uint64_t after = 0) {
  if (!run.chosen) {
    if (getrandom(&run.bits, sizeof run.bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof run.bits))
      run.bits = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(clock());
    run.chosen = true;
  }
  uint64_t digits = run.bits + run.serial + after;
  int n = snprintf(out, size, "%.*s%s%016llx", static_cast<int>(m.directoryLength), m.oldName,
                   kPrivatePrefix, static_cast<unsigned long long>(digits));
  return n > 0 && static_cast<size_t>(n) < size;
}

// A file stays under the private name in use: later renames take the next one.
void LeavePrivateName(Move &m) {
  ++run.serial;
  PrivateName(m, m.privateName, sizeof m.privateName);
}

// What name (a link not followed; "" with AT_EMPTY_PATH for dirfd itself) holds now, asked of
// the file system itself, never of the kernel's cache (unless force is false); 0 or errno.
int Ask(int dirfd, const char *name, int flags, struct statx &info, bool force = true) {
  unsigned mask = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_MTIME;
  if (force)
    flags |= AT_STATX_FORCE_SYNC;
  if (RenameCalls().statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW, mask, &info) != 0)
    return errno;
  return 0;
}

Identity IdentityOf(const struct statx &info) {
  return {makedev(info.stx_dev_major, info.stx_dev_minor), static_cast<ino_t>(info.stx_ino)};
}

bool Same(const Identity &a, const Identity &b) {
  return a.device == b.device && a.inode == b.inode;
}

// 0 when name (a link not followed) is the file of identity, kAnotherFile when it is another,
// else errno (ENOENT: no such name).
int CheckIdentity(const Identity &identity, const char *name) {
  struct statx info;
  int failed = Ask(AT_FDCWD, name, 0, info);
  if (failed != 0)
    return failed;
  return Same(IdentityOf(info), identity) ? 0 : kAnotherFile;
}

int Check(const Move &m, const char *name) { return CheckIdentity(m.file, name); }

// Links exactly the file open as fd: by the descriptor where the kernel lets this process, else
// through its /proc entry; which of them works is asked once.
int LinkOpenFile(int fd, const char *name) {
  if (!run.throughProc) {
    if (RenameCalls().linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != ENOENT && errno != EPERM)
      return errno;
  }
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (RenameCalls().linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
    run.throughProc = true;
    return 0;
  }
  return errno;
}

void Keep(LeftNames &names, const char *directory, size_t directoryLength, const char *name) {
  if (names.count >= kMaxLeftNames)
    return;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%.*s%s", static_cast<int>(directoryLength), directory, name);
  CopyBounded(path, names.names[names.count], sizeof names.names[0]);
  ++names.count;
}

void KeepPath(LeftNames &names, const char *path) { Keep(names, path, std::strlen(path), ""); }

// Reads the directory for every name of the file of identity.
Found FindNames(const Move &m, const Identity &identity) {
  Found found = {};
  const char *base = m.oldName + m.directoryLength;
  const char *newBase = m.newName + DirectoryLength(m.newName);
  const char *privateBase = m.privateName + m.directoryLength;
  char directory[PATH_MAX];
  snprintf(directory, sizeof directory, "%.*s", static_cast<int>(m.directoryLength), m.oldName);
  int fd = open(m.directoryLength == 0 ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0)
      close(fd);
    return found;
  }
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry == nullptr) {
      found.read = errno == 0;
      break;
    }
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    struct statx info;
    if (Ask(dirfd(dir), name, 0, info) != 0 || !Same(IdentityOf(info), identity))
      continue;
    if (std::strcmp(name, base) == 0) {
      found.underOld = true;
    } else if (std::strcmp(name, newBase) == 0) {
      found.underNew = true;
    } else if (std::strcmp(name, privateBase) == 0) {
      found.underPrivate = true;
    } else if (!IsPrivateName(name)) { // a killed run's private name keeps nothing
      if (found.ordinaryOthers == 0)
        snprintf(found.keeper, sizeof found.keeper, "%.*s%s", static_cast<int>(m.directoryLength),
                 m.oldName, name);
      ++found.ordinaryOthers;
    }
    Keep(found.names, m.oldName, m.directoryLength, name);
  }
  closedir(dir);
  return found;
}

// Where the directory cannot be read, each name the call may have made or taken is asked by
// name; a name that cannot be asked counts as there, so that nothing is removed on its account.
Found AskNames(const Move &m) {
  Found found = {};
  auto there = [&m](const char *name) {
    int seen = Check(m, name);
    return seen != ENOENT && seen != kAnotherFile;
  };
  found.underOld = there(m.oldName);
  found.underNew = there(m.newName);
  found.underPrivate = there(m.privateName);
  for (const char *name : {m.oldName, m.newName, m.privateName}) {
    if (there(name) && found.names.count < kMaxLeftNames)
      CopyBounded(name, found.names.names[found.names.count++], sizeof found.names.names[0]);
  }
  return found;
}

Found Look(const Move &m) {
  Found found = FindNames(m, m.file);
  return found.read ? found : AskNames(m);
}

// Removes the private name, but only while both it and keeper (another ordinary name) are seen,
// just before, to hold the file of identity who; false when the private name stays.
bool DropPrivate(Move &m, const Identity &who, const char *keeper) {
  return CheckIdentity(who, m.privateName) == 0 && CheckIdentity(who, keeper) == 0 &&
         RenameCalls().unlink(m.privateName) == 0;
}

// Whatever the private name holds gets name back, by an exclusive link; the private name goes
// only once name is seen to hold that file too, and is otherwise left (a fresh one taken for what
// follows). Whether name was linked.
bool GiveBack(Move &m, const char *name) {
  struct statx info;
  bool held = Ask(AT_FDCWD, m.privateName, 0, info) == 0;
  bool back = RenameCalls().linkat(AT_FDCWD, m.privateName, AT_FDCWD, name, 0) == 0;
  if (!(back && held && DropPrivate(m, IdentityOf(info), name)))
    LeavePrivateName(m);
  return back;
}

// Takes the name of the file of identity who (the file's new name, when taking it back) to the
// private name and removes it there, but only while keeper (another ordinary name of that file)
// is still seen to be that file; false when the file keeps name.
bool TakeName(Move &m, const Identity &who, const char *name, const char *keeper) {
  if (CheckIdentity(who, name) != 0 || RenameCalls().rename(name, m.privateName) != 0)
    return false;
  int seen = CheckIdentity(who, m.privateName);
  if (seen == ENOENT) {
    // Another program renamed it away at once; the file has that name now.
    m.privateLost = m.privateLost || Same(who, m.file);
    return true;
  }
  // Another file swapped in since the check, the keeper gone, or one the system would not show:
  // whatever arrived gets its name back at once.
  if (seen != 0 || CheckIdentity(who, keeper) != 0)
    return !GiveBack(m, name);
  if (RenameCalls().unlink(m.privateName) != 0)
    LeavePrivateName(m);
  return true;
}

// A take goes through a private name that holds nothing: never the one that may hold a file.
void FreePrivateName(Move &m) {
  struct statx held;
  if (Ask(AT_FDCWD, m.privateName, 0, held) != ENOENT)
    LeavePrivateName(m);
}

// A FUSE server that works by paths (bindfs, and the tests' own) links from a descriptor by the
// name the file was opened by, and once another program has renamed the file and put another one
// under that name, the link gives that other file a second name: it is taken from it again while
// the other file keeps an ordinary name.
void DropWrongLink(Move &m, const char *name) {
  struct statx info;
  if (Ask(AT_FDCWD, name, 0, info) != 0)
    return;
  Identity other = IdentityOf(info);
  // The other file is named in the message unless the link is taken from it again.
  m.otherMet = true;
  m.other = other;
  // Nearly always the other file is the one under old now: the link is taken at once, before
  // another program can take the link for a name of its own, and the directory read only if not.
  char taken[PATH_MAX] = "";
  if (std::strcmp(name, m.oldName) != 0) {
    FreePrivateName(m);
    uint64_t serial = run.serial;
    CopyBounded(m.privateName, taken, sizeof taken);
    if (TakeName(m, other, name, m.oldName))
      return;
    if (run.serial == serial)
      taken[0] = '\0'; // the take changed nothing, or gave the link back
  }
  Found found = FindNames(m, other);
  if (!found.read)
    return;
  const char *keeper = std::strcmp(name, m.oldName) != 0 && found.underOld ? m.oldName
                       : found.ordinaryOthers > 0                         ? found.keeper
                                                                           : nullptr;
  if (keeper == nullptr)
    return;
  // The link, taken, could not be given back (another program took its name meanwhile): the
  // other file goes from the private name once it is seen under an ordinary one.
  if (taken[0] != '\0') {
    if (CheckIdentity(other, taken) == 0 && CheckIdentity(other, keeper) == 0)
      RenameCalls().unlink(taken);
    return;
  }
  FreePrivateName(m);
  TakeName(m, other, name, keeper);
}

// Links the new name (or old again) from the descriptor and checks that it names the file.
int LinkChecked(Move &m, const char *name) {
  int failed = LinkOpenFile(m.fd, name);
  if (failed != 0)
    return failed;
  // The kernel holds what the file system answered to the link itself, an instant ago: asked as
  // a plain stat asks. Only a forced look lets a name go, and the take's looks are forced.
  struct statx info;
  int seen = Ask(AT_FDCWD, name, 0, info, false);
  if (seen == 0 && !Same(IdentityOf(info), m.file))
    seen = kAnotherFile;
  if (seen != kAnotherFile)
    return seen; // a check that cannot be made is no answer: the caller looks at the directory
  DropWrongLink(m, name);
  return static_cast<int>(kErrorFileChanged);
}

// After a failure: leaves the file as near to its old name alone as the system and the other
// programs allow, by what the directory shows, and records what it could not set right.
DWORD Repair(Move &m, DWORD reason) {
  Found found = Look(m);
  // Under the private name the file is there because the call took old: it gets old back unless
  // it has another ordinary name, and its new name where old is taken meanwhile.
  if (found.underPrivate && !found.underOld && found.ordinaryOthers == 0 &&
      (LinkChecked(m, m.oldName) == 0 || (!found.underNew && LinkChecked(m, m.newName) == 0)))
    found = Look(m);
  const char *ordinary = found.underOld ? m.oldName
                         : found.underNew ? m.newName
                         : found.ordinaryOthers > 0 ? found.keeper
                                                    : nullptr;
  if (found.underPrivate && ordinary != nullptr) {
    char keeper[PATH_MAX];
    CopyBounded(ordinary, keeper, sizeof keeper);
    if (DropPrivate(m, m.file, keeper))
      found = Look(m);
  }
  // Another program renamed the private name, and so gave the file a name of its own: the file
  // is left under that name alone.
  bool withdraw = m.privateLost && found.ordinaryOthers > 0;
  if (found.underNew && !found.underPrivate && (found.underOld || found.ordinaryOthers > 0)) {
    char keeper[PATH_MAX];
    CopyBounded(found.underOld && !withdraw ? m.oldName : found.keeper, keeper, sizeof keeper);
    TakeName(m, m.file, m.newName, keeper);
  }
  if (withdraw && found.underOld && !found.underPrivate)
    TakeName(m, m.file, m.oldName, found.keeper);
  found = Look(m);
  // Another program renamed the new name the call linked (a FUSE server may make the link and then
  // report it failed, its own look at the new name finding it gone): the file has a name more than
  // it had, under a name the call did not make and so does not remove; the message says it.
  struct statx now;
  const char *some = found.underOld ? m.oldName : found.ordinaryOthers > 0 ? found.keeper : nullptr;
  bool gained = m.linkedNew && some != nullptr && Ask(AT_FDCWD, some, 0, now) == 0 &&
                Same(IdentityOf(now), m.file) && now.stx_nlink > m.links;
  // Names the file had before the call (a hard link, a killed run's private name) are no news
  // unless another program's rename made one of them.
  if (found.underNew || found.underPrivate || !found.underOld || m.privateLost || gained) {
    m.left->file = found.names;
    if (found.underPrivate)
      LeavePrivateName(m);
  }
  if (m.otherMet) {
    Found other = FindNames(m, m.other);
    if (other.read && !(other.underOld && other.names.count == 1)) {
      CopyBounded(m.oldName, m.left->otherFoundUnder, sizeof m.left->otherFoundUnder);
      m.left->other = other.names;
    }
  }
  return reason;
}

// What arrived under the private name when old was taken is another file: it gets old back.
void GiveBackOther(Move &m) {
  struct statx info;
  if (Ask(AT_FDCWD, m.privateName, 0, info) != 0)
    return;
  uint64_t serial = run.serial;
  GiveBack(m, m.oldName);
  if (run.serial == serial)
    return;
  m.otherMet = true;
  m.other = IdentityOf(info);
}

// Link errors that say the file system makes no links at all (fusefat and exfat-fuse: EPERM).
bool RefusesLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// An empty regular file of the run's own, made exclusively under name: 0 or errno.
// What was made is read from its descriptor into made (unseen: why it could not be, the file
// being there all the same): a look by the name could already show a file another program put
// there, which the run would then take for its own, and remove or rename over.
int MakeOwnFile(const char *name, struct statx &made, int &unseen) {
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  unseen = 0;
  int fd = RenameCalls().openat(AT_FDCWD, name, flags, 0600);
  if (fd < 0)
    return errno;
  unseen = Ask(fd, "", AT_EMPTY_PATH, made);
  close(fd);
  return 0;
}

// 0 when name still holds the empty regular file of the run's own that was seen as made,
// kAnotherFile when it holds anything else, else errno (ENOENT: nothing).
int OwnFileThere(const char *name, const struct statx &made) {
  struct statx now;
  int failed = Ask(AT_FDCWD, name, 0, now);
  if (failed != 0)
    return failed;
  bool own = S_ISREG(now.stx_mode) && now.stx_size == 0 &&
             Same(IdentityOf(now), IdentityOf(made)) &&
             now.stx_mtime.tv_sec == made.stx_mtime.tv_sec &&
             now.stx_mtime.tv_nsec == made.stx_mtime.tv_nsec;
  return own ? 0 : kAnotherFile;
}

bool StillOwnFile(const char *name, const struct statx &made) {
  return OwnFileThere(name, made) == 0;
}

// Removes the run's own empty file seen as made under name, asked again before each try: a second
// try after a call that failed once, or that the file system made and then reported failed. The
// first failure met, 0 for none; stays says whether name still holds something.
DWORD RemoveOwnFile(const char *name, const struct statx &made, bool &stays) {
  DWORD failure = 0;
  stays = true;
  for (int attempt = 0; attempt < 2 && stays; ++attempt) {
    int there = OwnFileThere(name, made);
    if (there == ENOENT || (there == 0 && RenameCalls().unlink(name) == 0)) {
      stays = false;
    } else if (there == kAnotherFile) {
      return kErrorFileChanged; // another program's now: it stays
    } else if (failure == 0) {
      failure = static_cast<DWORD>(there != 0 ? there : errno);
    }
  }
  return failure;
}

// Once per run and directory, on files of its own, never the user's: whether a link there shows
// the file's device and inode, or whether links are made at all. A probe file that cannot be
// removed again fails the rename before anything of the user's has changed, and is named.
DWORD ProbeLinks(Move &m) {
  char second[PATH_MAX];
  if (!PrivateName(m, second, sizeof second, 1))
    return ENAMETOOLONG;
  struct statx made = {};
  int unmade = 0;
  int made0 = MakeOwnFile(m.privateName, made, unmade);
  if (made0 != 0)
    return static_cast<DWORD>(made0);
  if (unmade != 0) {
    // A look that failed once is asked again, so that the file made an instant ago can go.
    int again = Ask(AT_FDCWD, m.privateName, 0, made);
    bool stays = again != ENOENT &&
                 (again != 0 || !S_ISREG(made.stx_mode) || made.stx_size != 0);
    if (!stays && again == 0)
      RemoveOwnFile(m.privateName, made, stays);
    if (stays) {
      KeepPath(m.left->own, m.privateName);
      LeavePrivateName(m);
    }
    return static_cast<DWORD>(unmade);
  }
  bool linked = RenameCalls().linkat(AT_FDCWD, m.privateName, AT_FDCWD, second, 0) == 0;
  int linkError = linked ? 0 : errno;
  struct statx seen = {};
  int unseen = linked ? Ask(AT_FDCWD, second, 0, seen) : 0;
  bool shared = linked && unseen == 0 && S_ISREG(seen.stx_mode) &&
                Same(IdentityOf(seen), IdentityOf(made));
  // Where links are not shared the second name shows an inode of its own, as it was seen; a link
  // reported failed may have been made all the same.
  bool secondStays = false, firstStays = false;
  DWORD failed = RemoveOwnFile(second, linked && !shared && unseen == 0 ? seen : made, secondStays);
  DWORD failedFirst = RemoveOwnFile(m.privateName, made, firstStays);
  if (secondStays)
    KeepPath(m.left->own, second);
  if (firstStays)
    KeepPath(m.left->own, m.privateName);
  if (secondStays || firstStays) {
    run.serial += 2;
    PrivateName(m, m.privateName, sizeof m.privateName);
  }
  if (failed == 0)
    failed = failedFirst;
  if (failed != 0)
    return failed;
  // A passing failure (EIO, ENOSPC) says nothing of what a link is here: the next rename asks
  // again.
  if (!linked && !RefusesLinks(linkError))
    return static_cast<DWORD>(linkError);
  if (unseen != 0)
    return static_cast<DWORD>(unseen);
  run.probed = true;
  run.linksShared = shared;
  run.linksRefused = !linked;
  return 0;
}

// Where no link can be made (FAT and exFAT through FUSE), the one call that renames is the plain
// rename, which replaces whatever has the new name. So the new name is first made exclusively, as
// an empty file of the run's own (which an existing name refuses, in any case where the directory
// ignores case), and old is renamed over it only while a forced look, just before, shows that
// placeholder still there, unchanged; a look after says whether the file arrived. Another program
// that puts a file under the new name between that look and the rename loses that file: the one
// window left, a few calls wide, where the file system gives no call to close it.
DWORD ReplacePlaceholder(Move &m) {
  struct statx made = {};
  int unseen = 0;
  int failed = MakeOwnFile(m.newName, made, unseen);
  if (failed != 0)
    return static_cast<DWORD>(failed);
  failed = unseen;
  if (failed == 0 && !S_ISREG(made.stx_mode))
    failed = kAnotherFile;
  if (failed != 0) {
    // What is under the new name is not known to be the placeholder: it stays, named.
    KeepPath(m.left->own, m.newName);
    return failed == kAnotherFile || failed == ENOENT ? kErrorFileChanged
                                                      : static_cast<DWORD>(failed);
  }
  // Replaced or removed by another program: the new name is no longer the run's to take.
  if (!StillOwnFile(m.newName, made))
    return kErrorFileChanged;
  if (RenameCalls().rename(m.oldName, m.newName) != 0) {
    DWORD reason = errno == ENOENT ? kErrorFileChanged : static_cast<DWORD>(errno);
    struct statx left;
    if (Ask(AT_FDCWD, m.newName, 0, left) != ENOENT &&
        !(StillOwnFile(m.newName, made) && RenameCalls().unlink(m.newName) == 0))
      KeepPath(m.left->own, m.newName);
    return reason;
  }
  struct statx arrived;
  if (Ask(AT_FDCWD, m.newName, 0, arrived) == 0 && Same(IdentityOf(arrived), m.file))
    return 0;
  // What the rename moved is not the file that was opened: another program put it under old.
  CopyBounded(m.oldName, m.left->otherFoundUnder, sizeof m.left->otherFoundUnder);
  m.left->other.count = 1;
  CopyBounded(m.newName, m.left->other.names[0], sizeof m.left->other.names[0]);
  return kErrorFileChanged;
}

DWORD Rename(Move &m, DWORD refused) {
  struct statx info;
  int unseen = Ask(m.fd, "", AT_EMPTY_PATH, info);
  if (unseen != 0)
    return static_cast<DWORD>(unseen);
  // A directory cannot be linked, so it stays where it is; but the kernel answers a missing
  // source or an existing target before it asks the file system, as it did for the first rename.
  if (S_ISDIR(info.stx_mode)) {
    if (RenameCalls().renameat2(AT_FDCWD, m.oldName, AT_FDCWD, m.newName, RENAME_NOREPLACE) == 0)
      return 0;
    return errno == EINVAL || errno == ENOSYS ? refused : static_cast<DWORD>(errno);
  }
  m.file = IdentityOf(info);
  m.links = info.stx_nlink;
  if (!PrivateName(m, m.privateName, sizeof m.privateName))
    return ENAMETOOLONG;
  if (!run.probed) {
    DWORD probed = ProbeLinks(m);
    if (probed != 0)
      return probed;
  }
  if (run.linksRefused)
    return ReplacePlaceholder(m);
  if (!run.linksShared)
    return kErrorLinksNotShared;
  m.linkedNew = true;
  int failed = LinkChecked(m, m.newName);
  if (failed != 0)
    return Repair(m, static_cast<DWORD>(failed));
  if (RenameCalls().rename(m.oldName, m.privateName) != 0)
    return Repair(m, errno == ENOENT ? kErrorFileChanged : static_cast<DWORD>(errno));
  int seen = Check(m, m.privateName);
  if (seen == 0) {
    // The new name checked again, after the take: a look before it could have been answered
    // while another program was moving the new name on.
    int stays = Check(m, m.newName);
    if (stays != 0)
      return Repair(m, stays == ENOENT || stays == kAnotherFile ? kErrorFileChanged
                                                                : static_cast<DWORD>(stays));
    if (RenameCalls().unlink(m.privateName) == 0)
      return 0;
    m.privateLost = errno == ENOENT;
    return Repair(m, m.privateLost ? kErrorFileChanged : static_cast<DWORD>(errno));
  }
  if (seen == kAnotherFile) {
    GiveBackOther(m);
    return Repair(m, kErrorFileChanged);
  }
  m.privateLost = seen == ENOENT;
  return Repair(m, seen == ENOENT ? kErrorFileChanged : static_cast<DWORD>(seen));
}

void Lock(int operation) {
  if (run.fd < 0)
    return;
  while (flock(run.fd, operation) != 0 && errno == EINTR) {
  }
}

} // namespace

void ForgetRunKnowledge() {
  if (run.fd >= 0)
    close(run.fd);
  run = RunKnowledge{false, 0, 0, false, {}, 0, 0, -1, false, false, false, false};
}

DWORD KnownRefusal(const char *existingName) {
  Learn(existingName);
  return run.refusal;
}

// A signal between the link and the removal would leave the file under both names: the four that
// stop a run are held until the rename in hand is over, and then end the run as usual. A lock
// that cannot be taken (a file system without flock) leaves only other runs' calls unordered,
// which every step already allows for.
DWORD MoveByLinking(const char *existingName, const char *newName, DWORD refused,
                    MoveLeftovers &left) {
  Learn(existingName);
  run.refusal = refused;
  if (run.fd < 0 && run.known)
    run.fd = open(run.directory[0] == '\0' ? "." : run.directory,
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  sigset_t stopping, saved;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGHUP);
  sigaddset(&stopping, SIGQUIT);
  sigprocmask(SIG_BLOCK, &stopping, &saved);
  Lock(LOCK_EX);
  DWORD failed;
  int fd = open(existingName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    failed = static_cast<DWORD>(errno);
  } else {
    Move m = {};
    m.fd = fd;
    m.oldName = existingName;
    m.newName = newName;
    m.directoryLength = DirectoryLength(existingName);
    m.left = &left;
    failed = Rename(m, refused);
    close(fd);
  }
  Lock(LOCK_UN);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return failed;
}

// Asked of every name a search keeps: most differ in their first byte.
bool IsPrivateName(const char *name) {
  if (name[0] != kPrivatePrefix[0] || std::strncmp(name, kPrivatePrefix, kPrivatePrefixLength) != 0)
    return false;
  const char *digits = name + kPrivatePrefixLength;
  for (size_t i = 0; i < kPrivateDigits; ++i) {
    char c = digits[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return digits[kPrivateDigits] == '\0';
}

} // namespace platform
