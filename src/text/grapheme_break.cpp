/*
 * Finds a code point's cluster-break byte through three table levels: the top bits pick a middle
 * block, the next five a leaf block, the last six the byte.
 */
#include "text/grapheme_break.h"

#include <cstddef>

#include "text/grapheme_break_table.inc"

// No lookup checks its argument, so a larger code point would index past these 544 bytes.
static_assert(sizeof kGraphemeTop << (kGraphemeLow + kGraphemeMiddle) == 0x110000,
              "the top level reaches U+10FFFF");

uint8_t GraphemeBreakByte(uint32_t codePoint) {
  size_t middle = size_t{kGraphemeTop[codePoint >> (kGraphemeLow + kGraphemeMiddle)]}
                      << kGraphemeMiddle |
                  (codePoint >> kGraphemeLow & ((1u << kGraphemeMiddle) - 1));
  size_t leaf = size_t{kGraphemeMiddles[middle]} << kGraphemeLow |
                (codePoint & ((1u << kGraphemeLow) - 1));
  return kGraphemeLeaves[leaf];
}

uint8_t GraphemeBreakOf3(uint8_t b0, uint8_t b1, uint8_t b2) {
  static_assert(kGraphemeLow == 6 && kGraphemeMiddle == 5, "the levels are the bytes' bits");
  // The upper five bits straddle two bytes: EA B0 80 (U+AC00) gives 10 << 1 | 1 = 21, the same as
  // 0xAC00 >> 11.
  size_t top = size_t{b0 & 0x0Fu} << 1 | (b1 >> 5 & 1u);
  size_t middle = size_t{kGraphemeTop[top]} << 5 | (b1 & 0x1Fu);
  return kGraphemeLeaves[size_t{kGraphemeMiddles[middle]} << 6 | (b2 & 0x3Fu)];
}

GraphemeProperty GraphemePropertyOf(uint32_t codePoint) {
  uint8_t value = GraphemeBreakByte(codePoint);
  return {static_cast<GraphemeBreak>(value & 0x0F), (value & kPictographic) != 0};
}
