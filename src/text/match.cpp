#include "text/match.h"

#include <cstring>

// Whole characters: '?' takes one, and a literal matches only the very same character, so that
// "*\xA9" finds "x\xA9" but not the "\xC3\xA9" of an e with acute. Iterative with one resumption
// point per '*': a later star supersedes an earlier one, so the cost stays within
// length(mask) * length(name) instead of growing exponentially.
bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength) {
  if (maskLength == 3 && std::memcmp(mask, "*.*", 3) == 0)
    return true;
  const char *maskEnd = mask + maskLength;
  const char *nameEnd = name + nameLength;
  auto charAt = [&rule](const char *at, const char *end) {
    return CharLength(rule, at, static_cast<size_t>(end - at));
  };
  const char *starMask = nullptr;
  const char *starName = nullptr;
  while (name != nameEnd) {
    size_t nameChar = charAt(name, nameEnd);
    if (mask != maskEnd && *mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (mask != maskEnd && *mask == '?') {
      ++mask;
      name += nameChar;
    } else if (mask != maskEnd && charAt(mask, maskEnd) == nameChar &&
               std::memcmp(mask, name, nameChar) == 0) {
      mask += nameChar;
      name += nameChar;
    } else if (starMask != nullptr) {
      mask = starMask;
      starName += charAt(starName, nameEnd);
      name = starName;
    } else {
      return false;
    }
  }
  while (mask != maskEnd && *mask == '*')
    ++mask;
  return mask == maskEnd;
}
