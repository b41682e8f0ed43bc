/*
 * Answers from a listing its caller owns: which names qualify, what the names left out have in
 * common, and whether a name may have been in the directory. Plain FindFirstFileA runs the same
 * search with an empty request and a listing it then throws away.
 */
#include "platform/search_listing.h"

#include "platform/platform.h"
#include "platform/search_request.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool Qualifies(const SearchRequest &request, const char *name, size_t length) {
  return request.qualifying == nullptr || CutTextsQualifyFound(*request.qualifying, name, length);
}

void NoteNameNotKept(NamesNotKept &notKept, const char *name, size_t length) {
  if (notKept.count++ == 0) {
    notKept.prefixLength = std::min(length, kNotKeptPrefixBytes);
    std::memcpy(notKept.prefix, name, notKept.prefixLength);
    notKept.shortest = length;
    return;
  }
  size_t same = 0;
  while (same < notKept.prefixLength && same < length && name[same] == notKept.prefix[same])
    ++same;
  // The prefix can only shrink: after "abcd", the name "abx" leaves prefixLength 2 and shortest 3.
  notKept.prefixLength = same;
  notKept.shortest = std::min(notKept.shortest, length);
}

void ReleaseListing(SearchListing &listing) {
  ReleaseSeenNames(listing.seen);
  ReleaseSeenNames(listing.shortNames);
  listing = SearchListing{};
}

// Win32's own call keeps every name the mask takes, and asks for nothing beside them.
HANDLE FindFirstFileA(const char *mask, WIN32_FIND_DATAA *found) {
  SearchListing listing = {};
  HANDLE search = FindFirstListed(mask, SearchRequest{0, nullptr}, listing, found);
  ReleaseListing(listing);
  return search;
}

bool SearchMayHaveSeen(const SearchListing &listing, const char *name, size_t count) {
  // The hash must fold letters as this record does; an unsealed record answers true.
  return MayHaveSeen(listing.seen, SeenNameHash(listing.seen, name, count));
}

} // namespace platform
