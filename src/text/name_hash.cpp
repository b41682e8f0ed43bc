#include "text/name_hash.h"

#include <cstring>

namespace {

// ASCII letters of eight bytes at once to small ones: a byte from 'A' to 'Z' gains 0x20.
uint64_t FoldAsciiLetters(uint64_t word) {
  const uint64_t ones = 0x0101010101010101u;
  const uint64_t highs = 0x8080808080808080u;
  uint64_t low = word & ~highs; // no sum below carries into the next byte
  uint64_t fromA = low + (0x80 - 'A') * ones;
  uint64_t pastZ = low + (0x80 - 'Z' - 1) * ones;
  return word | ((fromA & ~pastZ & ~word & highs) >> 2);
}

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
  return hash ^ (hash >> 32);
}

} // namespace

// Eight bytes a step, the last eight bytes of a name taken whole even where they overlap the step
// before: a directory of many names pays for this once for each, the plan check once for each name
// it plays.
uint32_t HashFoldingAsciiLetters(const char *bytes, size_t count) {
  uint64_t hash = 0x9E3779B97F4A7C15u ^ count;
  uint64_t word = 0;
  if (count >= 8) {
    const char *last = bytes + count - 8;
    for (; bytes < last; bytes += 8) {
      std::memcpy(&word, bytes, 8);
      hash = Mix(hash, FoldAsciiLetters(word));
    }
    std::memcpy(&word, last, 8);
  } else {
    for (size_t k = 0; k < count; ++k)
      word |= uint64_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  }
  if (count > 0)
    hash = Mix(hash, FoldAsciiLetters(word));
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

uint32_t HashFoldingAllLetters(const char *bytes, size_t count) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80)
      continue;
    if (static_cast<unsigned>(c - 'A') < 26u)
      c = static_cast<unsigned char>(c + ('a' - 'A'));
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}
