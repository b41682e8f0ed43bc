#include "test_helpers.h"
#include "text/str255.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Str255Copy, ClampsIndexAndCount) {
  struct Case {
    const char *s;
    int32_t index, count;
    const char *expected;
  } cases[] = {
      {"abc", 0, 2, "ab"},   {"abc", 2, 10, "bc"},  {"abc", 4, 1, ""},   {"abc", 3, 1, "c"},
      {"abc", 2, -1, ""},    {"abc", -7, 2, "ab"},  {"abc", 1, 3, "abc"}, {"abc", 5, 3, ""},
      {"abc", 2, 2147483647, "bc"}, {"", 1, 1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Text(Copy(S(c.s), c.index, c.count)), c.expected)
        << c.s << " from " << c.index << " count " << c.count;
}

TEST(Str255Pos, FindsFirstOccurrenceByteExact) {
  struct Case {
    const char *sub, *s;
    int32_t expected;
  } cases[] = {
      {"b", "abcb", 2}, {"aa", "aaa", 1}, {"", "abc", 0},   {"abcd", "abc", 0},
      {"A", "abc", 0},  {"c", "abc", 3},  {"abc", "abc", 1}, {"x", "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Pos(S(c.sub), S(c.s)), c.expected) << c.sub << " in " << c.s;
}

TEST(Str255Pos, HighBytesAreOrdinaryBytes) {
  EXPECT_EQ(Pos(S("\xE9"), S("caf\xE9.txt")), 4);
  EXPECT_EQ(Pos(S("\xC9"), S("caf\xE9.txt")), 0);
}

TEST(Str255Append, StopsAt255Bytes) {
  Str255 dest = S(std::string(200, 'a'));
  Append(dest, S(std::string(45, 'b') + std::string(55, 'c')));
  EXPECT_EQ(Text(dest), std::string(200, 'a') + std::string(45, 'b') + std::string(10, 'c'));

  Str255 small = S("ab");
  Append(small, S("cd"));
  EXPECT_EQ(Text(small), "abcd");
}

TEST(Str255CString, CutsAfter255BytesAndRoundTrips) {
  std::string long_text(300, 'x');
  long_text[254] = 'y';
  Str255 s = FromCString(long_text.c_str());
  EXPECT_EQ(s.length, 255);
  EXPECT_EQ(s.bytes[254], 'y');
  EXPECT_EQ(FromCString("").length, 0);

  char buffer[260];
  std::memset(buffer, '#', sizeof buffer);
  ToCString(s, buffer);
  EXPECT_EQ(std::strlen(buffer), 255u);
  EXPECT_EQ(buffer[256], '#') << "writes exactly length + 1 bytes";
}

TEST(Str255Equals, ComparesLengthAndBytes) {
  EXPECT_FALSE(Equals(S("/F:"), S("/f:")));
  EXPECT_FALSE(Equals(S("ab"), S("abc")));
  EXPECT_TRUE(Equals(S("ab"), S("ab")));
  Str255 copy;
  Assign(copy, S("xyz"));
  EXPECT_TRUE(Equals(copy, S("xyz")));
}

} // namespace
