// The POSIX character classes that a mask's bracket expression names ("[[:alpha:]]"), for every
// code point: the C locale's for ASCII, Unicode's beyond it (tools/unicode/unicode_classes.py says
// which properties, and pins their version). Never the host's locale, so that a mask takes the same
// names on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

enum CharClass : uint16_t {
  kAlpha = 1 << 0,
  kUpper = 1 << 1,
  kLower = 1 << 2,
  kSpace = 1 << 3,
  kBlank = 1 << 4,
  kPunct = 1 << 5,
  kCntrl = 1 << 6,
  kGraph = 1 << 7,
  kPrint = 1 << 8,
  kDigit = 1 << 9,  // 0 to 9 only
  kXdigit = 1 << 10, // 0 to 9, A to F, a to f only
  kAlnum = 1 << 11,
};

// The class of a name between "[:" and ":]" (alpha, digit, ...), or 0 for a name POSIX does not
// define, which makes the bracket expression no bracket expression.
uint16_t NamedCharClass(const char *name, size_t length);

// The classes that codePoint belongs to; 0 for one above U+10FFFF.
uint16_t CharClassesOf(uint32_t codePoint);
