// Linux only: the process as a whole: its start, command line, error codes and texts, clock and
// exit; what the kernel32 calls promise, as platform.h describes.
#include "platform/linux_command_line.h"
#include "platform/linux_seam.h"
#include "platform/platform.h"
#include "platform/platform_linux.h"
#include "text/str255.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

const DWORD kErrorNameTooLong = ENAMETOOLONG;
const DWORD kErrorShortWrite = EIO;
const DWORD kErrorInvalidName = EINVAL;
const DWORD kErrorRefusedByVolume = kErrorWindowsNamesOnly;
const DWORD kErrorTargetExists = EEXIST;
const DWORD kErrorNoSource = ENOENT;

namespace {

DWORD lastError = 0;
char *commandLine = nullptr;

LinuxClockCalls clockCalls = {::clock_gettime};

bool EmptyOrHoldsBlank(const char *arg) { return arg[0] == '\0' || std::strchr(arg, ' ') != nullptr; }

// An element holding a double quote goes in as it is, to be read by the word rule.
bool NeedsQuotes(const char *arg) { return std::strchr(arg, '"') == nullptr && EmptyOrHoldsBlank(arg); }

// A double quote in the program path would open a word of its own, and a later word would be read
// as the mask ("/tmp/q\"x\"/cropname" '*' searched "x/cropname"). The path is never read, only
// counted, so a byte the word rule passes over takes each quote's place.
char ProgramPathByte(char c) { return c == '"' ? '\'' : c; }

const CharRule kNameRule = {Encoding::kUtf8, {}};

} // namespace

void SetLastError(int code) { lastError = static_cast<DWORD>(code); }

const CharRule &NameRule() { return kNameRule; }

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

DWORD GetLastError() { return lastError; }

DWORD GetTickCount() {
  struct timespec now;
  clockCalls.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void GetCharRule(CharRule &rule) { rule = kNameRule; }

void ExitProcess(unsigned status) { _exit(static_cast<int>(status)); }

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  char scratch[256];
  const char *message = OwnErrorText(code);
  if (message == nullptr)
    message = strerror_r(static_cast<int>(code), scratch, sizeof scratch);
  CopyBounded(message, text, size);
}

// The arguments are the bytes the caller passed; nothing converts them.
bool CommandLineIsExact() { return true; }

bool ShellExpandsMasks() { return true; }
} // namespace platform
