#include "text/grapheme_break.h"

#include <cstddef>

#include "text/grapheme_break_table.inc"

static_assert(sizeof kGraphemeTop << (kGraphemeLow + kGraphemeMiddle) == 0x110000,
              "the top level reaches U+10FFFF");

uint8_t GraphemeBreakByte(uint32_t codePoint) {
  if (codePoint > 0x10FFFF)
    return static_cast<uint8_t>(GraphemeBreak::kOther);
  size_t middle = size_t{kGraphemeTop[codePoint >> (kGraphemeLow + kGraphemeMiddle)]}
                      << kGraphemeMiddle |
                  (codePoint >> kGraphemeLow & ((1u << kGraphemeMiddle) - 1));
  size_t leaf = size_t{kGraphemeMiddles[middle]} << kGraphemeLow |
                (codePoint & ((1u << kGraphemeLow) - 1));
  return kGraphemeLeaves[leaf];
}

GraphemeProperty GraphemePropertyOf(uint32_t codePoint) {
  uint8_t value = GraphemeBreakByte(codePoint);
  return {static_cast<GraphemeBreak>(value & 0x0F), (value & kPictographic) != 0};
}
