#include "text/grapheme_break.h"

#include <cstddef>

#include "text/grapheme_break_table.inc"

namespace {

constexpr size_t kRunCount = sizeof kGraphemeBreakRuns / sizeof kGraphemeBreakRuns[0];
static_assert(kGraphemeBreakRuns[0] >> 8 == 0, "the first run starts at U+0000");

} // namespace

GraphemeProperty GraphemePropertyOf(uint32_t codePoint) {
  // The last run that starts at or before the code point: runs[low] starts there or before,
  // runs[high] after it.
  size_t low = 0, high = kRunCount;
  uint32_t key = codePoint << 8 | 0xFF;
  while (high - low > 1) {
    size_t middle = low + (high - low) / 2;
    if (kGraphemeBreakRuns[middle] <= key)
      low = middle;
    else
      high = middle;
  }
  uint8_t value = static_cast<uint8_t>(kGraphemeBreakRuns[low] & 0xFF);
  return {static_cast<GraphemeBreak>(value & 0x0F), (value & 0x10) != 0};
}
