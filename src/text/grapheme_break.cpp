#include "text/grapheme_break.h"

#include <cstddef>

#include "text/grapheme_break_table.inc"

static_assert(sizeof kGraphemeTop << (kGraphemeLow + kGraphemeMiddle) == 0x110000,
              "the top level reaches U+10FFFF");

GraphemeProperty GraphemePropertyOf(uint32_t codePoint) {
  if (codePoint > 0x10FFFF)
    return {GraphemeBreak::kOther, false};
  size_t middle = size_t{kGraphemeTop[codePoint >> (kGraphemeLow + kGraphemeMiddle)]}
                      << kGraphemeMiddle |
                  (codePoint >> kGraphemeLow & ((1u << kGraphemeMiddle) - 1));
  size_t leaf = size_t{kGraphemeMiddles[middle]} << kGraphemeLow |
                (codePoint & ((1u << kGraphemeLow) - 1));
  uint8_t value = kGraphemeLeaves[leaf];
  return {static_cast<GraphemeBreak>(value & 0x0F), (value & 0x10) != 0};
}
