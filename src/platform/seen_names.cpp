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

SeenNames seen = {};

uint32_t FoldedHash(const char *name, size_t count) {
  return seen.allLetters ? HashFoldingAllLetters(name, count)
                         : HashFoldingAsciiLetters(name, count);
}

// The two bits of a hash, from its two halves mixed apart.
uint64_t BitOf(uint32_t hash, unsigned shift) { return hash >> (32 - shift); }
uint64_t SecondBitOf(uint32_t hash, unsigned shift) { return (hash * 0x9E3779B1u) >> (32 - shift); }

bool HasBit(const uint64_t *bits, uint64_t at) { return (bits[at >> 6] >> (at & 63)) & 1u; }
void SetBit(uint64_t *bits, uint64_t at) { bits[at >> 6] |= uint64_t{1} << (at & 63); }

void Drop() {
  std::free(seen.hashes);
  std::free(seen.bits);
  seen = SeenNames{};
}

} // namespace

void ForgetSeenNames(SeenFolding folding) {
  Drop();
  seen.known = true;
  seen.allLetters = folding == SeenFolding::kAllLetters;
}

void NoteSeenName(const char *name, size_t count) {
  if (!seen.known)
    return;
  if (seen.count == seen.room) {
    size_t room = seen.room == 0 ? 1024 : seen.room * 2;
    void *grown = std::realloc(seen.hashes, room * sizeof *seen.hashes);
    if (grown == nullptr) {
      Drop();
      return;
    }
    seen.hashes = static_cast<uint32_t *>(grown);
    seen.room = room;
  }
  seen.hashes[seen.count++] = FoldedHash(name, count);
}

void SealSeenNames() {
  if (!seen.known)
    return;
  unsigned shift = 10;
  while (shift < 31 && (size_t{1} << shift) < seen.count * 16)
    ++shift;
  seen.bits = static_cast<uint64_t *>(std::calloc((size_t{1} << shift) / 64, sizeof(uint64_t)));
  if (seen.bits == nullptr) {
    Drop();
    return;
  }
  seen.bitShift = shift;
  for (size_t i = 0; i < seen.count; ++i) {
    SetBit(seen.bits, BitOf(seen.hashes[i], shift));
    SetBit(seen.bits, SecondBitOf(seen.hashes[i], shift));
  }
  std::free(seen.hashes);
  seen.hashes = nullptr;
}

uint32_t SeenNameHash(const char *name, size_t count) { return FoldedHash(name, count); }

bool SearchMayHaveSeenHashed(uint32_t hash) {
  if (!seen.known || seen.bits == nullptr)
    return true;
  return HasBit(seen.bits, BitOf(hash, seen.bitShift)) &&
         HasBit(seen.bits, SecondBitOf(hash, seen.bitShift));
}

bool SearchMayHaveSeen(const char *name, size_t count) {
  return SearchMayHaveSeenHashed(FoldedHash(name, count));
}

} // namespace platform
