// The properties of a code point that the rules of extended grapheme clusters read, from the
// table generated out of one version of the Unicode data (tools/unicode/grapheme_break.py).
#pragma once

#include <cstdint>

// Grapheme_Cluster_Break, in the order of the generator's list.
enum class GraphemeBreak : uint8_t {
  kOther,
  kCR,
  kLF,
  kControl,
  kExtend,
  kZwj,
  kRegionalIndicator,
  kPrepend,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLV,
  kLVT,
};

struct GraphemeProperty {
  GraphemeBreak breakClass;
  bool pictographic; // Extended_Pictographic
};

// The Unicode version of the table, such as "15.0.0".
extern const char kGraphemeUnicodeVersion[];

// For code points up to U+10FFFF; surrogates are what the data gives them (Control).
GraphemeProperty GraphemePropertyOf(uint32_t codePoint);

// The same as one byte, for the cluster walk: the GraphemeBreak in the low four bits, and
// kPictographic.
constexpr uint8_t kPictographic = 0x10;
uint8_t GraphemeBreakByte(uint32_t codePoint);
// For a well-formed three-byte UTF-8 sequence, straight from its bytes.
uint8_t GraphemeBreakOf3(uint8_t b0, uint8_t b1, uint8_t b2);
