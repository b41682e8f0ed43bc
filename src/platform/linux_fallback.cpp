// The rename for file systems that refuse RENAME_NOREPLACE (NFS, SMB, 9p, most FUSE ones). There
// the only call that makes a name without replacing one is link, and no call removes a name only
// if it still names a given file. So a name is taken, never unlinked: it is renamed to a private
// name of its own directory (".cropname-" and 16 random hex digits, which no run lists), and only
// once what arrived there is seen to be the file is the private name removed. A rename of old to
// new:
//
// 1. opens old (O_PATH, a link not followed); every name made for the file is linked from that
//    descriptor, so it names exactly the file, whatever happens to old meanwhile;
// 2. links the private name and checks that it shows the descriptor's device and inode. A file
//    system that gives each link an inode of its own (unionfs-fuse) could never have a name
//    checked: the rename fails there before anything visible has changed. The private name also
//    holds room in the directory for step 4, which the shorter new name could otherwise use up;
// 3. links the new name, which an existing name refuses;
// 4. frees the private name and takes old: checks that old still names the file (else another run
//    has moved it, and the rename fails), renames it to the private name, checks what arrived, and
//    removes the private name.
// On a failure the call takes back what it made: the file gets old back from the private name by
// an exclusive link, and its new name is taken as in step 4.
//
// Why no interleaving of runs loses a file, hides it under a private name, or adds it a name:
// - A run removes an ordinary name of a file only after adding one to it: old once the new name is
//   linked, and its own new name when taking back, unless old was taken and could not be given
//   back. A private name is added and removed by its one run, as no run lists it, and no run
//   replaces a name. So a file keeps at least as many ordinary names as it had, and a private name
//   that goes is never its last.
// - A take moves whatever holds the name at that instant. If another run has swapped another file
//   in since the check, that file arrives under the private name and at once gets its name back by
//   an exclusive link; it stays under the private name only if that name was taken yet again or
//   the system refuses the link, and then the message names it.
// - A call that succeeds has added one ordinary name and taken one; one that fails has taken back
//   what it added, or, where the system refuses every repair, the message names every name the
//   file has. The one exception: a run that lists this call's new name in the moment it exists
//   and renames it takes that name over, and its rename then stands beside any other rename of
//   the same file, its own of old included.
// - While old is unchecked, the new name is taken back only once old or the link count shows
//   another name, so that a file whose old name another program removed keeps the new one.
// - A program that renames a private name gives the file a name of its own: the call then takes
//   back its own name and old too, if the link count shows that further name, so that the file is
//   left under that one name, and the rename fails.
// A run killed (SIGKILL) between the steps leaves a file under old and new, or under one of them
// and a private name: always a further name of a file that has an ordinary one.
#include "platform/linux_fallback.h"

#include "platform/linux_seam.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr DWORD kErrorFileChanged = 0x10001;
constexpr DWORD kErrorLinksNotShared = 0x10003;

const char kPrivatePrefix[] = ".cropname-";
constexpr size_t kPrivatePrefixLength = sizeof kPrivatePrefix - 1;
constexpr size_t kPrivateDigits = 16;

// A check's answer beside errno values: the name holds another file.
constexpr int kAnotherFile = -1;

struct Identity {
  dev_t device;
  ino_t inode;
};

// One rename in hand: the file, and which of its names the call holds as far as it has looked.
struct Move {
  int fd;
  Identity file;
  const char *oldName;
  const char *newName;
  char privateName[PATH_MAX];
  bool underOld;     // as when opened, unless seen otherwise
  bool oldChecked;   // seen to name the file since, or given back to it by this call
  bool oldTaken;     // the file's old name went to the private name
  bool underNew;     // linked by this call and not taken back
  bool underPrivate; // the private name is the file's (or, where a check failed, most likely)
  bool privateLost;  // the private name went while the call held it: another program renamed it
  // Another file, found under one of the names and taken, that still has a private name, which
  // the call then no longer uses.
  const char *otherFoundUnder;
  bool otherBack; // ... and has that name again
  char otherPrivateName[PATH_MAX];
};

MoveLeftovers leftovers;

// name's directory part, then the prefix and 16 hex digits; false when it does not fit.
bool PrivateName(const char *name, char *out, size_t size) {
  size_t directoryLength = DirectoryPartLength(name, std::strlen(name));
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(clock());
  int n = snprintf(out, size, "%.*s%s%016llx", static_cast<int>(directoryLength), name,
                   kPrivatePrefix, static_cast<unsigned long long>(bits));
  return n > 0 && static_cast<size_t>(n) < size;
}

// 0 when name (a link not followed) is the file, kAnotherFile when it is another, else errno
// (ENOENT: no such name).
int Check(const Move &m, const char *name) {
  struct stat info;
  if (RenameCalls().fstatat(AT_FDCWD, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  return info.st_dev == m.file.device && info.st_ino == m.file.inode ? 0 : kAnotherFile;
}

// Whether the file's link count shows a name beside those the call holds. A name wrongly thought
// held only makes the answer no.
bool HasNameBeyond(const Move &m) {
  struct stat info;
  if (RenameCalls().fstatat(m.fd, "", &info, AT_EMPTY_PATH) != 0)
    return false;
  nlink_t held = (m.underOld ? 1 : 0) + (m.underNew ? 1 : 0) + (m.underPrivate ? 1 : 0);
  return info.st_nlink > held;
}

// Whether the file keeps an ordinary name when the call removes its new or its private name: old,
// as seen now, or one the link count shows.
bool KeepsOldOrAnother(Move &m) {
  if (m.underOld && !m.oldChecked) {
    int seen = Check(m, m.oldName);
    m.oldChecked = seen == 0;
    if (seen == ENOENT || seen == kAnotherFile)
      m.underOld = false;
  }
  return (m.underOld && m.oldChecked) || HasNameBeyond(m);
}

// Links exactly the file open as fd: by the descriptor where the kernel lets this process, else
// through its /proc entry.
int LinkOpenFile(int fd, const char *name) {
  if (RenameCalls().linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
    return 0;
  if (errno != ENOENT && errno != EPERM)
    return errno;
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (RenameCalls().linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
    return 0;
  return errno;
}

// The private name is gone (errno ENOENT) while the call held it.
DWORD LosePrivateName(Move &m) {
  m.underPrivate = false;
  m.privateLost = true;
  return kErrorFileChanged;
}

// Step 4 for name (old, or new when taking back), with the private name free: 0 when the file no
// longer has name, else why not, with m saying what each name now holds.
DWORD TakeName(Move &m, const char *name, bool &underName) {
  int seen = Check(m, name);
  if (seen == ENOENT || seen == kAnotherFile) {
    underName = false;
    return kErrorFileChanged;
  }
  if (seen != 0)
    return static_cast<DWORD>(seen);
  if (name == m.oldName)
    m.oldChecked = true;
  if (RenameCalls().rename(name, m.privateName) != 0)
    return static_cast<DWORD>(errno);
  underName = false;
  seen = Check(m, m.privateName);
  if (seen == ENOENT)
    return LosePrivateName(m);
  if (seen == 0) {
    m.underPrivate = true;
    m.oldTaken = m.oldTaken || name == m.oldName;
    if (RenameCalls().unlink(m.privateName) == 0) {
      m.underPrivate = false;
      return 0;
    }
    return errno == ENOENT ? LosePrivateName(m) : static_cast<DWORD>(errno);
  }
  // Another file swapped in since the check, or one the system would not show: whatever it is
  // gets its name back at once.
  bool back = RenameCalls().linkat(AT_FDCWD, m.privateName, AT_FDCWD, name, 0) == 0;
  bool privateFreed = back && RenameCalls().unlink(m.privateName) == 0;
  if (seen == kAnotherFile) {
    if (!privateFreed) {
      m.otherFoundUnder = name;
      m.otherBack = back;
      std::memcpy(m.otherPrivateName, m.privateName, sizeof m.privateName);
      // As long as the one it replaces, so it fits.
      PrivateName(m.oldName, m.privateName, sizeof m.privateName);
    }
    return kErrorFileChanged;
  }
  // Most likely the file itself, which the check before the move saw there.
  underName = back;
  m.underPrivate = !privateFreed;
  m.oldTaken = m.oldTaken || (name == m.oldName && m.underPrivate);
  if (name == m.oldName)
    m.oldChecked = false;
  return static_cast<DWORD>(seen);
}

// Leaves the file under its old name alone, as far as the system and the other runs allow.
void TakeBack(Move &m) {
  if (m.oldTaken && !m.underOld && m.underPrivate &&
      RenameCalls().linkat(AT_FDCWD, m.privateName, AT_FDCWD, m.oldName, 0) == 0) {
    m.underOld = true;
    m.oldChecked = true;
  }
  if (m.underPrivate && (m.underNew || KeepsOldOrAnother(m))) {
    if (RenameCalls().unlink(m.privateName) == 0)
      m.underPrivate = false;
    else if (errno == ENOENT)
      LosePrivateName(m);
  }
  // Taking the new name needs old back where it was taken.
  if (m.underNew && !m.underPrivate && (!m.oldTaken || m.underOld) && KeepsOldOrAnother(m))
    TakeName(m, m.newName, m.underNew);
}

// Another program renamed the private name, and so gave the file a name the call does not know:
// the file is left under that name alone.
void Withdraw(Move &m) {
  if (m.underNew && !m.underPrivate && KeepsOldOrAnother(m))
    TakeName(m, m.newName, m.underNew);
  if (m.underOld && !m.underPrivate && !m.underNew && HasNameBeyond(m))
    TakeName(m, m.oldName, m.underOld);
}

DWORD Fail(Move &m, DWORD reason) {
  if (!m.privateLost)
    TakeBack(m);
  if (m.privateLost)
    Withdraw(m);
  return reason;
}

DWORD Rename(Move &m, DWORD refused) {
  struct stat info;
  if (RenameCalls().fstatat(m.fd, "", &info, AT_EMPTY_PATH) != 0)
    return static_cast<DWORD>(errno);
  if (S_ISDIR(info.st_mode))
    return refused;
  m.file = {info.st_dev, info.st_ino};
  if (!PrivateName(m.oldName, m.privateName, sizeof m.privateName))
    return ENAMETOOLONG;
  int failed = LinkOpenFile(m.fd, m.privateName);
  if (failed != 0)
    return static_cast<DWORD>(failed);
  m.underPrivate = true;
  int seen = Check(m, m.privateName);
  if (seen == ENOENT)
    return Fail(m, LosePrivateName(m));
  if (seen != 0)
    return Fail(m, seen == kAnotherFile ? kErrorLinksNotShared : static_cast<DWORD>(seen));
  failed = LinkOpenFile(m.fd, m.newName);
  if (failed != 0)
    return Fail(m, static_cast<DWORD>(failed));
  m.underNew = true;
  if (RenameCalls().unlink(m.privateName) != 0)
    return Fail(m, errno == ENOENT ? LosePrivateName(m) : static_cast<DWORD>(errno));
  m.underPrivate = false;
  DWORD taken = TakeName(m, m.oldName, m.underOld);
  return taken == 0 ? 0 : Fail(m, taken);
}

void Keep(LeftNames &names, const char *name) {
  CopyBounded(name, names.names[names.count], sizeof names.names[0]);
  ++names.count;
}

void RecordLeftovers(const Move &m) {
  ForgetMoveLeftovers();
  if (m.underNew || m.underPrivate || !m.underOld) {
    if (m.underOld)
      Keep(leftovers.file, m.oldName);
    if (m.underNew)
      Keep(leftovers.file, m.newName);
    if (m.underPrivate)
      Keep(leftovers.file, m.privateName);
  }
  if (m.otherFoundUnder != nullptr) {
    CopyBounded(m.otherFoundUnder, leftovers.otherFoundUnder, sizeof leftovers.otherFoundUnder);
    if (m.otherBack)
      Keep(leftovers.other, m.otherFoundUnder);
    Keep(leftovers.other, m.otherPrivateName);
  }
}

} // namespace

void ForgetMoveLeftovers() {
  leftovers.file.count = 0;
  leftovers.other.count = 0;
  leftovers.otherFoundUnder[0] = '\0';
}

void GetMoveLeftovers(MoveLeftovers &left) { left = leftovers; }

// A signal between the link and the removal would leave the file under both names: the four that
// stop a run are held until the rename in hand is over, and then end the run as usual.
DWORD MoveByLinking(const char *existingName, const char *newName, DWORD refused) {
  int fd = open(existingName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return static_cast<DWORD>(errno);
  sigset_t stopping, saved;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGHUP);
  sigaddset(&stopping, SIGQUIT);
  sigprocmask(SIG_BLOCK, &stopping, &saved);
  Move m = {};
  m.fd = fd;
  m.oldName = existingName;
  m.newName = newName;
  m.underOld = true;
  DWORD failed = Rename(m, refused);
  if (failed != 0)
    RecordLeftovers(m);
  close(fd);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return failed;
}

bool IsPrivateName(const char *name) {
  if (std::strncmp(name, kPrivatePrefix, kPrivatePrefixLength) != 0)
    return false;
  const char *digits = name + kPrivatePrefixLength;
  for (size_t i = 0; i < kPrivateDigits; ++i) {
    char c = digits[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return digits[kPrivateDigits] == '\0';
}

const char *FallbackErrorText(DWORD code) {
  if (code == kErrorFileChanged)
    return "the file changed during the rename";
  if (code == kErrorLinksNotShared)
    return "this file system cannot rename without replacing";
  return nullptr;
}

} // namespace platform
