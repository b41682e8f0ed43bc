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

// A character of one byte; a byte of 0x80 and above comes here only from a code page, where it is
// a character of its own.
size_t ShowByte(uint8_t byte, bool backslashSeparates, char *out) {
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

// The characters that make a line display in another order: the bidi embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) and the marks (U+200E, U+200F, U+061C), each of
// which turns the run of neutral characters around it; or break it (U+2028, U+2029). In UTF-8:
// E2 80 8E, E2 80 8F, E2 80 A8 to E2 80 AE, E2 81 A6 to E2 81 A9 and D8 9C.
bool IsLayoutControl(const char *c, size_t length) {
  if (length == 2)
    return static_cast<uint8_t>(c[0]) == 0xD8 && static_cast<uint8_t>(c[1]) == 0x9C;
  if (length != 3 || static_cast<uint8_t>(c[0]) != 0xE2)
    return false;
  uint8_t second = static_cast<uint8_t>(c[1]);
  uint8_t third = static_cast<uint8_t>(c[2]);
  return (second == 0x80 && (third == 0x8E || third == 0x8F)) ||
         (second == 0x80 && third >= 0xA8 && third <= 0xAE) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// \u and the four hex digits of the character a two- or three-byte UTF-8 sequence encodes.
size_t CodePointEscaped(const char *c, size_t length, char *out) {
  uint32_t point = length == 2 ? (static_cast<uint8_t>(c[0]) & 0x1Fu) << 6 |
                                     (static_cast<uint8_t>(c[1]) & 0x3Fu)
                               : (static_cast<uint8_t>(c[0]) & 0x0Fu) << 12 |
                                     (static_cast<uint8_t>(c[1]) & 0x3Fu) << 6 |
                                     (static_cast<uint8_t>(c[2]) & 0x3Fu);
  const char shown[] = {'\\', 'u', kHex[point >> 12], kHex[(point >> 8) & 0xF],
                        kHex[(point >> 4) & 0xF], kHex[point & 0xF]};
  std::memcpy(out, shown, sizeof shown);
  return sizeof shown;
}

// A UTF-8 character of more than one byte, whole: the rule gives an ill-formed sequence its
// maximal subpart, which can be cut short ("\xE2\x9B" before "2J", whose 0x9B a terminal reading
// 8-bit controls takes for CSI), and a lone byte 0x80 and above.
bool IsWellFormedUtf8(const char *c, size_t length) {
  return length > 1 && length == Utf8SequenceLength(static_cast<uint8_t>(c[0]));
}

size_t ShowUtf8Char(const char *c, size_t length, bool backslashSeparates, char *out) {
  if (IsC1Control(c, length) || IsLayoutControl(c, length))
    return CodePointEscaped(c, length, out);
  if (IsWellFormedUtf8(c, length)) {
    std::memcpy(out, c, length);
    return length;
  }
  uint8_t first = static_cast<uint8_t>(c[0]);
  if (length == 1 && first < 0x80)
    return ShowByte(first, backslashSeparates, out);
  size_t shown = 0;
  for (size_t k = 0; k < length; ++k)
    shown += HexEscaped(static_cast<uint8_t>(c[k]), out + shown);
  return shown;
}

} // namespace

size_t ShowText(const CharRule &rule, const char *bytes, size_t count, char *out) {
  bool backslashSeparates = !platform::IsBareName("\\", 1);
  size_t length = 0;
  for (size_t i = 0; i < count;) {
    // The trail byte of a double-byte character can be a backslash; the character stays whole.
    size_t charLength = CharLength(rule, bytes + i, count - i);
    if (rule.encoding == Encoding::kUtf8) {
      length += ShowUtf8Char(bytes + i, charLength, backslashSeparates, out + length);
    } else if (charLength > 1 && !HoldsControlByte(bytes + i, charLength)) {
      std::memcpy(out + length, bytes + i, charLength);
      length += charLength;
    } else if (charLength > 1) {
      for (size_t k = 0; k < charLength; ++k) {
        uint8_t byte = static_cast<uint8_t>(bytes[i + k]);
        length += byte >= 0x80 ? HexEscaped(byte, out + length)
                               : ShowByte(byte, backslashSeparates, out + length);
      }
    } else {
      length += ShowByte(static_cast<uint8_t>(bytes[i]), backslashSeparates, out + length);
    }
    i += charLength;
  }
  return length;
}
