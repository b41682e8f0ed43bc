// For both back ends: a compact record of every name that a search read, so that the run can tell
// which names its directory held without looking each of them up. The record is a value its
// holder owns (in a search's listing); one that no search made knows no name, and so may have
// seen every one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// How the directory compares names, for a record that finds a name in every case it would take:
// all letters folded, as Windows does, or ASCII letters alone (Linux). The first is a zero
// record's, whose hash is then equal for two names that any directory takes for one.
enum class SeenFolding : uint8_t { kAllLetters, kAsciiLetters };

struct SeenNames {
  bool recording; // started, and memory has not run out
  bool sealed;    // the directory was read to its end and the record made: a name it lacks was not
                  // seen
  SeenFolding folding;
  uint32_t *hashes; // while the directory is read
  size_t count, room;
  uint64_t *bits; // once it is read: 1 << bitShift bits
  unsigned bitShift;
};

// Releases what seen holds and starts an empty record of a new search.
void StartSeenNames(SeenNames &seen, SeenFolding folding);
// Every entry the search reads, matched by the mask or not.
void NoteSeenName(SeenNames &seen, const char *name, size_t count);
// Once the directory is read to its end: the record is then compacted for the questions.
void SealSeenNames(SeenNames &seen);
// Frees what seen holds and leaves a record that knows no name.
void ReleaseSeenNames(SeenNames &seen);

// The hash by which seen knows a name: equal for two names that its folding takes for one, and so
// for any two that the directory searched takes for one entry, whether it ignores case or not. A
// caller that hashes names for tables of its own takes this one, and asks by it.
uint32_t SeenNameHash(const SeenNames &seen, const char *name, size_t count);
// Whether the search may have read an entry of that hash: false is certain; true may be a name
// alike to it in the record, and a lookup tells.
bool MayHaveSeen(const SeenNames &seen, uint32_t hash);

} // namespace platform
