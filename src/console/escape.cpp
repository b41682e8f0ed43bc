#include "console/escape.h"

#include "platform/platform.h"

#include <cstring>

namespace {

const char kHex[] = "0123456789abcdef";

size_t Escaped(char letter, char *out) {
  out[0] = '\\';
  out[1] = letter;
  return 2;
}

size_t HexEscaped(uint8_t byte, char *out) {
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kHex[byte >> 4];
  out[3] = kHex[byte & 0xF];
  return 4;
}

// A character of one byte; a byte of 0x80 and above stands here for itself only where no
// multi-byte rule made a character of it.
size_t ShowByte(const CharRule &rule, uint8_t byte, bool backslashSeparates, char *out) {
  switch (byte) {
  case '\r': return Escaped('r', out);
  case '\n': return Escaped('n', out);
  case '\t': return Escaped('t', out);
  case '\\':
    if (backslashSeparates)
      break;
    return Escaped('\\', out);
  default:
    if (byte < 0x20 || byte == 0x7F)
      return HexEscaped(byte, out);
    if (rule.encoding == Encoding::kUtf8 && byte >= 0x80 && byte <= 0x9F)
      return HexEscaped(byte, out);
    break;
  }
  out[0] = static_cast<char>(byte);
  return 1;
}

// A double-byte character is a lead byte and any byte after it, by the rule; but no code page has
// a trail byte below 0x40, and the system reads such a pair as two characters, a control among
// them.
bool HoldsControlByte(const char *c, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = static_cast<uint8_t>(c[i]);
    if (byte < 0x20 || byte == 0x7F)
      return true;
  }
  return false;
}

// U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
bool IsC1Control(const char *c, size_t length) {
  return length == 2 && static_cast<uint8_t>(c[0]) == 0xC2 && static_cast<uint8_t>(c[1]) <= 0x9F;
}

} // namespace

size_t ShowText(const CharRule &rule, const char *bytes, size_t count, char *out) {
  bool backslashSeparates = !platform::IsBareName("\\", 1);
  size_t length = 0;
  for (size_t i = 0; i < count;) {
    // The trail byte of a double-byte character can be a backslash; the character stays whole.
    size_t charLength = CharLength(rule, bytes + i, count - i);
    if (rule.encoding == Encoding::kUtf8 && IsC1Control(bytes + i, charLength)) {
      uint8_t point = static_cast<uint8_t>(bytes[i + 1]);
      const char shown[] = {'\\', 'u', '0', '0', kHex[point >> 4], kHex[point & 0xF]};
      std::memcpy(out + length, shown, sizeof shown);
      length += sizeof shown;
    } else if (charLength > 1 && !HoldsControlByte(bytes + i, charLength)) {
      std::memcpy(out + length, bytes + i, charLength);
      length += charLength;
    } else if (charLength > 1) {
      for (size_t k = 0; k < charLength; ++k) {
        uint8_t byte = static_cast<uint8_t>(bytes[i + k]);
        length += byte >= 0x80 ? HexEscaped(byte, out + length)
                               : ShowByte(rule, byte, backslashSeparates, out + length);
      }
    } else {
      length += ShowByte(rule, static_cast<uint8_t>(bytes[i]), backslashSeparates, out + length);
    }
    i += charLength;
  }
  return length;
}
