/*
 * Gives the class bits of a code point and those a class name stands for, in the same encoding, so
 * the two can be ANDed. ASCII is worked out by range tests; higher code points are looked up by
 * binary search in a sorted table of runs. Nothing is kept between calls.
 */
#include "text/unicode_classes.h"

#include <cstring>

namespace {

#include "text/unicode_classes.inc"

constexpr unsigned kClassBits = 9; // the classes the table holds, kAlpha to kPrint

struct ClassName {
  const char *name;
  uint16_t classes;
};

constexpr ClassName kClassNames[] = {
    {"alpha", kAlpha}, {"upper", kUpper}, {"lower", kLower}, {"space", kSpace},
    {"blank", kBlank}, {"punct", kPunct}, {"cntrl", kCntrl}, {"graph", kGraph},
    {"print", kPrint}, {"digit", kDigit}, {"xdigit", kXdigit}, {"alnum", kAlnum},
};

uint16_t AsciiClasses(uint32_t c) {
  uint16_t classes = 0;
  bool upper = c >= 'A' && c <= 'Z';
  bool lower = c >= 'a' && c <= 'z';
  bool digit = c >= '0' && c <= '9';
  // The tests accumulate: 'A' ends with upper, alpha, alnum, xdigit, print and graph.
  if (upper)
    classes |= kUpper | kAlpha | kAlnum;
  if (lower)
    classes |= kLower | kAlpha | kAlnum;
  if (digit)
    classes |= kDigit | kAlnum;
  if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
    classes |= kXdigit;
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    classes |= kSpace;
  if (c == ' ' || c == '\t')
    classes |= kBlank;
  if (c < 0x20 || c == 0x7F)
    classes |= kCntrl;
  if (c >= 0x20 && c < 0x7F)
    classes |= kPrint;
  if (c > 0x20 && c < 0x7F)
    classes |= kGraph;
  if (c > 0x20 && c < 0x7F && !upper && !lower && !digit)
    classes |= kPunct;
  return classes;
}

} // namespace

uint16_t NamedCharClass(const char *name, size_t length) {
  for (const ClassName &c : kClassNames) {
    // Comparing lengths first keeps memcmp inside both strings, so name needs no terminator.
    if (std::strlen(c.name) == length && std::memcmp(c.name, name, length) == 0)
      return c.classes;
  }
  return 0;
}

uint16_t CharClassesOf(uint32_t codePoint) {
  if (codePoint < 0x80)
    return AsciiClasses(codePoint);
  if (codePoint > 0x10FFFF)
    return 0;
  // The last run that starts at or before the code point.
  size_t low = 0, high = sizeof kUnicodeClassRuns / sizeof *kUnicodeClassRuns;
  // Run low starts at or before codePoint, provided the first run does; run high, if there is one,
  // starts after it.
  while (high - low > 1) {
    size_t mid = low + (high - low) / 2;
    if (kUnicodeClassRuns[mid] >> kClassBits <= codePoint)
      low = mid;
    else
      high = mid;
  }
  uint16_t classes = static_cast<uint16_t>(kUnicodeClassRuns[low] & ((1u << kClassBits) - 1));
  // kAlnum lies above the table's nine bits, so it is derived from kAlpha.
  return classes & kAlpha ? static_cast<uint16_t>(classes | kAlnum) : classes;
}
