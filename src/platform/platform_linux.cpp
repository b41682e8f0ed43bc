// Linux only (renameat2, statx, statfs magic numbers, O_PATH links): gives what the kernel32 calls
// promise to their callers, as platform.h describes. The seam's FindFirstFileA takes the mask, so
// the search here matches, filters and sorts the names, by the program's own matcher and order;
// the rename without replacing falls back to linking (linux_fallback.cpp). Errors become errno
// values in one place, SetLastError.
#include "platform/found_names.h"
#include "platform/linux_fallback.h"
#include "platform/linux_last_search.h"
#include "platform/linux_seam.h"
#include "platform/own_errors.h"
#include "platform/platform.h"
#include "platform/posix_command_line.h"
#include "platform/search_record.h"
#include "platform/seen_names.h"
#include "text/match.h"

#include <dirent.h>
#include <linux/capability.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {

const DWORD kErrorNameTooLong = ENAMETOOLONG;
const DWORD kErrorShortWrite = EIO;
const DWORD kErrorInvalidName = EINVAL;
const DWORD kErrorTargetExists = EEXIST;
const DWORD kErrorEmptyName = kOwnErrorEmptyName;
const DWORD kErrorNoSource = ENOENT;
// Never given here: Linux has no device names in a directory's namespace.
const DWORD kErrorReservedName = kOwnErrorReservedName;

namespace {

DWORD lastError = 0;
char *commandLine = nullptr;

void SetLastError(int code) { lastError = static_cast<DWORD>(code); }

int RealRenameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                  unsigned flags) {
  return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}
int RealLinkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
  return ::linkat(olddirfd, oldpath, newdirfd, newpath, flags);
}
int RealRename(const char *oldpath, const char *newpath) { return ::rename(oldpath, newpath); }
int RealUnlink(const char *path) { return ::unlink(path); }
int RealFstatat(int dirfd, const char *path, struct stat *info, int flags) {
  return ::fstatat(dirfd, path, info, flags);
}

LinuxRenameCalls renameCalls = {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealFstatat};

LinuxClockCalls clockCalls = {::clock_gettime};

bool EmptyOrHoldsBlank(const char *arg) { return arg[0] == '\0' || std::strchr(arg, ' ') != nullptr; }

// An element holding a double quote goes in as it is, to be read by the word rule.
bool NeedsQuotes(const char *arg) { return std::strchr(arg, '"') == nullptr && EmptyOrHoldsBlank(arg); }

// A double quote in the program path would open a word of its own, and a later word would be read
// as the mask ("/tmp/q\"x\"/cropname" '*' searched "x/cropname"). The path is never read, only
// counted, so a byte the word rule passes over takes each quote's place.
char ProgramPathByte(char c) { return c == '"' ? '\'' : c; }

// Names are read as UTF-8 whatever the locale: a fixed rule, known before any call, which the
// search and the program alike read.
const CharRule kNameRule = {Encoding::kUtf8, {}};

const CharRule &NameRule() { return kNameRule; }

// A search is its names: the matching ones, sorted, which FindClose hands to the record.
void FreeSearch(FoundNames *search) {
  if (search != nullptr)
    FreeFoundNames(*search);
  std::free(search);
}

// Entries are read straight from the kernel, many to a call, into one buffer: a record gives its
// name's length nearly whole (its NUL is in its last eight bytes), so the mask is asked before
// the name is read again.
constexpr size_t kEntryBytes = size_t{256} * 1024;

size_t NameLength(const struct dirent64 &entry) {
  size_t room = entry.d_reclen - offsetof(struct dirent64, d_name);
  size_t length = room > 8 ? room - 8 : 0;
  if (length > 0 && entry.d_name[length - 1] == '\0') // a record padded further than that
    return std::strlen(entry.d_name);
  while (entry.d_name[length] != '\0')
    ++length;
  return length;
}

} // namespace

bool MaskTakesName(const char *mask, const char *name) {
  Mask prepared = PrepareMask(NameRule(), mask, std::strlen(mask), DotNames::kHidden);
  return MaskMatches(prepared, name, std::strlen(name)) && !IsPrivateName(name);
}

namespace {

// Reads every entry of dir that matches pattern. False when the directory could not be read to
// its end, so that a search never yields a partial list.
bool CollectMatches(int dir, const char *pattern, FoundNames &names) {
  Mask mask = PrepareMask(NameRule(), pattern, std::strlen(pattern), DotNames::kHidden);
  char *buffer = static_cast<char *>(std::malloc(kEntryBytes));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  bool complete = true;
  for (ssize_t got; complete && (got = getdents64(dir, buffer, kEntryBytes)) != 0;) {
    complete = got > 0;
    for (ssize_t at = 0; complete && at < got;) {
      const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += entry->d_reclen;
      size_t length = NameLength(*entry);
      NoteSeenName(entry->d_name, length);
      if (!MaskMatches(mask, entry->d_name, length))
        continue;
      // A further name of a file that another run is renaming, or one a killed run left:
      // renaming it would give that file a second ordinary name. Asked after the mask, which
      // turns most names away for less.
      if (IsPrivateName(entry->d_name))
        continue;
      // A directory may be a mount point, listed by the number of the directory beneath.
      bool ownNumber = entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN;
      complete = AddFoundName(names, entry->d_name, length, ownNumber ? entry->d_ino : 0);
      if (!complete)
        errno = ENOMEM;
    }
  }
  int failed = errno;
  std::free(buffer);
  errno = failed;
  return complete;
}

// The names, sorted, or nullptr with errno set.
FoundNames *ReadMatches(int dir, const char *pattern) {
  auto *names = static_cast<FoundNames *>(std::malloc(sizeof(FoundNames)));
  if (names == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  StartFoundNames(*names);
  struct stat info;
  bool read = fstat(dir, &info) == 0;
  if (read) {
    names->device = static_cast<uint64_t>(info.st_dev);
    names->directory = static_cast<uint64_t>(info.st_ino);
    read = CollectMatches(dir, pattern, *names);
  }
  if (read && SortFoundNames(*names))
    return names;
  int failed = read ? ENOMEM : errno;
  FreeSearch(names);
  errno = failed;
  return nullptr;
}

bool WaitWritable(int fd) {
  struct pollfd writable = {fd, POLLOUT, 0};
  for (;;) {
    int ready = poll(&writable, 1, -1);
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return false;
  }
}

// Writes all count bytes as a blocking write would: an interrupted write goes on, and a
// non-blocking descriptor (one shared with a slow reader, or standard error sharing a
// non-blocking standard output's description through 2>&1) is waited for. 0, or the reason the
// write stopped; done says how many bytes went out.
int WriteAll(int fd, const char *bytes, size_t count, size_t &done) {
  done = 0;
  if (count == 0)
    return 0;
  // Nearly every write is one listing line, which goes out whole with the first call.
  for (ssize_t n = write(fd, bytes, count);; n = write(fd, bytes + done, count - done)) {
    if (n > 0) {
      done += static_cast<size_t>(n);
      if (done == count)
        return 0;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd))
      continue;
    return n < 0 ? errno : EIO;
  }
}

} // namespace

LinuxRenameCalls &RenameCalls() { return renameCalls; }
LinuxRenameCalls RealRenameCalls() {
  return {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealFstatat};
}

LinuxClockCalls &ClockCalls() { return clockCalls; }

size_t JoinCommandLine(int argc, const char *const *argv, char *out, size_t size) {
  size_t length = 0;
  auto put = [&](char c) {
    if (length + 1 < size)
      out[length] = c;
    ++length;
  };
  for (int i = 0; i < argc; ++i) {
    if (i > 0)
      put(' ');
    bool program = i == 0;
    // The program path's quotes are replaced below, so only its blanks count.
    bool quoted = program ? EmptyOrHoldsBlank(argv[i]) : NeedsQuotes(argv[i]);
    if (quoted)
      put('"');
    for (const char *p = argv[i]; *p != '\0'; ++p)
      put(program ? ProgramPathByte(*p) : *p);
    if (quoted)
      put('"');
  }
  if (size > 0)
    out[length < size ? length : size - 1] = '\0';
  return length;
}

void StartPlatform(int argc, char **argv) {
  // A closed pipe, or a file-size limit on standard output, must be an ordinary failed write,
  // not the end of the process mid-run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  size_t length = JoinCommandLine(argc, argv, nullptr, 0);
  commandLine = static_cast<char *>(std::malloc(length + 1));
  if (commandLine == nullptr) {
    SetLastError(ENOMEM);
    return;
  }
  JoinCommandLine(argc, argv, commandLine, length + 1);
}

const char *GetCommandLineA() { return commandLine; }

HANDLE GetStdHandle(DWORD which) {
  if (which == STD_OUTPUT_HANDLE)
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(STDOUT_FILENO));
  if (which == STD_ERROR_HANDLE)
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(STDERR_FILENO));
  return InvalidHandleValue();
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *) {
  size_t done = 0;
  int failed = WriteAll(static_cast<int>(reinterpret_cast<intptr_t>(file)),
                        static_cast<const char *>(buffer), count, done);
  *written = static_cast<DWORD>(done);
  if (failed != 0) {
    SetLastError(failed);
    return 0;
  }
  return 1;
}

DWORD GetLastError() { return lastError; }

BOOL MoveFileA(const char *existingName, const char *newName) {
  ForgetMoveLeftovers();
  DWORD refused = KnownRefusal(existingName);
  if (refused == 0) {
    if (renameCalls.renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0)
      return 1;
    refused = static_cast<DWORD>(errno);
    if (refused != EINVAL && refused != ENOSYS) {
      SetLastError(static_cast<int>(refused));
      return 0;
    }
  }
  DWORD failed = MoveByLinking(existingName, newName, refused);
  SetLastError(static_cast<int>(failed));
  return failed == 0;
}

HANDLE FindFirstFileA(const char *mask, WIN32_FIND_DATAA *found) {
  size_t maskLength = std::strlen(mask);
  size_t directoryLength = DirectoryPartLength(mask, maskLength);
  const char *pattern = mask + directoryLength;
  if (*pattern == '\0') {
    SetLastError(ENOENT);
    return InvalidHandleValue();
  }
  char *directory = directoryLength == 0 ? strdup(".") : strndup(mask, directoryLength);
  if (directory == nullptr) {
    SetLastError(ENOMEM);
    return InvalidHandleValue();
  }
  // As opendir opens it: O_NONBLOCK too, so that no kind of file could hold the open up.
  int dir = open(directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  std::free(directory);
  if (dir < 0) {
    SetLastError(errno);
    return InvalidHandleValue();
  }
  ForgetSeenNames(SeenFolding::kAsciiLetters);
  KeepLastSearch(nullptr);
  FoundNames *search = ReadMatches(dir, pattern);
  if (search != nullptr)
    SealSeenNames();
  int readError = errno;
  close(dir);
  const char *first = search != nullptr ? NextFoundName(*search) : nullptr;
  if (first == nullptr) {
    SetLastError(search != nullptr ? ENOENT : readError);
    FreeSearch(search);
    return InvalidHandleValue();
  }
  StoreName(first, found);
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA *found) {
  const char *name = NextFoundName(*static_cast<FoundNames *>(handle));
  if (name == nullptr) {
    SetLastError(ENOENT);
    return 0;
  }
  StoreName(name, found);
  return 1;
}

BOOL FindClose(HANDLE handle) {
  KeepLastSearch(static_cast<FoundNames *>(handle));
  return 1;
}

bool SearchFoundNothing(DWORD code) { return code == ENOENT || code == ENOTDIR; }

uint32_t SkippedNames() { return 0; }

BOOL SetCurrentDirectoryA(const char *path) {
  if (chdir(path) != 0) {
    SetLastError(errno);
    return 0;
  }
  return 1;
}

DWORD GetFileAttributesA(const char *name) {
  struct stat info;
  if (lstat(name, &info) != 0) {
    SetLastError(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

bool NoSuchEntry(DWORD code) { return code == ENOENT; }

DWORD GetTickCount() {
  struct timespec now;
  clockCalls.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void GetCharRule(CharRule &rule) { rule = kNameRule; }

bool IsTerminal(HANDLE handle) { return isatty(static_cast<int>(reinterpret_cast<intptr_t>(handle))) == 1; }

void ExitProcess(unsigned status) { _exit(static_cast<int>(status)); }

void WriteErrorLine(const char *text, size_t count) {
  char line[kErrorLineBytes];
  if (count > sizeof line - 1)
    count = sizeof line - 1;
  std::memcpy(line, text, count);
  line[count] = '\n';
  size_t done = 0;
  WriteAll(STDERR_FILENO, line, count + 1, done);
}

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  char scratch[256];
  const char *message = OwnErrorText(code);
  if (message == nullptr)
    message = strerror_r(static_cast<int>(code), scratch, sizeof scratch);
  CopyBounded(message, text, size);
}

size_t DirectoryPartLength(const char *mask, size_t count) {
  for (size_t i = count; i > 0; --i) {
    if (mask[i - 1] == '/')
      return i;
  }
  return 0;
}

bool IsBareName(const char *name, size_t count) { return std::memchr(name, '/', count) == nullptr; }

size_t StoredNameLength(const char *, size_t count) { return count; }

bool IsReservedDeviceName(const char *, size_t) { return false; }

// The arguments are the bytes the caller passed; nothing converts them.
bool CommandLineIsExact() { return true; }

bool ShellExpandsMasks() { return true; }

// ---------------------------------------------------------------------------------------------
// What the run's directory will answer, for a run that only looks.
// ---------------------------------------------------------------------------------------------

namespace {

// File systems whose rename refuses RENAME_NOREPLACE whatever is renamed. No rename that changes
// nothing reaches a file system's own rename: the kernel answers every such call (a source that is
// not there, a target that is) before asking it. So the type tells. A FUSE file system refuses
// the flag unless its server implements it, which few do (bindfs, sshfs, ntfs-3g and unionfs-fuse
// do not).
bool RefusesNoReplace(const struct statfs &volume) {
  const unsigned long kNfs = 0x6969, kV9fs = 0x01021997, kFuse = 0x65735546,
                      kEcryptfs = 0xf15f, kVboxsf = 0x786f4256;
  unsigned long type = static_cast<unsigned long>(volume.f_type);
  return type == kNfs || type == kV9fs || type == kFuse || type == kEcryptfs || type == kVboxsf;
}

// The code the fallback gives for a directory, or 0 where the flag is taken. An empty name is never
// there, so this rename moves nothing whatever the file system does with it: a kernel without the
// call answers ENOSYS, one that checks the flag before the names EINVAL, any other ENOENT.
DWORD DirectoryRefusal() {
  if (renameCalls.renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE) != 0 &&
      (errno == EINVAL || errno == ENOSYS))
    return static_cast<DWORD>(errno);
  struct statfs volume;
  if (statfs(".", &volume) == 0 && RefusesNoReplace(volume))
    return EINVAL;
  return 0;
}

// Root passes every permission check, but not a read-only mount, the immutable flag or the
// append-only flag; faccessat answers the first two as a rename would.
DWORD Unwritable() {
  if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? 0 : static_cast<DWORD>(errno);
  struct statx info;
  if (statx(AT_FDCWD, ".", 0, STATX_TYPE, &info) == 0 &&
      (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_APPEND) != 0)
    return EPERM;
  return 0;
}

char OtherCase(char c) {
  if (c >= 'a' && c <= 'z')
    return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z')
    return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Whether the directory lists name itself, as an entry of exactly those bytes.
bool Lists(const char *name) {
  DIR *dir = opendir(".");
  if (dir == nullptr)
    return true;
  bool listed = false;
  while (struct dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, name) == 0) {
      listed = true;
      break;
    }
  }
  closedir(dir);
  return listed;
}

// sample in the other case names sample's own entry, and the directory lists no entry of that
// name: a hard link under the other case would show the same file, but it is listed.
bool IgnoresCase(const char *sample) {
  char other[PATH_MAX];
  size_t length = std::strlen(sample);
  if (length >= sizeof other)
    return false;
  for (size_t i = 0; i <= length; ++i)
    other[i] = OtherCase(sample[i]);
  struct stat asFound, asOther;
  if (std::strcmp(sample, other) == 0 || lstat(sample, &asFound) != 0 ||
      lstat(other, &asOther) != 0)
    return false;
  return asFound.st_dev == asOther.st_dev && asFound.st_ino == asOther.st_ino && !Lists(other);
}

// CAP_FOWNER lets a process rename another user's entry in a sticky directory.
bool MayOverrideOwners() {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0)
    return geteuid() == 0;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// In a sticky directory (as /tmp) that the user does not own and may not override, an entry of
// another user's cannot be renamed. A name that cannot be looked up is left to the lookups.
DWORD RefusedAsAnotherUsers(const char *name) {
  struct stat info;
  if (lstat(name, &info) != 0 || info.st_uid == geteuid())
    return 0;
  return EPERM;
}

bool Sticky() {
  struct stat info;
  return stat(".", &info) == 0 && (info.st_mode & S_ISVTX) != 0 && info.st_uid != geteuid() &&
         !MayOverrideOwners();
}

// Whether the mount options of the overlay the directory is on move directories by redirecting
// them (redirect_dir=on), read from the mount table by the directory's device.
bool OverlayRedirectsDirectories() {
  struct stat info;
  if (stat(".", &info) != 0)
    return false;
  char device[32];
  snprintf(device, sizeof device, " %u:%u ", major(info.st_dev), minor(info.st_dev));
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool redirects = false;
  char line[4096];
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fd, line + used, sizeof line - 1 - used);
    if (n <= 0)
      break;
    used += static_cast<size_t>(n);
    line[used] = '\0';
    char *end;
    while ((end = std::strchr(line, '\n')) != nullptr) {
      *end = '\0';
      if (std::strstr(line, device) != nullptr && std::strstr(line, " - overlay ") != nullptr &&
          std::strstr(line, "redirect_dir=on") != nullptr)
        redirects = true;
      size_t rest = used - static_cast<size_t>(end + 1 - line);
      std::memmove(line, end + 1, rest);
      used = rest;
      line[used] = '\0';
    }
    if (used == sizeof line - 1)
      used = 0; // a line longer than any mount's: not one to read
  }
  close(fd);
  return redirects;
}

// overlayfs moves a directory of its lower layer only by redirecting it (EXDEV otherwise); one
// made in the upper layer moves, but nothing here tells the two apart, so every directory there
// is taken to be refused.
DWORD OverlayDirectoryRefusal() {
  const unsigned long kOverlay = 0x794c7630;
  struct statfs volume;
  if (statfs(".", &volume) != 0 || static_cast<unsigned long>(volume.f_type) != kOverlay ||
      OverlayRedirectsDirectories())
    return 0;
  return EXDEV;
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

void AskDirectory(const char *sample, DirectoryAnswers &answers) {
  answers = DirectoryAnswers{false, 0, 0, 0};
  struct statvfs volume;
  if (statvfs(".", &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    answers.readOnly = EROFS;
  answers.unwritable = Unwritable();
  answers.directoryRefused = DirectoryRefusal();
  if (answers.directoryRefused == 0)
    answers.directoryRefused = OverlayDirectoryRefusal();
  answers.ignoresCase = DirectoryIgnoresCase(sample);
  if (Sticky())
    answers.entryRefused = RefusedAsAnotherUsers;
}

bool DirectoryIgnoresCase(const char *sample) { return sample != nullptr && IgnoresCase(sample); }

bool SameEntryName(const DirectoryAnswers &directory, const char *a, const char *b) {
  if (!directory.ignoresCase)
    return std::strcmp(a, b) == 0;
  for (; *a != '\0' && FoldCase(*a) == FoldCase(*b); ++a, ++b) {
  }
  return FoldCase(*a) == FoldCase(*b);
}

} // namespace platform
