#include "text/char_tail.h"

#include <cstdint>

namespace {

// Bytes at the end that open a well-formed UTF-8 sequence and stop before its last byte; 0 when
// the text ends on a boundary or in bytes that no continuation could make well-formed.
size_t Utf8CutShort(const uint8_t *bytes, size_t count) {
  for (size_t back = 1; back <= 3 && back <= count; ++back) {
    uint8_t lead = bytes[count - back];
    if ((lead & 0xC0) == 0x80)
      continue;
    size_t full = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 1;
    if (back >= full)
      return 0;
    if (back >= 2) {
      // The second byte is where overlong forms, surrogates and code points past U+10FFFF show.
      uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
      uint8_t second = bytes[count - back + 1];
      if (second < low || second > high)
        return 0;
    }
    return back;
  }
  return 0;
}

} // namespace

size_t CompleteLength(const CharRule &rule, const char *bytes, size_t count) {
  switch (rule.encoding) {
  case Encoding::kSingleByte:
    return count;
  case Encoding::kDoubleByte: {
    size_t i = 0;
    while (i < count) {
      if (i + 1 == count && rule.leadByte[static_cast<uint8_t>(bytes[i])])
        return i;
      i += CharLength(rule, bytes + i, count - i);
    }
    return count;
  }
  case Encoding::kUtf8:
    return count - Utf8CutShort(reinterpret_cast<const uint8_t *>(bytes), count);
  }
  return count;
}
