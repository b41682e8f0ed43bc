// The rewrite as a user reads it, written apart from the tool's code, for the tests that compare
// the tool with it (the property test, the fuzz targets; the mask's match is reference_glob.h).
// Characters come from the definitions: a UTF-8 sequence by its bit patterns and the code points
// it may encode, not by a table of bytes; clusters from the cluster rules applied one by one in
// their order, on the properties of the generated table (which the published break tests check).
#pragma once

#include "cmdline/options.h"
#include "text/chars.h"
#include "text/grapheme_break.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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

// The code point that the n bytes of a character at b encode, or -1 when they are ill-formed:
// ASCII, or a lead byte whose pattern asks for exactly n bytes.
inline int64_t CodePoint(const unsigned char *b, size_t n) {
  if (b[0] < 0x80)
    return b[0];
  size_t length = (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : 4;
  if (n == 1 || n != length)
    return -1;
  int64_t value = b[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < n; ++i)
    value = value << 6 | (b[i] & 0x3F);
  return value;
}

// Every offset at which a cluster starts, then text.size(): for UTF-8 the extended grapheme
// clusters of Unicode, each rule tried in the order of the standard on the code points on either
// side of a place and, where the rule looks further back, on those before; an ill-formed
// character is a cluster alone. In a code page a cluster is a character.
inline std::vector<size_t> ClusterBoundaries(const CharRule &rule, const std::string &text) {
  std::vector<size_t> chars = Boundaries(rule, text);
  if (rule.encoding != Encoding::kUtf8 || chars.size() <= 2)
    return chars;
  using G = GraphemeBreak;
  struct Char {
    bool wellFormed;
    G gcb;
    bool pictographic;
  };
  std::vector<Char> c;
  for (size_t k = 0; k + 1 < chars.size(); ++k) {
    int64_t cp = CodePoint(reinterpret_cast<const unsigned char *>(text.data()) + chars[k],
                           chars[k + 1] - chars[k]);
    GraphemeProperty p = GraphemePropertyOf(cp < 0 ? 0 : static_cast<uint32_t>(cp));
    c.push_back({cp >= 0, p.breakClass, p.pictographic});
  }
  auto in = [](G g, std::initializer_list<G> set) {
    return std::find(set.begin(), set.end(), g) != set.end();
  };
  // Whether a boundary lies between c[k - 1] and c[k].
  auto breaks = [&](size_t k) {
    const Char &a = c[k - 1], &b = c[k];
    if (!a.wellFormed || !b.wellFormed)
      return true;
    if (a.gcb == G::kCR && b.gcb == G::kLF) // CR LF holds together
      return false;
    if (in(a.gcb, {G::kControl, G::kCR, G::kLF}) || in(b.gcb, {G::kControl, G::kCR, G::kLF}))
      return true; // controls stand alone
    // Hangul: a leading jamo and what may follow it, a vowel jamo and what may follow it.
    if (a.gcb == G::kL && in(b.gcb, {G::kL, G::kV, G::kLV, G::kLVT}))
      return false;
    if (in(a.gcb, {G::kLV, G::kV}) && in(b.gcb, {G::kV, G::kT}))
      return false;
    if (in(a.gcb, {G::kLVT, G::kT}) && b.gcb == G::kT) // a trailing jamo and another
      return false;
    if (in(b.gcb, {G::kExtend, G::kZwj}) || b.gcb == G::kSpacingMark || a.gcb == G::kPrepend)
      return false; // marks, joiners and prepended characters join
    if (a.gcb == G::kZwj && b.pictographic) { // an emoji sequence joined by ZWJ
      size_t j = k - 1;
      while (j > 0 && c[j - 1].wellFormed && c[j - 1].gcb == G::kExtend)
        --j;
      if (j > 0 && c[j - 1].wellFormed && c[j - 1].pictographic)
        return false;
    }
    // Flags: regional indicators in pairs.
    if (a.gcb == G::kRegionalIndicator && b.gcb == G::kRegionalIndicator) {
      size_t run = 0;
      for (size_t j = k; j > 0 && c[j - 1].wellFormed && c[j - 1].gcb == G::kRegionalIndicator; --j)
        ++run;
      if (run % 2 == 1)
        return false;
    }
    return true; // anything else breaks
  };
  std::vector<size_t> at = {0};
  for (size_t k = 1; k < c.size(); ++k) {
    if (breaks(k))
      at.push_back(chars[k]);
  }
  at.push_back(text.size());
  return at;
}

// text without its first n clusters.
inline std::string CutClusters(const CharRule &rule, const std::string &text, size_t n) {
  std::vector<size_t> at = ClusterBoundaries(rule, text);
  return n < at.size() ? text.substr(at[n]) : "";
}

// Offset of the first occurrence of sub that starts and ends on cluster boundaries.
inline size_t FindWhole(const CharRule &rule, const std::string &text, const std::string &sub) {
  if (sub.empty())
    return std::string::npos;
  std::vector<size_t> at = ClusterBoundaries(rule, text);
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
// one is missing. Each removal is read afresh: the bytes on either side may join into a character
// or a cluster.
inline Rewritten Rewrite(const std::string &old, const RenameOptions &options, bool applyPatterns,
                         const CharRule &rule) {
  std::string name = CutClusters(rule, old, static_cast<size_t>(options.cutCount));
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
