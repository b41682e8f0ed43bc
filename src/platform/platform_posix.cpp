// POSIX only: gives what the kernel32 calls promise to their callers, as platform.h describes; no
// program logic here. Errors become errno values in one place, SetLastError.
#include "platform/platform.h"
#include "platform/posix_command_line.h"
#include "platform/posix_fallback.h"
#include "platform/posix_seam.h"
#include "text/match.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

const DWORD kErrorNameTooLong = ENAMETOOLONG;
const DWORD kErrorShortWrite = EIO;
const DWORD kErrorInvalidName = EINVAL;
const DWORD kErrorTargetExists = EEXIST;
const DWORD kErrorEmptyName = ENOENT;
const DWORD kErrorNoSource = ENOENT;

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

PosixRenameCalls renameCalls = {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealFstatat};

bool NeedsQuotes(const char *arg) {
  if (std::strchr(arg, '"') != nullptr)
    return false;
  return arg[0] == '\0' || std::strchr(arg, ' ') != nullptr;
}

// A search: the matching names, sorted, in one block that FindClose frees.
struct Search {
  char **names;
  size_t count;
  size_t next;
};

// The search reads names by the same rule as the cuts.
const CharRule &NameRule() {
  static const CharRule rule = [] {
    CharRule names;
    GetCharRule(names);
    return names;
  }();
  return rule;
}

int CompareNames(const void *a, const void *b) {
  return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void FreeNames(char **names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    std::free(names[i]);
  std::free(names);
}

// Reads every entry of dir that matches pattern. False when the directory could not be read to
// its end, so that a search never yields a partial list.
bool CollectMatches(DIR *dir, const char *pattern, Search &search) {
  size_t patternLength = std::strlen(pattern);
  size_t capacity = 0;
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry == nullptr)
      return errno == 0;
    if (IsPrivateName(entry->d_name))
      continue;
    if (!MaskMatches(NameRule(), pattern, patternLength, entry->d_name, std::strlen(entry->d_name)))
      continue;
    if (search.count == capacity) {
      size_t grown = capacity == 0 ? 64 : capacity * 2;
      void *names = std::realloc(search.names, grown * sizeof *search.names);
      if (names == nullptr)
        return false;
      search.names = static_cast<char **>(names);
      capacity = grown;
    }
    char *copy = strdup(entry->d_name);
    if (copy == nullptr)
      return false;
    search.names[search.count++] = copy;
  }
}

void StoreName(const char *name, WIN32_FIND_DATAA *found) {
  size_t n = std::strlen(name);
  if (n >= sizeof found->cFileName)
    n = sizeof found->cFileName - 1;
  std::memcpy(found->cFileName, name, n);
  found->cFileName[n] = '\0';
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

} // namespace

PosixRenameCalls &RenameCalls() { return renameCalls; }
PosixRenameCalls RealRenameCalls() {
  return {RealRenameat2, RealLinkat, RealRename, RealUnlink, RealFstatat};
}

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
    bool quoted = NeedsQuotes(argv[i]);
    if (quoted)
      put('"');
    for (const char *p = argv[i]; *p != '\0'; ++p)
      put(*p);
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
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
  const char *bytes = static_cast<const char *>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // A non-blocking output (a descriptor shared with a slow reader) is waited for, as a
      // blocking one would be.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd))
        continue;
      SetLastError(errno);
      *written = done;
      return 0;
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  return 1;
}

DWORD GetLastError() { return lastError; }

BOOL MoveFileA(const char *existingName, const char *newName) {
  ForgetMoveLeftovers();
  if (renameCalls.renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0)
    return 1;
  int refused = errno;
  if (refused != EINVAL && refused != ENOSYS) {
    SetLastError(refused);
    return 0;
  }
  DWORD failed = MoveByLinking(existingName, newName, static_cast<DWORD>(refused));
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
  DIR *dir = opendir(directory);
  std::free(directory);
  if (dir == nullptr) {
    SetLastError(errno);
    return InvalidHandleValue();
  }
  Search *search = static_cast<Search *>(std::calloc(1, sizeof(Search)));
  bool complete = search != nullptr && CollectMatches(dir, pattern, *search);
  int readError = errno;
  closedir(dir);
  if (!complete || search->count == 0) {
    if (search != nullptr)
      FreeNames(search->names, search->count);
    std::free(search);
    SetLastError(complete ? ENOENT : readError);
    return InvalidHandleValue();
  }
  qsort(search->names, search->count, sizeof *search->names, CompareNames);
  StoreName(search->names[0], found);
  search->next = 1;
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA *found) {
  Search *search = static_cast<Search *>(handle);
  if (search->next >= search->count) {
    SetLastError(ENOENT);
    return 0;
  }
  StoreName(search->names[search->next++], found);
  return 1;
}

BOOL FindClose(HANDLE handle) {
  Search *search = static_cast<Search *>(handle);
  FreeNames(search->names, search->count);
  std::free(search);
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

bool SameEntryName(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

DWORD GetTickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void GetCharRule(CharRule &rule) {
  rule = CharRule{};
  rule.encoding = Encoding::kUtf8;
}

bool IsTerminal(HANDLE handle) { return isatty(static_cast<int>(reinterpret_cast<intptr_t>(handle))) == 1; }

void ExitProcess(unsigned status) { _exit(static_cast<int>(status)); }

void WriteErrorLine(const char *text, size_t count) {
  char line[4096];
  if (count > sizeof line - 1)
    count = sizeof line - 1;
  std::memcpy(line, text, count);
  line[count] = '\n';
  size_t done = 0;
  while (done < count + 1) {
    ssize_t n = write(STDERR_FILENO, line + done, count + 1 - done);
    if (n < 0 && errno == EINTR)
      continue;
    // Standard error often shares a non-blocking standard output's description (2>&1).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(STDERR_FILENO))
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  char scratch[256];
  const char *message = FallbackErrorText(code);
  if (message == nullptr)
    message = strerror_r(static_cast<int>(code), scratch, sizeof scratch);
  size_t n = std::strlen(message);
  if (n >= size)
    n = size - 1;
  std::memcpy(text, message, n);
  text[n] = '\0';
}

size_t DirectoryPartLength(const char *mask, size_t count) {
  for (size_t i = count; i > 0; --i) {
    if (mask[i - 1] == '/')
      return i;
  }
  return 0;
}

bool IsBareName(const char *name, size_t count) { return std::memchr(name, '/', count) == nullptr; }

// The arguments are the bytes the caller passed; nothing converts them.
bool CommandLineIsExact() { return true; }

} // namespace platform
