// A name is kept as a hash, two bits of it set in a table of about 16 bits a name: 1,000,000 names
// take 2 MB, and a name never seen is told apart with one chance in about 70 of having to be
// looked up. The hashes fold ASCII letters, so that a directory which ignores case finds its
// names in any case; where all letters fold, bytes beyond ASCII are left out of the hash, which
// then holds whatever the encoding or the case of such letters. The lookup that confirms a hit
// tells the rest.
#include "platform/seen_names.h"

#include "platform/platform.h"
#include "text/name_hash.h"

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

struct SeenNames {
  bool known;       // false: no record (none made, or no memory for it): every name may be there
  bool allLetters;  // bytes beyond ASCII do not count
  uint32_t *hashes; // while the directory is read
  size_t count, room;
  uint64_t *bits; // once it is read: 1 << bitShift bits
  unsigned bitShift;
};

// Every name, long and short; and the short names alone, for the question which entry a name is
// the short name of, which must read the directory again.
SeenNames seen = {};
SeenNames seenShort = {};

uint32_t FoldedHash(const char *name, size_t count) {
  return seen.allLetters ? HashFoldingAllLetters(name, count)
                         : HashFoldingAsciiLetters(name, count);
}

// The two bits of a hash, from its two halves mixed apart.
uint64_t BitOf(uint32_t hash, unsigned shift) { return hash >> (32 - shift); }
uint64_t SecondBitOf(uint32_t hash, unsigned shift) { return (hash * 0x9E3779B1u) >> (32 - shift); }

bool HasBit(const uint64_t *bits, uint64_t at) { return (bits[at >> 6] >> (at & 63)) & 1u; }
void SetBit(uint64_t *bits, uint64_t at) { bits[at >> 6] |= uint64_t{1} << (at & 63); }

void Drop(SeenNames &record) {
  std::free(record.hashes);
  std::free(record.bits);
  record = SeenNames{};
}

void Note(SeenNames &record, uint32_t hash) {
  if (!record.known)
    return;
  if (record.count == record.room) {
    size_t room = record.room == 0 ? 1024 : record.room * 2;
    void *grown = std::realloc(record.hashes, room * sizeof *record.hashes);
    if (grown == nullptr) {
      Drop(record);
      return;
    }
    record.hashes = static_cast<uint32_t *>(grown);
    record.room = room;
  }
  record.hashes[record.count++] = hash;
}

void Seal(SeenNames &record) {
  if (!record.known)
    return;
  unsigned shift = 10;
  while (shift < 31 && (size_t{1} << shift) < record.count * 16)
    ++shift;
  record.bits = static_cast<uint64_t *>(std::calloc((size_t{1} << shift) / 64, sizeof(uint64_t)));
  if (record.bits == nullptr) {
    Drop(record);
    return;
  }
  record.bitShift = shift;
  for (size_t i = 0; i < record.count; ++i) {
    SetBit(record.bits, BitOf(record.hashes[i], shift));
    SetBit(record.bits, SecondBitOf(record.hashes[i], shift));
  }
  std::free(record.hashes);
  record.hashes = nullptr;
}

bool MayHold(const SeenNames &record, uint32_t hash) {
  if (!record.known || record.bits == nullptr)
    return true;
  return HasBit(record.bits, BitOf(hash, record.bitShift)) &&
         HasBit(record.bits, SecondBitOf(hash, record.bitShift));
}

} // namespace

void ForgetSeenNames(SeenFolding folding) {
  Drop(seen);
  Drop(seenShort);
  seen.known = true;
  seen.allLetters = folding == SeenFolding::kAllLetters;
  seenShort.known = true;
  seenShort.allLetters = seen.allLetters;
}

void NoteSeenName(const char *name, size_t count) { Note(seen, FoldedHash(name, count)); }

void NoteSeenShortName(const char *name, size_t count) {
  uint32_t hash = FoldedHash(name, count);
  Note(seen, hash);
  Note(seenShort, hash);
}

void SealSeenNames() {
  Seal(seen);
  Seal(seenShort);
}

uint32_t SeenNameHash(const char *name, size_t count) { return FoldedHash(name, count); }

bool SearchMayHaveSeenHashed(uint32_t hash) { return MayHold(seen, hash); }

bool SearchMayHaveSeen(const char *name, size_t count) {
  return SearchMayHaveSeenHashed(FoldedHash(name, count));
}

bool SearchMayHaveSeenShortName(const char *name, size_t count) {
  return MayHold(seenShort, FoldedHash(name, count));
}

} // namespace platform
