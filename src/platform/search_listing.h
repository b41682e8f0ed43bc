// The search as the program asks for it: FindFirstFileA with what the run wants kept, handing back
// beside the names one listing that the caller owns: the counts of what the search did not
// keep or could not carry, and the record of every name it read. The plan check, the look before
// a rename and the undo read the listing they are given, never a search's state left behind.
#pragma once

#include "platform/platform.h"
#include "platform/seen_names.h"
#include "text/cut_texts.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// What the search keeps; zero keeps every name, as FindFirstFileA does.
struct SearchRequest {
  // Nonzero: only the first keepFirst names in its order are kept, "." and ".." besides, and the
  // others counted: a run in which every name qualifies plans only so many and counts the rest,
  // which then cost no copy.
  uint32_t keepFirst;
  // Only the names these cuts qualify (text/cut_texts.h), the others passed over uncounted, as a
  // run with no leading cut passes them; nullptr for every name. Read, not copied, while the
  // search reads the directory.
  const CutTexts *qualifying;
};

// The names the search found and did not keep, and what they share.
constexpr size_t kNotKeptPrefixBytes = 255;
struct NamesNotKept {
  uint32_t count;
  size_t prefixLength;             // the longest prefix of them all, at most 255 bytes
  char prefix[kNotKeptPrefixBytes];
  size_t shortest;                 // the length of the shortest of them; 0 when every name was kept
};

// Zero: the listing of no search, which knows no name and so may have seen every one.
struct SearchListing {
  NamesNotKept notKept;
  // Names passed over because the program could not carry them exactly (Windows: a name the
  // ANSI code page cannot hold), counted also when that left the search with nothing to offer.
  uint32_t skipped;
  // Every entry the directory held, matched by the mask or not, "." and ".." too, when the search
  // read it to its end; else a record that knows no name.
  SeenNames seen;
  // Windows: the short names (8.3) among them, for ShortNameHolder.
  SeenNames shortNames;
};

// FindFirstFileA under request, the listing written as the directory is read: whatever an earlier
// search left in it is released first, and it tells what this one read whether or not it then
// found a name to yield. The handle goes on as FindFirstFileA's, with FindNextFileA and FindClose.
HANDLE FindFirstListed(const char *mask, const SearchRequest &request, SearchListing &listing,
                       WIN32_FIND_DATAA *found);
// Frees what listing holds and leaves the listing of no search.
void ReleaseListing(SearchListing &listing);

// Whether the directory that listing's search read held an entry named name then: false is
// certain; true may be a name alike to it in the record, or one equal but for case (on Linux of
// ASCII letters, on Windows of any), and a lookup tells.
bool SearchMayHaveSeen(const SearchListing &listing, const char *name, size_t count);

// Windows keeps a short name (8.3) beside the long one of many entries, where the volume makes
// them (NTFS on the system drive, by default), and a name equal to it is taken. Whether name is
// the short name of an entry of the directory that listing's search read, as the directory now
// holds it: true with that entry's long name in longName (kFindNameBytes), where the code page
// carries it. Never on Linux.
bool ShortNameHolder(const SearchListing &listing, const char *name, size_t count,
                     char *longName);

// Whether a search of the name part mask (no directory part) would take name, by the same rules
// as FindFirstFileA: a name that a second run of the same mask would meet again.
bool MaskTakesName(const char *mask, const char *name);

} // namespace platform
