// The rewrite as a user reads it, written apart from the tool's code, for the tests that compare
// the tool with it (the property test, the fuzz targets; the mask's match is reference_glob.h). Characters come
// from the definitions: a UTF-8 sequence by its bit patterns and the code points it may encode,
// not by a table of bytes.
#pragma once

#include "cmdline/options.h"
#include "text/chars.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// The rules the tests run under; the double-byte one has the lead bytes of code page 932.
inline CharRule Rule(Encoding encoding) {
  CharRule rule = {};
  rule.encoding = encoding;
  if (encoding == Encoding::kDoubleByte) {
    for (int b = 0x81; b <= 0x9F; ++b)
      rule.leadByte[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b)
      rule.leadByte[b] = true;
  }
  return rule;
}

// Whether the k bytes at b begin some well-formed UTF-8 sequence (or are one): the pattern of
// the lead byte fixes the length, every later byte is 10xxxxxx, and some way of completing the
// bits must give a code point that this length may encode and that is no surrogate.
inline bool Utf8Prefix(const unsigned char *b, size_t k) {
  if (b[0] < 0x80)
    return k == 1;
  size_t length;
  uint32_t bits;
  if ((b[0] & 0xE0) == 0xC0) {
    length = 2;
    bits = b[0] & 0x1F;
  } else if ((b[0] & 0xF0) == 0xE0) {
    length = 3;
    bits = b[0] & 0x0F;
  } else if ((b[0] & 0xF8) == 0xF0) {
    length = 4;
    bits = b[0] & 0x07;
  } else {
    return false;
  }
  if (k > length)
    return false;
  for (size_t i = 1; i < k; ++i) {
    if ((b[i] & 0xC0) != 0x80)
      return false;
    bits = bits << 6 | (b[i] & 0x3F);
  }
  unsigned open = 6 * static_cast<unsigned>(length - k);
  uint32_t low = bits << open;
  uint32_t high = low | ((1u << open) - 1);
  auto reaches = [&](uint32_t from, uint32_t to) { return low <= to && high >= from; };
  switch (length) {
  case 2:
    return reaches(0x80, 0x7FF);
  case 3:
    return reaches(0x800, 0xD7FF) || reaches(0xE000, 0xFFFF);
  default:
    return reaches(0x10000, 0x10FFFF);
  }
}

// Bytes of the character at text[at]: for UTF-8 the longest start that is, or begins, a
// well-formed sequence, and a byte that begins none is a character alone.
inline size_t CharAt(const CharRule &rule, const std::string &text, size_t at) {
  size_t left = text.size() - at;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(text.data()) + at;
  switch (rule.encoding) {
  case Encoding::kSingleByte:
    return 1;
  case Encoding::kDoubleByte:
    return left >= 2 && rule.leadByte[b[0]] ? 2 : 1;
  case Encoding::kUtf8:
    break;
  }
  size_t longest = 1;
  for (size_t k = 2; k <= 4 && k <= left; ++k) {
    if (Utf8Prefix(b, k))
      longest = k;
  }
  return longest;
}

// Every offset at which a character starts, then text.size().
inline std::vector<size_t> Boundaries(const CharRule &rule, const std::string &text) {
  std::vector<size_t> at = {0};
  while (at.back() < text.size())
    at.push_back(at.back() + CharAt(rule, text, at.back()));
  return at;
}

// text without its first n characters.
inline std::string CutChars(const CharRule &rule, const std::string &text, size_t n) {
  std::vector<size_t> at = Boundaries(rule, text);
  return n < at.size() ? text.substr(at[n]) : "";
}

// Offset of the first occurrence of sub that starts and ends on character boundaries.
inline size_t FindWhole(const CharRule &rule, const std::string &text, const std::string &sub) {
  if (sub.empty())
    return std::string::npos;
  std::vector<size_t> at = Boundaries(rule, text);
  for (size_t start : at) {
    if (text.compare(start, sub.size(), sub) == 0 &&
        std::binary_search(at.begin(), at.end(), start + sub.size()))
      return start;
  }
  return std::string::npos;
}

struct Rewritten {
  std::string name;
  bool allFound;  // at least one cut text was tried, and every one was found
  bool qualifies; // whether the file is to be renamed
};

// The leading cut, then each cut text removed at its first whole occurrence in what is left, until
// one is missing. Each removal is read afresh: the bytes on either side may join into a character.
inline Rewritten Rewrite(const std::string &old, const RenameOptions &options, bool applyPatterns,
                         const CharRule &rule) {
  std::string name = CutChars(rule, old, static_cast<size_t>(options.cutCount));
  bool allFound = applyPatterns && options.patternCount > 0;
  for (int i = 0; allFound && i < options.patternCount; ++i) {
    const Str255 &slot = options.patterns.slots[i].text;
    std::string text(slot.bytes, slot.length);
    size_t at = FindWhole(rule, name, text);
    allFound = at != std::string::npos;
    if (allFound)
      name.erase(at, text.size());
  }
  return {name, allFound, options.cutCount > 0 || allFound};
}

} // namespace reference
