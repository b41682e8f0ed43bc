// Windows only: the kernel32 calls themselves, with the few guards platform.h describes; no
// program logic here.
#include "platform/found_name.h"
#include "platform/platform.h"
#include "text/match.h"
#include "text/order.h"
#include "text/str255.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace platform {

const DWORD kErrorNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const DWORD kErrorShortWrite = ERROR_WRITE_FAULT;
const DWORD kErrorInvalidName = ERROR_INVALID_NAME;
const DWORD kErrorTargetExists = ERROR_ALREADY_EXISTS;
// The application bit (29) keeps the program's own codes apart from the system's.
const DWORD kErrorEmptyName = 0x20000001;
const DWORD kErrorNoSource = ERROR_FILE_NOT_FOUND;
// The program's own codes carry the application bit, so that no system code is taken for one.
const DWORD kErrorReservedName = 0x20000002;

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

// What Windows itself would do with a name is not what the program promises: its search also
// matches short names ("*.htm" finds "page.html" by PAGE~1.HTM) and yields names in the volume's
// own order, and its path parsing drops a name's trailing dots and blanks and takes "NUL.txt" for
// a device. So the search reads every entry and matches and sorts the long names itself, and
// every name it has found is handed to the system in a form that is taken as it is.

// Upper case as the file system compares names: one UTF-16 unit for one, with no locale's rules.
// A unit that would map to more or fewer stays as it is.
void ToUpper(const wchar_t *name, int units, wchar_t *upper) {
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name, units, upper, units, nullptr,
                      nullptr, 0) == units)
    return;
  for (int i = 0; i < units; ++i) {
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name + i, 1, upper + i, 1,
                        nullptr, nullptr, 0) != 1)
      upper[i] = name[i];
  }
}

// Room for a name in UTF-8 or in any code page: at most three bytes per UTF-16 unit.
constexpr size_t kNameBytes = 3 * MAX_PATH + 1;

// The UTF-8 form of units, for the matcher and the order: every name has one, an unpaired
// surrogate becoming U+FFFD.
size_t ToUtf8(const wchar_t *units, int count, char *utf8) {
  if (count == 0)
    return 0;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, units, count, utf8, static_cast<int>(kNameBytes),
                                nullptr, nullptr);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

const CharRule kUtf8Rule = {Encoding::kUtf8, {}};

// The mask, read as the names are: upper-cased, in UTF-8, so that '?' is one character in any
// code page. A mask that ends in '.' matches only names without a dot; its dots are dropped.
// prepared points into text: a SearchMask stays where ReadMask filled it.
struct SearchMask {
  char text[kNameBytes];
  size_t length;
  bool noDot;
  Mask prepared;
};

bool ReadMask(const char *mask, SearchMask &read) {
  wchar_t wide[MAX_PATH + 1];
  int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, mask, -1, wide, MAX_PATH + 1);
  if (units == 0)
    return false;
  --units; // the NUL
  wchar_t upper[MAX_PATH + 1];
  ToUpper(wide, units, upper);
  read.length = ToUtf8(upper, units, read.text);
  read.noDot = false;
  while (read.length > 0 && read.text[read.length - 1] == '.') {
    --read.length;
    read.noDot = true;
  }
  read.prepared = PrepareMask(kUtf8Rule, read.text, read.length);
  return true;
}

// A found name: its upper case, by which it is matched and sorted, its own UTF-8 form, which
// orders names equal but for case (a case-sensitive directory), and what the search yields.
struct FoundName {
  char *upper; // the start of the name's one block
  size_t upperLength;
  const char *utf8;
  size_t utf8Length;
  const char *ansi;
};

// The matching names, sorted, each in one block; FindClose frees them.
struct Search {
  FoundName *names;
  size_t count;
  size_t next;
};

void FreeSearch(Search *search) {
  for (size_t i = 0; i < search->count; ++i)
    std::free(search->names[i].upper);
  std::free(search->names);
  std::free(search);
}

int CompareFound(const void *a, const void *b) {
  const auto *x = static_cast<const FoundName *>(a);
  const auto *y = static_cast<const FoundName *>(b);
  int order = CompareInUtf16Order(x->upper, x->upperLength, y->upper, y->upperLength);
  return order != 0 ? order : CompareInUtf16Order(x->utf8, x->utf8Length, y->utf8, y->utf8Length);
}

// Keeps name when it matches; false only when there is no memory to keep it.
bool KeepIfMatching(const SearchMask &mask, const wchar_t *name, Search &search,
                    size_t &capacity) {
  int units = static_cast<int>(std::wcslen(name));
  wchar_t upperUnits[MAX_PATH];
  ToUpper(name, units, upperUnits);
  char upper[kNameBytes];
  size_t upperLength = ToUtf8(upperUnits, units, upper);
  if (mask.noDot && std::memchr(upper, '.', upperLength) != nullptr)
    return true;
  if (!MaskMatches(mask.prepared, upper, upperLength))
    return true;
  char ansi[kNameBytes];
  if (!ToAnsi(name, ansi, sizeof ansi)) {
    ++skippedNames;
    return true;
  }
  char utf8[kNameBytes];
  size_t utf8Length = ToUtf8(name, units, utf8);
  size_t ansiLength = std::strlen(ansi);
  if (search.count == capacity) {
    size_t grown = capacity == 0 ? 64 : capacity * 2;
    void *names = std::realloc(search.names, grown * sizeof *search.names);
    if (names == nullptr)
      return false;
    search.names = static_cast<FoundName *>(names);
    capacity = grown;
  }
  char *block = static_cast<char *>(std::malloc(upperLength + utf8Length + ansiLength + 1));
  if (block == nullptr)
    return false;
  std::memcpy(block, upper, upperLength);
  std::memcpy(block + upperLength, utf8, utf8Length);
  std::memcpy(block + upperLength + utf8Length, ansi, ansiLength + 1);
  search.names[search.count++] = {block, upperLength, block + upperLength, utf8Length,
                                  block + upperLength + utf8Length};
  return true;
}

// Reads every entry of the directory, "." and ".." too; false, with the reason set, when it
// could not be read to its end, so that a search never yields a partial list.
bool CollectMatches(const wchar_t *everything, const SearchMask &mask, Search &search) {
  WIN32_FIND_DATAW entry;
  // The basic level leaves out the short names, which are never matched; Windows before 7 knows
  // neither it nor the large fetch.
  ::HANDLE find = ::FindFirstFileExW(everything, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER)
    find = ::FindFirstFileW(everything, &entry);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  size_t capacity = 0;
  bool complete = true;
  do {
    if (!KeepIfMatching(mask, entry.cFileName, search, capacity)) {
      ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      complete = false;
      break;
    }
  } while (::FindNextFileW(find, &entry));
  ::DWORD code = ::GetLastError();
  ::FindClose(find);
  ::SetLastError(code);
  return complete && code == ERROR_NO_MORE_FILES;
}

// The process code page never changes while the process runs: StartPlatform reads it once, and
// every caller reads this copy.
CharRule processRule;

const CharRule &ProcessCharRule() { return processRule; }

CharRule CodePageRule() {
  CharRule rule = {};
  rule.encoding = Encoding::kSingleByte;
  UINT codePage = ::GetACP();
  if (codePage == CP_UTF8) {
    rule.encoding = Encoding::kUtf8;
    return rule;
  }
  CPINFO info;
  if (!::GetCPInfo(codePage, &info) || info.MaxCharSize != 2)
    return rule;
  rule.encoding = Encoding::kDoubleByte;
  // Inclusive ranges of lead bytes, in pairs, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
      rule.leadByte[b] = true;
  }
  return rule;
}

bool IsSeparator(const char *c, size_t length) {
  return length == 1 && (*c == '\\' || *c == '/' || *c == ':');
}

// A console shows bytes in its own code page, which need not be the process's: the listing and the
// messages would show other characters than the names hold. Its text goes in as UTF-16 instead,
// converted in whole characters; the bytes of one that a write cuts short wait for that handle's
// next write.
struct Output {
  HANDLE handle;
  bool console;
  char carry[4];
  size_t carried;
};

// Standard output and standard error. Whether a handle is a console is asked once: every listing
// line is a write, and the standard handles do not change while the run writes.
Output outputs[2] = {};

Output &OutputOf(HANDLE file) {
  Output *slot = &outputs[1];
  for (Output &output : outputs) {
    if (output.handle == file)
      return output;
    if (output.handle == nullptr) {
      slot = &output;
      break;
    }
  }
  *slot = Output{file, IsTerminal(file), {}, 0};
  return *slot;
}

// The bytes converted for one WriteConsoleW call.
constexpr size_t kConsolePieceBytes = 512;

bool WriteConsoleText(Output &console, const char *bytes, DWORD count) {
  const CharRule &rule = ProcessCharRule();
  DWORD done = 0;
  while (done < count) {
    char text[sizeof console.carry + kConsolePieceBytes];
    size_t length = console.carried;
    std::memcpy(text, console.carry, length);
    size_t take = count - done < kConsolePieceBytes ? count - done : kConsolePieceBytes;
    std::memcpy(text + length, bytes + done, take);
    length += take;
    done += static_cast<DWORD>(take);
    size_t whole = CompleteLength(rule, text, length);
    console.carried = length - whole;
    std::memcpy(console.carry, text + whole, console.carried);
    if (whole == 0)
      continue;
    // No code page makes more UTF-16 units than bytes.
    wchar_t wide[sizeof text];
    int units = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(whole), wide,
                                      static_cast<int>(sizeof text));
    ::DWORD shown = 0;
    if (units == 0 ||
        !::WriteConsoleW(console.handle, wide, static_cast<::DWORD>(units), &shown, nullptr))
      return false;
    if (shown < static_cast<::DWORD>(units)) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  return true;
}

} // namespace

void StartPlatform(int, char **) { processRule = CodePageRule(); }

const char *GetCommandLineA() { return ::GetCommandLineA(); }

HANDLE GetStdHandle(DWORD which) { return ::GetStdHandle(which); }

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *overlapped) {
  Output &output = OutputOf(file);
  if (overlapped == nullptr && output.console) {
    *written = 0;
    if (!WriteConsoleText(output, static_cast<const char *>(buffer), count))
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

namespace {

// The full path of name in the current directory, in the "\\?\" form that the system takes as it
// is: no trailing dot or blank dropped, no device name read into it. False, with the reason set,
// where that cannot be built: a name that is empty, names the directory itself or its parent, or
// holds a separator or a stream's colon would reach another entry than the one named. The path
// stays within MAX_PATH, as the system's own parsing has it.
bool ExactPath(const char *name, wchar_t *path, size_t size) {
  if (*name == '\0') {
    ::SetLastError(kErrorEmptyName);
    return false;
  }
  wchar_t wide[MAX_PATH];
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0) {
    if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      ::SetLastError(kErrorNameTooLong);
    return false;
  }
  if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0 ||
      std::wcspbrk(wide, L"\\/:") != nullptr) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  wchar_t directory[MAX_PATH];
  ::DWORD length = ::GetCurrentDirectoryW(MAX_PATH, directory);
  if (length == 0)
    return false;
  // A longer directory does not fit: the length is then the room it needs.
  if (length >= MAX_PATH) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  size_t nameLength = std::wcslen(wide);
  bool separated = directory[length - 1] == L'\\';
  if (length + (separated ? 0 : 1) + nameLength >= MAX_PATH) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  // A share's path goes in as \\?\UNC\server\share; one already in a device form keeps it. The
  // current directory is a full path that the system has already put in its own form.
  const wchar_t *prefix = L"\\\\?\\";
  const wchar_t *rest = directory;
  if (std::wcsncmp(directory, L"\\\\?\\", 4) == 0 || std::wcsncmp(directory, L"\\\\.\\", 4) == 0) {
    rest = directory + 4;
  } else if (std::wcsncmp(directory, L"\\\\", 2) == 0) {
    prefix = L"\\\\?\\UNC\\";
    rest = directory + 2;
  }
  size_t prefixLength = std::wcslen(prefix);
  size_t restLength = std::wcslen(rest);
  if (prefixLength + restLength + 1 + nameLength + 1 > size) {
    ::SetLastError(kErrorNameTooLong);
    return false;
  }
  size_t used = 0;
  auto put = [&](const wchar_t *units, size_t count) {
    for (size_t i = 0; i < count; ++i)
      path[used++] = units[i];
  };
  put(prefix, prefixLength);
  put(rest, restLength);
  if (!separated)
    put(L"\\", 1);
  put(wide, nameLength);
  path[used] = L'\0';
  return true;
}

// Room for "\\?\UNC\" and a path within MAX_PATH.
constexpr size_t kExactPathUnits = MAX_PATH + 8;

} // namespace

BOOL MoveFileA(const char *existingName, const char *newName) {
  wchar_t from[kExactPathUnits];
  wchar_t to[kExactPathUnits];
  if (!ExactPath(existingName, from, kExactPathUnits) || !ExactPath(newName, to, kExactPathUnits))
    return FALSE;
  // No flag: never replace, and never copy, as MoveFileA may: onto another volume or a device a
  // rename would become a copy.
  return ::MoveFileExW(from, to, 0);
}

HANDLE FindFirstFileA(const char *mask, WIN32_FIND_DATAA *found) {
  skippedNames = 0;
  size_t maskLength = std::strlen(mask);
  size_t directoryLength = DirectoryPartLength(mask, maskLength);
  SearchMask read;
  if (mask[directoryLength] == '\0' || !ReadMask(mask + directoryLength, read)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return InvalidHandleValue();
  }
  // The directory part, then "*".
  wchar_t everything[MAX_PATH + 2];
  int units = 0;
  if (directoryLength > 0) {
    units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, mask,
                                  static_cast<int>(directoryLength), everything, MAX_PATH);
    if (units == 0) {
      ::SetLastError(ERROR_PATH_NOT_FOUND);
      return InvalidHandleValue();
    }
  }
  everything[units] = L'*';
  everything[units + 1] = L'\0';
  auto *search = static_cast<Search *>(std::calloc(1, sizeof(Search)));
  if (search == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return InvalidHandleValue();
  }
  bool complete = CollectMatches(everything, read, *search);
  if (!complete || search->count == 0) {
    ::DWORD code = complete ? ERROR_FILE_NOT_FOUND : ::GetLastError();
    FreeSearch(search);
    ::SetLastError(code);
    return InvalidHandleValue();
  }
  std::qsort(search->names, search->count, sizeof *search->names, CompareFound);
  StoreName(search->names[0].ansi, found);
  search->next = 1;
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA *found) {
  auto *search = static_cast<Search *>(handle);
  if (search->next >= search->count) {
    ::SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  StoreName(search->names[search->next++].ansi, found);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  FreeSearch(static_cast<Search *>(handle));
  return TRUE;
}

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

// A rename is one call here: it renames or changes nothing.
void GetMoveLeftovers(MoveLeftovers &left) {
  left.file.count = 0;
  left.other.count = 0;
  left.otherFoundUnder[0] = '\0';
}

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

DWORD GetFileAttributesA(const char *name) {
  wchar_t path[kExactPathUnits];
  if (!ExactPath(name, path, kExactPathUnits))
    return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(path);
}

bool NoSuchEntry(DWORD code) { return code == ERROR_FILE_NOT_FOUND; }

void AskDirectory(const char *, DirectoryAnswers &answers) { answers = {true, 0, 0, 0}; }

// Ordinal and case-insensitive, as the file system compares names; both are converted as MoveFileA
// converts them.
bool SameEntryName(const DirectoryAnswers &, const char *a, const char *b) {
  wchar_t wideA[MAX_PATH + 1];
  wchar_t wideB[MAX_PATH + 1];
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, a, -1, wideA, MAX_PATH + 1) == 0 ||
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, b, -1, wideB, MAX_PATH + 1) == 0)
    return std::strcmp(a, b) == 0;
  return ::CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

bool DirectoryIgnoresCase(const char *) { return true; }

DWORD GetTickCount() { return ::GetTickCount(); }

void GetCharRule(CharRule &rule) { rule = processRule; }

// Well past the longest command line that the run reads (kStrBound bytes): a longer one is let
// through here, to be refused for its length.
constexpr size_t kExactLineBytes = 1024;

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
  char exact[kExactLineBytes];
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
  char line[kErrorLineBytes];
  if (count > sizeof line - 2)
    count = sizeof line - 2;
  std::memcpy(line, text, count);
  line[count] = '\r';
  line[count + 1] = '\n';
  DWORD written = 0;
  WriteFile(err, line, static_cast<DWORD>(count + 2), &written, nullptr);
}

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  // The program's own codes, which the system has no text for.
  struct OwnText {
    DWORD code;
    const char *text;
  };
  static const OwnText kOwnTexts[] = {
      {kErrorEmptyName, "the new name is empty"},
      {kErrorReservedName, "the new name is a device name"},
  };
  for (const OwnText &own : kOwnTexts) {
    if (own.code == code) {
      CopyBounded(own.text, text, size);
      return;
    }
  }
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

size_t StoredNameLength(const char *name, size_t count) {
  // Whole characters, so that only a dot or a blank of its own goes, never the byte of another.
  size_t stored = 0;
  for (size_t i = 0; i < count;) {
    size_t length = CharLength(ProcessCharRule(), name + i, count - i);
    i += length;
    if (length > 1 || (name[i - 1] != '.' && name[i - 1] != ' '))
      stored = i;
  }
  return stored;
}

bool IsReservedDeviceName(const char *name, size_t count) {
  // The system reads the part before the first dot, without its trailing blanks, as a device name
  // when it is one of the DOS devices in any case: "nul", "NUL.txt" and "Nul .tar.gz" alike.
  wchar_t wide[MAX_PATH];
  int units = count == 0 ? 0
                         : ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name,
                                                 static_cast<int>(count), wide, MAX_PATH);
  int base = 0;
  while (base < units && wide[base] != L'.')
    ++base;
  while (base > 0 && wide[base - 1] == L' ')
    --base;
  if (base < 3 || base > 7)
    return false;
  wchar_t upper[8];
  for (int i = 0; i < base; ++i)
    upper[i] = wide[i] >= L'a' && wide[i] <= L'z' ? static_cast<wchar_t>(wide[i] - L'a' + L'A')
                                                  : wide[i];
  upper[base] = L'\0';
  static const wchar_t *const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t *device : kDevices) {
    if (std::wcscmp(upper, device) == 0)
      return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, the digit also as a superscript one, two or three.
  wchar_t digit = upper[3];
  bool port =
      base == 4 && (std::wcsncmp(upper, L"COM", 3) == 0 || std::wcsncmp(upper, L"LPT", 3) == 0);
  return port && ((digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                  digit == L'\u00B3');
}

} // namespace platform
