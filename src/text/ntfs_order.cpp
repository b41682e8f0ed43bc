#include "text/ntfs_order.h"

#include "text/chars.h"

#include <cstdint>

namespace {

const CharRule kUtf8 = {Encoding::kUtf8, {}};

// A number that orders the character at bytes[0..length) among all others: its code point, with
// U+E000..U+FFFF moved above U+10FFFF, and ill-formed bytes above that by their values (a
// continuation byte is never 0, so different bytes give different numbers).
uint32_t OrderOf(const uint8_t *bytes, size_t length) {
  uint8_t lead = bytes[0];
  if (length != Utf8SequenceLength(lead)) {
    uint32_t packed = 0;
    for (size_t i = 0; i < 3; ++i)
      packed = packed << 8 | (i < length ? bytes[i] : 0u);
    return 0x220000 + packed;
  }
  if (length == 1)
    return lead;
  uint32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    point = point << 6 | (bytes[i] & 0x3Fu);
  return point >= 0xE000 && point <= 0xFFFF ? point + 0x110000 : point;
}

} // namespace

int CompareInUtf16Order(const char *a, size_t aLength, const char *b, size_t bLength) {
  const auto *x = reinterpret_cast<const uint8_t *>(a);
  const auto *y = reinterpret_cast<const uint8_t *>(b);
  size_t i = 0, j = 0;
  while (i < aLength && j < bLength) {
    size_t xLength = CharLength(kUtf8, a + i, aLength - i);
    size_t yLength = CharLength(kUtf8, b + j, bLength - j);
    uint32_t xOrder = OrderOf(x + i, xLength);
    uint32_t yOrder = OrderOf(y + j, yLength);
    if (xOrder != yOrder)
      return xOrder < yOrder ? -1 : 1;
    i += xLength;
    j += yLength;
  }
  if (i < aLength)
    return 1;
  return j < bLength ? -1 : 0;
}
