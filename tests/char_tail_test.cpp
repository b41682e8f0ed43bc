// Where console output may be cut without splitting a character.
#include "text/char_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CharRule Rule(Encoding encoding) {
  CharRule rule = {};
  rule.encoding = encoding;
  if (encoding == Encoding::kDoubleByte) { // code page 932's lead bytes
    for (int b = 0x81; b <= 0x9F; ++b)
      rule.leadByte[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b)
      rule.leadByte[b] = true;
  }
  return rule;
}

TEST(CompleteLength, HoldsBackOnlyACharacterTheEndCutsShort) {
  struct Case {
    Encoding encoding;
    std::string bytes;
    size_t complete;
  } cases[] = {
      {Encoding::kSingleByte, "ab\xD0", 3},
      {Encoding::kSingleByte, "", 0},
      // A lead byte waits for its trail byte, which may be 0x5C; a trail byte that looks like a
      // lead byte does not start another character.
      {Encoding::kDoubleByte, "a\x95", 1},
      {Encoding::kDoubleByte, "a\x95\\", 3},
      {Encoding::kDoubleByte, "\x81\x81", 2},
      {Encoding::kDoubleByte, "\x81\x81\x81", 2},
      {Encoding::kDoubleByte, "\x95", 0},
      // UTF-8: the start of a well-formed sequence waits, at any point before its last byte.
      {Encoding::kUtf8, "a\xD0", 1},
      {Encoding::kUtf8, "a\xD0\x96", 3},
      {Encoding::kUtf8, "\xE6", 0},
      {Encoding::kUtf8, "\xE6\x97", 0},
      {Encoding::kUtf8, "\xE6\x97\xA5", 3},
      {Encoding::kUtf8, "x\xF0\x9F\x98", 1},
      {Encoding::kUtf8, "x\xF0\x9F\x98\x80", 5},
      // Bytes that no continuation can make well-formed are shown at once, not held.
      {Encoding::kUtf8, "a\x80", 2},
      {Encoding::kUtf8, "a\xBF\xBF\xBF", 4},
      {Encoding::kUtf8, "a\xFF", 2},
      {Encoding::kUtf8, "a\xC0", 2},
      {Encoding::kUtf8, "a\xF5", 2},
      {Encoding::kUtf8, "a\xE0\x80", 3},     // overlong
      {Encoding::kUtf8, "a\xED\xA0", 3},     // surrogate
      {Encoding::kUtf8, "a\xF4\x90", 3},     // past U+10FFFF
      {Encoding::kUtf8, "a\xF0\x80\x80", 4}, // overlong
      {Encoding::kUtf8, "a\xE0\xA0", 1},
      {Encoding::kUtf8, "a\xF4\x8F\xBF", 1},
      {Encoding::kUtf8, "\xE6\x97\xA5\xE6\x97", 3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CompleteLength(Rule(c.encoding), c.bytes.data(), c.bytes.size()), c.complete)
        << ::testing::PrintToString(c.bytes) << " in encoding " << static_cast<int>(c.encoding);
  }
}

} // namespace
