// Linux only: the search. The seam's FindFirstFileA takes the mask, so the search here matches,
// filters and sorts the names itself, by the program's own matcher and byte order, and passes
// over the fallback's private names.
#include "platform/linux_fallback.h"
#include "platform/linux_found_names.h"
#include "platform/platform.h"
#include "platform/platform_linux.h"
#include "platform/search_record.h"
#include "platform/search_listing.h"
#include "platform/seen_names.h"
#include "text/match.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// A search is its names: the matching ones, sorted, which FindClose frees.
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

// Reads every entry of dir that matches pattern, each name into seen. False when the directory
// could not be read to its end, so that a search never yields a partial list.
bool CollectMatches(int dir, const char *pattern, FoundNames &names, SeenNames &seen) {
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
      NoteSeenName(seen, entry->d_name, length);
      if (!MaskMatches(mask, entry->d_name, length))
        continue;
      // A further name of a file that another run is renaming, or one a killed run left:
      // renaming it would give that file a second ordinary name. Asked after the mask, which
      // turns most names away for less.
      if (IsPrivateName(entry->d_name))
        continue;
      complete = AddFoundName(names, entry->d_name, length);
      if (!complete)
        errno = ENOMEM;
    }
  }
  int failed = errno;
  std::free(buffer);
  errno = failed;
  return complete;
}

// The names that request keeps, sorted, or nullptr with errno set.
FoundNames *ReadMatches(int dir, const char *pattern, const SearchRequest &request,
                        SearchListing &listing) {
  auto *names = static_cast<FoundNames *>(std::malloc(sizeof(FoundNames)));
  if (names == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  StartFoundNames(*names, request, listing.notKept);
  bool read = CollectMatches(dir, pattern, *names, listing.seen);
  if (read && SortFoundNames(*names))
    return names;
  int failed = read ? ENOMEM : errno;
  FreeSearch(names);
  errno = failed;
  return nullptr;
}

} // namespace

HANDLE FindFirstListed(const char *mask, const SearchRequest &request, SearchListing &listing,
                       WIN32_FIND_DATAA *found) {
  ReleaseListing(listing);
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
  StartSeenNames(listing.seen, SeenFolding::kAsciiLetters);
  FoundNames *search = ReadMatches(dir, pattern, request, listing);
  if (search != nullptr)
    SealSeenNames(listing.seen);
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
  FreeSearch(static_cast<FoundNames *>(handle));
  return 1;
}

bool SearchFoundNothing(DWORD code) { return code == ENOENT || code == ENOTDIR; }

} // namespace platform
