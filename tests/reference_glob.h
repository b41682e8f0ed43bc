// The mask as a shell's pattern reads it, written apart from the tool's matcher from the
// description of pattern matching notation: the mask is first read whole into items, each of
// which takes one character or (a '*') any run of them, and the name is then matched against
// the items by filling in a table. Characters come from the reference's own reading of UTF-8;
// only the classes beyond ASCII come from the tool's table, which is data, not a rule.
#pragma once

#include "reference_rewrite.h"
#include "text/chars.h"
#include "text/unicode_classes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reference {

// One item of a mask: '*', or what one character must be.
struct GlobItem {
  bool star = false;
  bool anyChar = false;                              // '?'
  bool negated = false;                              // a bracket expression with '!' or '^'
  std::vector<std::string> chars;                    // characters taken as they are
  std::vector<std::pair<uint32_t, uint32_t>> ranges; // code points, both ends included
  uint16_t classes = 0;
};

constexpr uint32_t kNoValue = 0xFFFFFFFF;

// What a range compares: the code point of a well-formed UTF-8 character, a code page's byte or
// byte pair; kNoValue for ill-formed UTF-8.
inline uint32_t ValueOf(const CharRule &rule, const std::string &c) {
  const auto *b = reinterpret_cast<const unsigned char *>(c.data());
  if (rule.encoding == Encoding::kSingleByte)
    return b[0];
  if (rule.encoding == Encoding::kDoubleByte)
    return c.size() == 2 ? (uint32_t{b[0]} << 8) + b[1] : b[0];
  size_t expected = b[0] < 0x80 ? 1 : b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : b[0] >= 0xC0 ? 2 : 0;
  if (expected != c.size())
    return kNoValue;
  if (expected == 1)
    return b[0];
  uint32_t v = b[0] & (expected == 2 ? 0x1F : expected == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < c.size(); ++i) {
    if ((b[i] & 0xC0) != 0x80)
      return kNoValue;
    v = v * 64 + (b[i] & 0x3F);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[expected] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
    return kNoValue;
  return v;
}

// The C locale's classes, spelled out, for ASCII; the tool's table beyond it (UTF-8 only: a code
// page's upper half has no code points).
inline uint16_t ClassesOfValue(const CharRule &rule, uint32_t v) {
  if (v == kNoValue || (v >= 0x80 && rule.encoding != Encoding::kUtf8))
    return 0;
  if (v >= 0x80)
    return CharClassesOf(v);
  static const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz",
                           digit = "0123456789", punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  const std::string space = " \t\n\v\f\r", blank = " \t";
  char c = static_cast<char>(v);
  auto in = [c](const std::string &set) { return set.find(c) != std::string::npos; };
  uint16_t k = 0;
  if (in(upper))
    k |= kUpper | kAlpha | kAlnum;
  if (in(lower))
    k |= kLower | kAlpha | kAlnum;
  if (in(digit))
    k |= kDigit | kAlnum;
  if (in(digit) || in("ABCDEFabcdef"))
    k |= kXdigit;
  if (in(space))
    k |= kSpace;
  if (in(blank))
    k |= kBlank;
  if (in(punct))
    k |= kPunct;
  if (in(upper) || in(lower) || in(digit) || in(punct))
    k |= kGraph | kPrint;
  if (c == ' ')
    k |= kPrint;
  if (v < 32 || v == 127)
    k |= kCntrl;
  return k;
}

inline bool ItemTakes(const CharRule &rule, const GlobItem &item, const std::string &c) {
  if (item.anyChar)
    return true;
  bool in = false;
  for (const std::string &own : item.chars)
    in = in || own == c;
  uint32_t v = ValueOf(rule, c);
  for (const auto &[from, to] : item.ranges)
    in = in || (v != kNoValue && from <= v && v <= to);
  in = in || (ClassesOfValue(rule, v) & item.classes) != 0;
  return in != item.negated;
}

// The bracket expression whose '[' is at m[open], read into item; false when it is none (no ']'
// to close it, an unknown class, "[.x.]" not of one character), and then the '[' is a literal.
inline bool ReadBracket(const CharRule &rule, const std::vector<std::string> &m, size_t open,
                        GlobItem &item, size_t &close) {
  static const char *const names[] = {"alpha", "upper", "lower", "space", "blank", "punct",
                                      "cntrl", "graph", "print", "digit", "xdigit", "alnum"};
  static const uint16_t bits[] = {kAlpha, kUpper, kLower, kSpace, kBlank, kPunct,
                                  kCntrl, kGraph, kPrint, kDigit, kXdigit, kAlnum};
  size_t i = open + 1;
  if (i < m.size() && (m[i] == "!" || m[i] == "^")) {
    item.negated = true;
    ++i;
  }
  // Each term: a character, or a class (class names are ASCII), or unusable.
  struct Term {
    std::string c;
    uint16_t classes = 0;
  };
  // A range ends in a character or a collating symbol: there "[:" and "[=" are the character '['.
  // An open "[." spoils the expression; an open "[:" or "[=" is the character '['.
  auto term = [&](Term &t, bool rangeEnd) {
    bool symbol = i + 1 < m.size() && m[i] == "[" && m[i + 1] == ".";
    bool classOrEquivalent = i + 1 < m.size() && m[i] == "[" && (m[i + 1] == ":" || m[i + 1] == "=");
    if (symbol || (classOrEquivalent && !rangeEnd)) {
      const std::string delimiter = m[i + 1];
      for (size_t j = i + 2; j + 1 < m.size(); ++j) {
        if (m[j] != delimiter || m[j + 1] != "]")
          continue;
        std::string inner;
        for (size_t k = i + 2; k < j; ++k)
          inner += m[k];
        size_t count = j - (i + 2);
        i = j + 2;
        if (delimiter != ":") {
          t.c = inner;
          return count == 1;
        }
        for (size_t n = 0; n < 12; ++n) {
          if (inner == names[n])
            t.classes = bits[n];
        }
        return t.classes != 0;
      }
      if (symbol)
        return false;
    }
    if (m[i] == "\\" && i + 1 < m.size())
      ++i;
    t.c = m[i++];
    return true;
  };
  bool first = true;
  while (true) {
    if (i >= m.size())
      return false;
    if (m[i] == "]" && !first)
      break;
    first = false;
    Term low;
    if (!term(low, false))
      return false;
    if (low.classes != 0) {
      item.classes |= low.classes;
      continue;
    }
    if (i + 1 < m.size() && m[i] == "-" && m[i + 1] != "]") {
      ++i;
      Term high;
      if (!term(high, true))
        return false;
      uint32_t from = ValueOf(rule, low.c), to = ValueOf(rule, high.c);
      if (from != kNoValue && to != kNoValue) // an ill-formed end: the range takes nothing
        item.ranges.push_back({from, to});
      continue;
    }
    item.chars.push_back(low.c);
  }
  close = i;
  return true;
}

// The mask read whole into items.
inline std::vector<GlobItem> GlobItems(const CharRule &rule, const std::string &mask) {
  std::vector<std::string> m;
  for (size_t at = 0; at < mask.size(); at += m.back().size())
    m.push_back(mask.substr(at, CharAt(rule, mask, at)));
  std::vector<GlobItem> items;
  for (size_t i = 0; i < m.size(); ++i) {
    GlobItem item;
    size_t close = 0;
    if (m[i] == "*") {
      item.star = true;
    } else if (m[i] == "?") {
      item.anyChar = true;
    } else if (m[i] == "[" && ReadBracket(rule, m, i, item, close)) {
      i = close;
    } else {
      item = GlobItem();
      if (m[i] == "\\" && i + 1 < m.size())
        ++i;
      item.chars = {m[i]};
    }
    items.push_back(item);
  }
  return items;
}

// Whether name matches mask as a shell's pattern, with no rule for a leading '.'.
inline bool MaskMatches(const CharRule &rule, const std::string &mask, const std::string &name) {
  std::vector<GlobItem> p = GlobItems(rule, mask);
  std::vector<std::string> n;
  for (size_t at = 0; at < name.size(); at += n.back().size())
    n.push_back(name.substr(at, CharAt(rule, name, at)));
  // fits[i][j]: items from i on match the name's characters from j on.
  std::vector<std::vector<bool>> fits(p.size() + 1, std::vector<bool>(n.size() + 1, false));
  fits[p.size()][n.size()] = true;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      if (p[i].star)
        fits[i][j] = fits[i + 1][j] || (j < n.size() && fits[i][j + 1]);
      else
        fits[i][j] = j < n.size() && ItemTakes(rule, p[i], n[j]) && fits[i + 1][j + 1];
    }
  }
  return fits[0][0];
}

// Whether a search that hides dot names as a shell does lets the pattern take such a name.
inline bool TakesDotNames(const std::string &mask) {
  return mask.compare(0, 1, ".") == 0 || mask.compare(0, 2, "\\.") == 0;
}

} // namespace reference
