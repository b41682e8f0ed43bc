#include "text/chars.h"

size_t CharLength(const CharRule &rule, const char *bytes, size_t count) {
  if (rule.encoding == Encoding::kDoubleByte && count >= 2 &&
      rule.leadByte[static_cast<uint8_t>(bytes[0])])
    return 2;
  return 1;
}
