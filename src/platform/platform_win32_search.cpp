// Windows only: the search. The seam's FindFirstFileA takes the mask, and what Windows' own search
// would match and yield is not what the program promises: it also matches short names ("*.htm"
// finds "page.html" by PAGE~1.HTM) and yields names in the volume's own order. So this back end
// reads every entry of the directory and matches, filters and sorts the long names itself, by the
// matcher and the order in src/text; every name it yields is handed back to the system as it is.
// The short names it reads go into the record of names seen only: a new name equal to one is
// taken as surely as a long one.
#include "platform/platform.h"
#include "platform/platform_win32.h"
#include "platform/win32_conversions.h"
#include "platform/search_listing.h"
#include "platform/search_record.h"
#include "platform/search_request.h"
#include "platform/seen_names.h"
#include "platform/win32_ntdll.h"
#include "text/ntfs_order.h"
#include "text/windows_mask.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace platform {

QueryDirectoryCall QueryDirectory = NtQueryDirectoryFile;

namespace {

// The ANSI form of a found name, or false when the code page cannot carry it exactly: a best-fit
// or default character would make it name something else.
bool ToAnsi(const wchar_t *wide, int units, char *ansi, int size) {
  UINT codePage = ::GetACP();
  BOOL usedDefault = FALSE;
  bool utf8 = codePage == CP_UTF8;
  int n = units == 0 ? 0
                     : ConvertToNarrow(
                           codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide,
                           units, ansi, size - 1, nullptr, utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault)
    return false;
  ansi[n] = '\0';
  return true;
}

// Upper case as NTFS compares names: one UTF-16 unit for one, with no locale's rules. A
// surrogate is no letter by itself and stays as it is, so that a letter above U+FFFF keeps its
// case (U+10428 stays apart from U+10400), as mapping the whole pair would not; a unit that
// would map to more or fewer stays as it is too.
void ToUpperRun(const wchar_t *name, int units, wchar_t *upper) {
  if (units == 0 || ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name, units, upper,
                                    units, nullptr, nullptr, 0) == units)
    return;
  for (int i = 0; i < units; ++i) {
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name + i, 1, upper + i, 1,
                        nullptr, nullptr, 0) != 1)
      upper[i] = name[i];
  }
}

bool IsSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

void ToUpper(const wchar_t *name, int units, wchar_t *upper) {
  int run = 0;
  for (int i = 0; i < units; ++i) {
    if (!IsSurrogate(name[i]))
      continue;
    ToUpperRun(name + run, i - run, upper + run);
    upper[i] = name[i];
    run = i + 1;
  }
  ToUpperRun(name + run, units - run, upper + run);
}

// Room for a name in UTF-8 or in any code page: at most three bytes per UTF-16 unit.
constexpr size_t kNameBytes = 3 * MAX_PATH + 1;

// The UTF-8 form of units, for the matcher and the order: every name has one, an unpaired
// surrogate becoming U+FFFD.
size_t ToUtf8(const wchar_t *units, int count, char *utf8) {
  if (count == 0)
    return 0;
  int n = ConvertToNarrow(CP_UTF8, 0, units, count, utf8, static_cast<int>(kNameBytes), nullptr,
                          nullptr);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The mask, read as the names are: upper-cased, in UTF-8, so that '?' is one character in any
// code page, and translated as the system's own search translates it.
struct SearchMask {
  char text[kNameBytes];
  size_t length;
};

// A text of the process code page, upper-cased as the system compares names, in UTF-8; false
// where the code page cannot read it.
bool UpperInUtf8(const char *text, char (&utf8)[kNameBytes], size_t &length) {
  wchar_t wide[MAX_PATH + 1];
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide, MAX_PATH + 1);
  if (units == 0)
    return false;
  --units; // the NUL
  wchar_t upper[MAX_PATH + 1];
  ToUpper(wide, units, upper);
  length = ToUtf8(upper, units, utf8);
  return true;
}

bool ReadMask(const char *mask, bool verbatim, SearchMask &read) {
  char utf8[kNameBytes];
  size_t length = 0;
  if (!UpperInUtf8(mask, utf8, length))
    return false;
  read.length = TranslateWindowsMask(utf8, length, verbatim, read.text);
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
  size_t capacity;
  // Nonzero: only the bound first names in order are kept, "." and ".." besides, which are held
  // apart until the end. Up to twice as many are held; then the bound first stay, the greatest of
  // them last, and a later name after it is only counted.
  size_t bound;
  bool selected;
  FoundName dots[2];
  size_t dotCount;
  // What the search was asked, and the listing it writes into, while it reads the directory.
  const SearchRequest *request;
  SearchListing *listing;
};

void FreeSearch(Search *search) {
  for (size_t i = 0; i < search->count; ++i)
    std::free(search->names[i].upper);
  for (size_t i = 0; i < search->dotCount; ++i)
    std::free(search->dots[i].upper);
  std::free(search->names);
  std::free(search);
}

int Compare(const FoundName &x, const FoundName &y) {
  int order = CompareInUtf16Order(x.upper, x.upperLength, y.upper, y.upperLength);
  return order != 0 ? order : CompareInUtf16Order(x.utf8, x.utf8Length, y.utf8, y.utf8Length);
}

int CompareFound(const void *a, const void *b) {
  return Compare(*static_cast<const FoundName *>(a), *static_cast<const FoundName *>(b));
}

// Keeps the bound first names held and frees the others, as the Linux search does: a heap would
// take every name of a directory listed in descending order down its whole depth.
void KeepBound(Search &search) {
  if (search.count <= search.bound)
    return;
  std::nth_element(search.names, search.names + search.bound - 1, search.names + search.count,
                   [](const FoundName &a, const FoundName &b) { return Compare(a, b) < 0; });
  for (size_t i = search.bound; i < search.count; ++i) {
    NoteNameNotKept(search.listing->notKept, search.names[i].ansi,
                    std::strlen(search.names[i].ansi));
    std::free(search.names[i].upper);
  }
  search.count = search.bound;
  search.selected = true;
}

bool IsDotName(const char *upper, size_t length) {
  return length > 0 && upper[0] == '.' && (length == 1 || (length == 2 && upper[1] == '.'));
}

// The short name of an entry, upper-cased as the volume compares it; false where it has none.
bool UpperShortName(const NtFileBothDirectoryInformation &entry, wchar_t *upper, int &units) {
  units = static_cast<int>(static_cast<unsigned char>(entry.ShortNameLength) / sizeof(wchar_t));
  if (units == 0 || units > 12)
    return false;
  ToUpper(entry.ShortName, units, upper);
  return true;
}

// A new name equal to an entry's short name is taken as surely as one equal to its long name.
void NoteShortName(const NtFileBothDirectoryInformation &entry, SearchListing &listing) {
  wchar_t upperUnits[12];
  int units = 0;
  if (!UpperShortName(entry, upperUnits, units))
    return;
  char upper[kNameBytes];
  size_t length = ToUtf8(upperUnits, units, upper);
  NoteSeenName(listing.seen, upper, length);
  NoteSeenName(listing.shortNames, upper, length);
}

// Keeps name when it matches; false only when there is no memory to keep it.
bool KeepIfMatching(const SearchMask &mask, const wchar_t *name, int units, Search &search) {
  wchar_t upperUnits[MAX_PATH];
  ToUpper(name, units, upperUnits);
  char upper[kNameBytes];
  size_t upperLength = ToUtf8(upperUnits, units, upper);
  NoteSeenName(search.listing->seen, upper, upperLength);
  if (!WindowsMaskMatches(mask.text, mask.length, upper, upperLength))
    return true;
  char ansi[kNameBytes];
  if (!ToAnsi(name, units, ansi, sizeof ansi)) {
    ++search.listing->skipped;
    return true;
  }
  size_t ansiLength = std::strlen(ansi);
  bool dot = IsDotName(upper, upperLength) && search.dotCount < 2;
  if (!dot && !Qualifies(*search.request, ansi, ansiLength))
    return true;
  char utf8[kNameBytes];
  size_t utf8Length = ToUtf8(name, units, utf8);
  // After a selection the greatest kept name is the last; a name after it can never be kept.
  if (!dot && search.selected &&
      Compare(search.names[search.bound - 1], FoundName{upper, upperLength, utf8, utf8Length,
                                                        nullptr}) < 0) {
    NoteNameNotKept(search.listing->notKept, ansi, ansiLength);
    return true;
  }
  if (!dot && search.count == search.capacity) {
    size_t grown = search.capacity == 0 ? 64 : search.capacity * 2;
    void *names = std::realloc(search.names, grown * sizeof *search.names);
    if (names == nullptr)
      return false;
    search.names = static_cast<FoundName *>(names);
    search.capacity = grown;
  }
  char *block = static_cast<char *>(std::malloc(upperLength + utf8Length + ansiLength + 1));
  if (block == nullptr)
    return false;
  std::memcpy(block, upper, upperLength);
  std::memcpy(block + upperLength, utf8, utf8Length);
  std::memcpy(block + upperLength + utf8Length, ansi, ansiLength + 1);
  FoundName found = {block, upperLength, block + upperLength, utf8Length,
                     block + upperLength + utf8Length};
  if (dot) {
    search.dots[search.dotCount++] = found;
    return true;
  }
  search.names[search.count++] = found;
  if (search.bound != 0 && search.count == 2 * search.bound)
    KeepBound(search);
  return true;
}

// The names "." and ".." among the others, once the last entry is read.
bool AddDots(Search &search) {
  if (search.dotCount == 0)
    return true;
  void *names = std::realloc(search.names, (search.count + search.dotCount) * sizeof *search.names);
  if (names == nullptr)
    return false;
  search.names = static_cast<FoundName *>(names);
  for (size_t i = 0; i < search.dotCount; ++i)
    search.names[search.count++] = search.dots[i];
  search.dotCount = 0;
  return true;
}

// Entries start on 8-byte boundaries.
LONGLONG listing[8192];

// Reads the next batch of the directory's entries into listing: the bytes it holds, 0 at the end
// of the directory, or -1 with the reason set. A call that succeeds and returns nothing ends the
// listing too: the buffer then still holds the batch before.
long ReadListing(::HANDLE directory, bool restart) {
  NtIoStatusBlock io = {};
  NtStatus status =
      QueryDirectory(directory, nullptr, nullptr, nullptr, &io, listing, sizeof listing,
                     kFileBothDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
  // A directory with no entries at all (a FAT volume's root) answers the first call so.
  if (status == kStatusNoMoreFiles || (restart && status == kStatusNoSuchFile))
    return 0;
  if (!NtSucceeded(status)) {
    ::SetLastError(RtlNtStatusToDosError(status));
    return -1;
  }
  return io.Information > sizeof listing ? 0 : static_cast<long>(io.Information);
}

// The entry at offset of a batch of length bytes, or nullptr past its last whole entry.
const NtFileBothDirectoryInformation *EntryAt(size_t offset, size_t length) {
  constexpr size_t head = offsetof(NtFileBothDirectoryInformation, FileName);
  if (offset + head > length)
    return nullptr;
  const auto *entry = reinterpret_cast<const NtFileBothDirectoryInformation *>(
      reinterpret_cast<const unsigned char *>(listing) + offset);
  return offset + head + entry->FileNameLength > length ? nullptr : entry;
}

// Reads every entry of the directory, "." and ".." too; false, with the reason set, when it
// could not be read to its end, so that a search never yields a partial list.
bool CollectMatches(::HANDLE directory, const SearchMask &mask, Search &search) {
  for (bool restart = true;; restart = false) {
    long length = ReadListing(directory, restart);
    if (length <= 0)
      return length == 0;
    for (size_t offset = 0;;) {
      const NtFileBothDirectoryInformation *entry = EntryAt(offset, static_cast<size_t>(length));
      if (entry == nullptr)
        break;
      int units = static_cast<int>(entry->FileNameLength / sizeof(wchar_t));
      NoteShortName(*entry, *search.listing);
      // No file system holds a longer name; one that did could not be carried exactly.
      if (units >= MAX_PATH) {
        ++search.listing->skipped;
      } else if (!KeepIfMatching(mask, entry->FileName, units, search)) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      if (entry->NextEntryOffset == 0)
        break;
      offset += entry->NextEntryOffset;
    }
  }
}

} // namespace

bool MaskTakesName(const char *mask, const char *name) {
  SearchMask read;
  if (mask[0] == '\0' || !ReadMask(mask, RunDirectoryIsVerbatim(), read))
    return false;
  char upper[kNameBytes];
  size_t upperLength = 0;
  return UpperInUtf8(name, upper, upperLength) &&
         WindowsMaskMatches(read.text, read.length, upper, upperLength);
}

HANDLE FindFirstListed(const char *mask, const SearchRequest &request, SearchListing &listing,
                       WIN32_FIND_DATAA *found) {
  ReleaseListing(listing);
  size_t maskLength = std::strlen(mask);
  size_t directoryLength = DirectoryPartLength(mask, maskLength);
  bool verbatim = directoryLength > 0 ? std::strncmp(mask, "\\\\?\\", 4) == 0
                                      : RunDirectoryIsVerbatim();
  SearchMask read;
  if (mask[directoryLength] == '\0' || !ReadMask(mask + directoryLength, verbatim, read)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return InvalidHandleValue();
  }
  // A mask with a directory part of its own is searched there; any other in the run's directory,
  // through the handle that every rename goes through too.
  ::HANDLE directory =
      directoryLength > 0 ? OpenDirectory(mask, directoryLength) : RunDirectory();
  if (directory == INVALID_HANDLE_VALUE)
    return InvalidHandleValue();
  auto *search = static_cast<Search *>(std::calloc(1, sizeof(Search)));
  if (search != nullptr) {
    search->bound = request.keepFirst;
    search->request = &request;
    search->listing = &listing;
  }
  StartSeenNames(listing.seen, SeenFolding::kAllLetters);
  StartSeenNames(listing.shortNames, SeenFolding::kAllLetters);
  bool complete = search != nullptr && CollectMatches(directory, read, *search);
  if (complete && search->bound != 0)
    KeepBound(*search);
  if (complete && !AddDots(*search)) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    complete = false;
  }
  if (complete) {
    SealSeenNames(listing.seen);
    SealSeenNames(listing.shortNames);
  }
  ::DWORD code = complete ? ERROR_FILE_NOT_FOUND
                          : search == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ::GetLastError();
  if (directoryLength > 0)
    ::CloseHandle(directory);
  if (!complete || search->count == 0) {
    if (search != nullptr)
      FreeSearch(search);
    ::SetLastError(code);
    return InvalidHandleValue();
  }
  search->request = nullptr;
  search->listing = nullptr;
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

namespace {

// The long name of the entry whose short name, upper-cased, is upper, read from the directory now.
bool FindShortNameHolder(const wchar_t *upper, int units, char *longName) {
  ::HANDLE directory = RunDirectory();
  if (directory == INVALID_HANDLE_VALUE)
    return false;
  for (bool restart = true;; restart = false) {
    long length = ReadListing(directory, restart);
    if (length <= 0)
      return false;
    for (size_t offset = 0;;) {
      const NtFileBothDirectoryInformation *entry = EntryAt(offset, static_cast<size_t>(length));
      if (entry == nullptr)
        break;
      wchar_t shortUpper[12];
      int shortUnits = 0;
      if (UpperShortName(*entry, shortUpper, shortUnits) && shortUnits == units &&
          std::wmemcmp(shortUpper, upper, static_cast<size_t>(units)) == 0) {
        int longUnits = static_cast<int>(entry->FileNameLength / sizeof(wchar_t));
        return longUnits < MAX_PATH &&
               ToAnsi(entry->FileName, longUnits, longName, static_cast<int>(kFindNameBytes));
      }
      if (entry->NextEntryOffset == 0)
        break;
      offset += entry->NextEntryOffset;
    }
  }
}

} // namespace

// Read again, rather than kept from the search: most directories never meet the question, and a
// record of every short name beside its long name would cost a large directory megabytes. The
// question changes no error code that a caller may still read.
bool ShortNameHolder(const SearchListing &listing, const char *name, size_t count,
                     char *longName) {
  if (count == 0 ||
      !MayHaveSeen(listing.shortNames, SeenNameHash(listing.shortNames, name, count)))
    return false;
  ::DWORD code = ::GetLastError();
  wchar_t wide[12];
  int units = ConvertToWide(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(count), wide, 12);
  bool found = false;
  if (units > 0) {
    wchar_t upper[12];
    ToUpper(wide, units, upper);
    found = FindShortNameHolder(upper, units, longName);
  }
  ::SetLastError(code);
  return found;
}

} // namespace platform
