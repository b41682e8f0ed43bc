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

// The two bits of a hash, from its two halves mixed apart.
uint64_t BitOf(uint32_t hash, unsigned shift) { return hash >> (32 - shift); }
uint64_t SecondBitOf(uint32_t hash, unsigned shift) { return (hash * 0x9E3779B1u) >> (32 - shift); }

bool HasBit(const uint64_t *bits, uint64_t at) { return (bits[at >> 6] >> (at & 63)) & 1u; }
void SetBit(uint64_t *bits, uint64_t at) { bits[at >> 6] |= uint64_t{1} << (at & 63); }

// A record that runs out of memory knows no name from then on.
void Drop(SeenNames &record) {
  SeenFolding folding = record.folding;
  ReleaseSeenNames(record);
  record.folding = folding;
}

} // namespace

void ReleaseSeenNames(SeenNames &record) {
  std::free(record.hashes);
  std::free(record.bits);
  record = SeenNames{};
}

void StartSeenNames(SeenNames &record, SeenFolding folding) {
  ReleaseSeenNames(record);
  record.folding = folding;
  record.recording = true;
}

void NoteSeenName(SeenNames &record, const char *name, size_t count) {
  if (!record.recording)
    return;
  uint32_t hash = SeenNameHash(record, name, count);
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

void SealSeenNames(SeenNames &record) {
  if (!record.recording)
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
  record.count = record.room = 0;
  record.recording = false;
  record.sealed = true;
}

uint32_t SeenNameHash(const SeenNames &record, const char *name, size_t count) {
  return record.folding == SeenFolding::kAllLetters ? HashFoldingAllLetters(name, count)
                                                    : HashFoldingAsciiLetters(name, count);
}

bool MayHaveSeen(const SeenNames &record, uint32_t hash) {
  if (!record.sealed)
    return true;
  return HasBit(record.bits, BitOf(hash, record.bitShift)) &&
         HasBit(record.bits, SecondBitOf(hash, record.bitShift));
}

} // namespace platform
