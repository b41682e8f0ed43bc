// Linux only: the names a search found, collected as the directory is read, sorted once into byte
// order, then handed out one by one until FindClose frees them.
#pragma once

#include "platform/search_listing.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// While the directory is read, the block that holds the names moves as it grows, so a slot holds
// its name's offset there; once it is read, every slot holds its name. Its first eight bytes, as
// one big-endian number, order most names without a look at their text.
struct FoundNameSlot {
  union {
    size_t offset;
    const char *name;
  };
  uint64_t head;
};

// Zero-initialised it is an empty list that keeps every name. One block for all names rather
// than one each: a name costs a copy, not an allocation and a release.
struct FoundNames {
  FoundNameSlot *slots;
  char *text; // every name with its NUL, one after another
  size_t count;
  size_t next; // the next name handed out
  size_t slotRoom;
  size_t textRoom;
  size_t textUsed;
  // Nonzero: only the bound first names in byte order are kept, "." and ".." besides. Up to
  // twice as many are held; then the bound first stay, the greatest of them last.
  size_t bound;
  bool selected; // a selection has been made: slots[bound - 1] is the greatest name kept
  char *spare;   // where a selection copies the names it keeps
  size_t spareRoom;
  bool dot, dotDot;
  const SearchRequest *request;
  NamesNotKept *notKept; // the search's listing's
};

// An empty list that keeps what request asks, and counts what it does not keep into notKept;
// both are read until SortFoundNames.
void StartFoundNames(FoundNames &list, const SearchRequest &request, NamesNotKept &notKept);
// Takes a name the search found; false when memory ran out (the list then holds what it had).
// Under a bound, a name that comes after every kept one is only counted, never copied.
bool AddFoundName(FoundNames &list, const char *name, size_t length);
// Puts the names in byte order, "." and ".." among them; once, after the last AddFoundName. False
// when memory ran out.
bool SortFoundNames(FoundNames &list);
// The next name in order, or nullptr after the last.
const char *NextFoundName(FoundNames &list);
// Frees what the list holds and leaves it empty.
void FreeFoundNames(FoundNames &list);

} // namespace platform
