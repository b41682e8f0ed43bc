// Windows only: the kernel32 calls themselves, with the few guards platform.h describes; no
// program logic here.
#include "platform/platform.h"
#include "text/str255.h"

#include <windows.h>

#include <cstring>

namespace platform {

const DWORD kErrorNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const DWORD kErrorShortWrite = ERROR_WRITE_FAULT;
const DWORD kErrorInvalidName = ERROR_INVALID_NAME;
const DWORD kErrorTargetExists = ERROR_ALREADY_EXISTS;
const DWORD kErrorEmptyName = ERROR_PATH_NOT_FOUND;
const DWORD kErrorNoSource = ERROR_FILE_NOT_FOUND;

namespace {

// Names the latest search passed over.
uint32_t skippedNames = 0;

// The ANSI form of a found name, or false when the code page cannot carry it exactly: a best-fit
// or default character would make it name something else.
bool ToAnsi(const wchar_t *wide, char *ansi, int size) {
  UINT codePage = ::GetACP();
  BOOL usedDefault = FALSE;
  bool utf8 = codePage == CP_UTF8;
  int n = ::WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                wide, -1, ansi, size, nullptr, utf8 ? nullptr : &usedDefault);
  return n > 0 && !usedDefault;
}

// Stores the next name the program can carry, counting the others; false at the end.
bool StoreFound(::HANDLE search, const WIN32_FIND_DATAW &wide, WIN32_FIND_DATAA *found) {
  WIN32_FIND_DATAW next = wide;
  for (;;) {
    // Room for a whole name in any code page: UTF-8 takes up to three bytes per UTF-16 unit. A
    // name cut here would fail to convert and be counted as one the code page cannot carry.
    char ansi[3 * MAX_PATH + 1];
    if (ToAnsi(next.cFileName, ansi, sizeof ansi)) {
      // Longer names are kept in part: the run sees more than 255 bytes and refuses to rename.
      size_t n = std::strlen(ansi);
      if (n >= sizeof found->cFileName)
        n = sizeof found->cFileName - 1;
      std::memcpy(found->cFileName, ansi, n);
      found->cFileName[n] = '\0';
      return true;
    }
    ++skippedNames;
    if (!::FindNextFileW(search, &next))
      return false;
  }
}

// The process code page never changes while the process runs, so it is read once.
const CharRule &ProcessCharRule() {
  static CharRule rule;
  static bool read = false;
  if (!read) {
    GetCharRule(rule);
    read = true;
  }
  return rule;
}

bool IsSeparator(const char *c, size_t length) {
  return length == 1 && (*c == '\\' || *c == '/' || *c == ':');
}

// A console shows bytes in its own code page, which need not be the process's: the listing would
// show other characters than the names hold. Its text goes in as UTF-16 instead, converted in
// whole characters; the bytes of one that a write cuts short wait here for the next write.
struct ConsoleCarry {
  char bytes[4];
  size_t count;
};
ConsoleCarry consoleCarry = {{}, 0};

bool WriteConsoleText(::HANDLE console, const char *bytes, DWORD count) {
  const CharRule &rule = ProcessCharRule();
  DWORD done = 0;
  while (done < count) {
    char text[sizeof consoleCarry.bytes + 512];
    size_t length = consoleCarry.count;
    std::memcpy(text, consoleCarry.bytes, length);
    size_t take = count - done < 512 ? count - done : 512;
    std::memcpy(text + length, bytes + done, take);
    length += take;
    done += static_cast<DWORD>(take);
    size_t whole = CompleteLength(rule, text, length);
    consoleCarry.count = length - whole;
    std::memcpy(consoleCarry.bytes, text + whole, consoleCarry.count);
    if (whole == 0)
      continue;
    // No code page makes more UTF-16 units than bytes.
    wchar_t wide[sizeof text];
    int units = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(whole), wide,
                                      static_cast<int>(sizeof text));
    ::DWORD shown = 0;
    if (units == 0 || !::WriteConsoleW(console, wide, static_cast<::DWORD>(units), &shown, nullptr))
      return false;
    if (shown < static_cast<::DWORD>(units)) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  return true;
}

// Asked again only when the handle changes: every listing line is a write, and the standard
// handles do not change while the run writes.
bool WritesToConsole(HANDLE file) {
  static HANDLE last = nullptr;
  static bool console = false;
  if (file != last) {
    last = file;
    console = IsTerminal(file);
  }
  return console;
}

} // namespace

void StartPlatform(int, char **) {}

const char *GetCommandLineA() { return ::GetCommandLineA(); }

HANDLE GetStdHandle(DWORD which) { return ::GetStdHandle(which); }

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *overlapped) {
  if (overlapped == nullptr && WritesToConsole(file)) {
    *written = 0;
    if (!WriteConsoleText(file, static_cast<const char *>(buffer), count))
      return FALSE;
    *written = count;
    return TRUE;
  }
  ::DWORD done = 0;
  BOOL ok = ::WriteFile(file, buffer, count, &done, static_cast<OVERLAPPED *>(overlapped));
  *written = done;
  return ok;
}

DWORD GetLastError() { return ::GetLastError(); }

BOOL MoveFileA(const char *existingName, const char *newName) {
  return ::MoveFileA(existingName, newName);
}

HANDLE FindFirstFileA(const char *mask, WIN32_FIND_DATAA *found) {
  skippedNames = 0;
  wchar_t wideMask[MAX_PATH + 1];
  if (::MultiByteToWideChar(CP_ACP, 0, mask, -1, wideMask, MAX_PATH + 1) == 0)
    return InvalidHandleValue();
  WIN32_FIND_DATAW wide;
  ::HANDLE search = ::FindFirstFileW(wideMask, &wide);
  if (search == INVALID_HANDLE_VALUE)
    return InvalidHandleValue();
  if (!StoreFound(search, wide, found)) {
    ::FindClose(search);
    return InvalidHandleValue();
  }
  return search;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *found) {
  WIN32_FIND_DATAW wide;
  if (!::FindNextFileW(search, &wide))
    return FALSE;
  return StoreFound(search, wide, found) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search) { return ::FindClose(search); }

// Nothing there to find: no such name or directory (Wine gives ERROR_FILE_NOT_FOUND for a missing
// directory too), the end of the names (also where every name was skipped), or a directory part the
// system refuses as one, which names nothing as a missing directory does: a file (ERROR_DIRECTORY;
// under Wine ERROR_INVALID_NAME, as for a FIFO or a dangling link) or a wildcard
// (ERROR_INVALID_NAME). Any other code failed to look: access denied, a link loop
// (ERROR_CANT_RESOLVE_FILENAME), a device not ready, an unreachable network path, a read error.
bool SearchFoundNothing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_NO_MORE_FILES || code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME;
}

uint32_t SkippedNames() { return skippedNames; }

BOOL SetCurrentDirectoryA(const char *path) {
  if (!::SetCurrentDirectoryA(path))
    return FALSE;
  // Later names are resolved through the directory's path again, so the directory must stay where
  // that path leads: held open without delete sharing, it cannot be renamed or replaced until the
  // process ends. "." is the directory just entered, whatever has happened to path since.
  static ::HANDLE held = INVALID_HANDLE_VALUE;
  ::HANDLE directory = ::CreateFileA(".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE)
    return FALSE;
  if (held != INVALID_HANDLE_VALUE)
    ::CloseHandle(held);
  held = directory;
  return TRUE;
}

DWORD GetFileAttributesA(const char *name) { return ::GetFileAttributesA(name); }

bool NoSuchEntry(DWORD code) { return code == ERROR_FILE_NOT_FOUND; }

// Ordinal and case-insensitive, as the file system compares names; both are converted as MoveFileA
// converts them.
bool SameEntryName(const char *a, const char *b) {
  wchar_t wideA[MAX_PATH + 1];
  wchar_t wideB[MAX_PATH + 1];
  if (::MultiByteToWideChar(CP_ACP, 0, a, -1, wideA, MAX_PATH + 1) == 0 ||
      ::MultiByteToWideChar(CP_ACP, 0, b, -1, wideB, MAX_PATH + 1) == 0)
    return std::strcmp(a, b) == 0;
  return ::CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

DWORD GetTickCount() { return ::GetTickCount(); }

void GetCharRule(CharRule &rule) {
  rule = CharRule{};
  rule.encoding = Encoding::kSingleByte;
  UINT codePage = ::GetACP();
  if (codePage == CP_UTF8) {
    rule.encoding = Encoding::kUtf8;
    return;
  }
  CPINFO info;
  if (!::GetCPInfo(codePage, &info) || info.MaxCharSize != 2)
    return;
  rule.encoding = Encoding::kDoubleByte;
  // Inclusive ranges of lead bytes, in pairs, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
      rule.leadByte[b] = true;
  }
}

bool CommandLineIsExact() {
  // The system made the ANSI command line from the wide one with best-fit and default characters;
  // converting it again without them shows whether anything was put in for a missing character.
  const wchar_t *wide = ::GetCommandLineW();
  UINT codePage = ::GetACP();
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  int n = ::WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr,
                                codePage == CP_UTF8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault)
    return false;
  char exact[1024];
  if (static_cast<size_t>(n) > sizeof exact)
    return true; // refused for its length, which says more
  ::WideCharToMultiByte(codePage, flags, wide, -1, exact, n, nullptr, nullptr);
  return std::strcmp(exact, ::GetCommandLineA()) == 0;
}

bool ShellExpandsMasks() { return false; }

bool IsTerminal(HANDLE handle) {
  ::DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

void ExitProcess(unsigned status) { ::ExitProcess(status); }

void WriteErrorLine(const char *text, size_t count) {
  ::HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE)
    return;
  char line[4096];
  if (count > sizeof line - 2)
    count = sizeof line - 2;
  std::memcpy(line, text, count);
  line[count] = '\r';
  line[count + 1] = '\n';
  ::DWORD written = 0;
  ::WriteFile(err, line, static_cast<::DWORD>(count + 2), &written, nullptr);
}

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  ::DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, static_cast<::DWORD>(size), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
    --n;
  if (n == 0) {
    char digits[kDecimalBytes];
    n = static_cast<::DWORD>(FormatDecimal(code, digits));
    if (n >= size)
      n = static_cast<::DWORD>(size - 1);
    std::memcpy(text, digits, n);
  }
  text[n] = '\0';
}

size_t DirectoryPartLength(const char *mask, size_t count) {
  // A trail byte that looks like a backslash does not end the directory part.
  size_t end = 0;
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), mask + i, count - i);
    i += length;
    if (IsSeparator(mask + i - length, length))
      end = i;
  }
  return end;
}

bool IsBareName(const char *name, size_t count) {
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), name + i, count - i);
    if (IsSeparator(name + i, length))
      return false;
    i += length;
  }
  return true;
}

} // namespace platform
