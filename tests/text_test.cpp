#include "reference_glob.h"
#include "reference_rewrite.h"
#include "str255_shorthands.h"
#include "text/chars.h"
#include "text/grapheme_break.h"
#include "text/match.h"
#include "text/ntfs_order.h"
#include "text/str255.h"
#include "text/windows_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

TEST(Str255Delete, RemovesInPlaceClampedAsCopyIs) {
  struct Case {
    const char *s;
    int32_t index, count;
    const char *expected;
  } cases[] = {
      {"abcde", 2, 2, "ade"}, {"abc", 0, 2, "c"},   {"abc", 2, 10, "a"},  {"abc", 4, 1, "abc"},
      {"abc", 3, 1, "ab"},    {"abc", 2, -1, "abc"}, {"abc", -7, 2, "c"}, {"abc", 1, 3, ""},
      {"abc", 2, 2147483647, "a"}, {"", 1, 1, ""},
  };
  for (const Case &c : cases) {
    Str255 s = S(c.s);
    Delete(s, c.index, c.count);
    EXPECT_EQ(Text(s), c.expected) << c.s << " from " << c.index << " count " << c.count;
  }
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

// The lengths of the characters that the bytes of text fall into, read with the tool's rule.
std::vector<size_t> CharLengths(const CharRule &rule, const std::string &text) {
  std::vector<size_t> lengths;
  for (size_t at = 0; at < text.size(); at += lengths.back())
    lengths.push_back(CharLength(rule, text.data() + at, text.size() - at));
  return lengths;
}

TEST(CharRule, Utf8IsWellFormedSequencesAndMaximalSubparts) {
  CharRule utf8 = reference::Rule(Encoding::kUtf8);
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<size_t> lengths;
  } cases[] = {
      {"the example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {1, 3, 2, 1, 1, 1, 1, 1, 1, 1}},
      {"ASCII", "a.txt", {1, 1, 1, 1, 1}},
      {"two, three and four bytes", "\xC3\x9C\xE6\x97\xA5\xF0\x9F\x98\x80", {2, 3, 4}},
      {"a combining mark is a character of its own", "e\xCC\x81", {1, 2}},
      {"lowest and highest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"
       "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {2, 2, 3, 3, 4, 4}},
      {"overlong two bytes", "\xC0\xAF\xC1\xBF", {1, 1, 1, 1}},
      {"overlong three bytes", "\xE0\x9F\xBF", {1, 1, 1}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", {1, 1, 1, 1}},
      {"surrogate", "\xED\xA0\x80\xED\x9F\xBF", {1, 1, 1, 3}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {1, 1, 1, 1}},
      {"bytes that lead nothing", "\xF5\x80\xF8\xFE\xFF", {1, 1, 1, 1, 1}},
      {"stray continuation bytes", "\x80\xBF" "a", {1, 1, 1}},
      {"truncated at the end", "a\xE6\x97", {1, 2}},
      {"truncated four bytes at the end", "\xF0\x9F\x98", {3}},
      {"lead at the end", "a\xC3", {1, 1}},
      {"broken by a lead", "\xE6\x97\xE6\x97\xA5", {2, 3}},
      {"broken by ASCII", "\xF0\x9F.", {2, 1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CharLengths(utf8, c.bytes), c.lengths) << c.what;
}

TEST(CharRule, DoubleAndSingleByteCodePages) {
  CharRule cp932 = reference::Rule(Encoding::kDoubleByte);
  EXPECT_EQ(CharLengths(cp932, "x\x95\x5C\x5C"), (std::vector<size_t>{1, 2, 1}));
  EXPECT_EQ(CharLengths(cp932, "\x81\x81\x81"), (std::vector<size_t>{2, 1}))
      << "a lead byte at the very end is one";
  EXPECT_EQ(CharLengths(cp932, "\xA0\x81"), (std::vector<size_t>{1, 1}));
  EXPECT_EQ(CharLengths(reference::Rule(Encoding::kSingleByte), "\xC3\xA9\x95\x5C"),
            (std::vector<size_t>{1, 1, 1, 1}));
}

TEST(CharRule, LeadingClustersInBytes) {
  CharRule utf8 = reference::Rule(Encoding::kUtf8);
  Str255 name = S("\xE6\x97\xA5\xE6\x9C\xAC.txt");
  struct Case {
    int32_t clusters, bytes;
  } cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 7}, {6, 10}, {7, 10}, {32767, 10}, {-1, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(ClusterBytes(utf8, name, c.clusters), c.bytes) << c.clusters;
  EXPECT_EQ(ClusterBytes(reference::Rule(Encoding::kSingleByte), name, 2), 2);
  EXPECT_EQ(ClusterBytes(reference::Rule(Encoding::kDoubleByte), S("\x95\x5C" "ab"), 1), 2);
  EXPECT_EQ(ClusterBytes(reference::Rule(Encoding::kDoubleByte), S("e\xCC\x81"), 1), 1)
      << "a code page's characters, however UTF-8 would join them";
}

// The lengths of the clusters of text, read one after the other with the tool's rule.
std::vector<size_t> ClusterLengths(const std::string &text) {
  CharRule utf8 = reference::Rule(Encoding::kUtf8);
  std::vector<size_t> lengths;
  for (size_t at = 0; at < text.size(); at += lengths.back())
    lengths.push_back(ClusterLength(utf8, text.data() + at, text.size() - at));
  return lengths;
}

std::string Utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Every case that Unicode publishes with the break rules, from the copy committed beside the
// table: "÷ 0061 × 0308 ÷ 0062 ÷", where ÷ marks a boundary and × none. The tool and the
// reference must both find exactly the boundaries marked.
TEST(Clusters, EveryPublishedBreakTestCase) {
  std::ifstream file(CROPNAME_SOURCE_DIR "/src/text/GraphemeBreakTest.txt");
  ASSERT_TRUE(file.is_open());
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, std::string("# GraphemeBreakTest-") + kGraphemeUnicodeVersion + ".txt")
      << "the test data and the table are of one version";
  const std::string breaks = "\xC3\xB7", joins = "\xC3\x97";
  size_t cases = 0;
  while (std::getline(file, line)) {
    std::string marks = line.substr(0, line.find('#'));
    if (marks.find_first_not_of(" \t") == std::string::npos)
      continue;
    std::istringstream words(marks);
    std::string text;
    std::vector<size_t> boundaries;
    for (std::string word; words >> word;) {
      if (word == breaks)
        boundaries.push_back(text.size());
      else if (word != joins)
        text += Utf8(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    }
    std::vector<size_t> lengths;
    for (size_t k = 1; k < boundaries.size(); ++k)
      lengths.push_back(boundaries[k] - boundaries[k - 1]);
    EXPECT_EQ(ClusterLengths(text), lengths) << line;
    EXPECT_EQ(reference::ClusterBoundaries(reference::Rule(Encoding::kUtf8), text), boundaries)
        << line;
    ++cases;
  }
  EXPECT_GT(cases, 600u);
}

TEST(Clusters, IllFormedBytesStandAlone) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<size_t> lengths;
  } cases[] = {
      {"a cut-short accent after its letter", "e\xCC" "x", {1, 1, 1}},
      {"a stray continuation byte before an accent", "\x80\xCC\x81", {1, 2}},
      {"a cut-short joiner inside an emoji sequence", "\xF0\x9F\x91\xA9\xE2\x80\xF0\x9F\x92\xBB",
       {4, 2, 4}},
      {"a cut-short flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87", {4, 3}},
      {"CR LF, and ASCII otherwise one by one", "a\r\n\rb", {1, 2, 1, 1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClusterLengths(c.bytes), c.lengths) << c.what;
}

TEST(Clusters, CutTextIsFoundOnlyBetweenClusters) {
  struct Case {
    Encoding encoding;
    const char *sub, *s;
    int32_t expected;
  } cases[] = {
      {Encoding::kUtf8, "\xA9", "a\xC3\xA9x\xA9", 5},     // the one inside the e with acute is passed over
      {Encoding::kUtf8, "\xA9", "a\xC3\xA9x", 0},
      {Encoding::kUtf8, "\xC3", "a\xC3\xA9x\xC3", 5},     // starts on a boundary, ends inside
      {Encoding::kUtf8, "\xA9x", "a\xC3\xA9x", 0},         // ends on one, starts inside
      {Encoding::kUtf8, "\xC3\xA9", "a\xC3\xA9x", 2},
      {Encoding::kUtf8, "\xE6\x97", "\xE6\x97\xA5\xE6\x97", 4}, // the truncated one at the end
      {Encoding::kUtf8, "ab", "xaab", 3},
      {Encoding::kUtf8, "", "abc", 0},
      {Encoding::kUtf8, "e", "e\xCC\x81" "e", 4},             // not from under its accent
      {Encoding::kUtf8, "\xCC\x81", "e\xCC\x81", 0},
      {Encoding::kUtf8, "e", "e\xCC", 1},                      // a cut-short accent joins nothing
      {Encoding::kUtf8, "a", "\xD8\x80" "a-a", 5},             // a prepended mark holds what follows
      {Encoding::kUtf8, "\n", "a\r\nb\n", 5},
      {Encoding::kUtf8, "\r", "\r\n\r", 3},
      {Encoding::kUtf8, "\xF0\x9F\x87\xB5\xF0\x9F\x87\xAF",  // PJ inside the flags JP JP
       "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 0},
      {Encoding::kUtf8, "\xF0\x9F\x91\xA9", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xF0\x9F\x91\xA9",
       13},                                                    // not the woman of a ZWJ sequence
      {Encoding::kSingleByte, "\xA9", "a\xC3\xA9x\xA9", 3},
      {Encoding::kDoubleByte, "\x5C", "x\x95\x5C\x5C", 4},
      {Encoding::kDoubleByte, "\x5C", "x\x95\x5C", 0},
      {Encoding::kDoubleByte, "e", "e\xCC\x81", 1},
  };
  for (const Case &c : cases) {
    CharRule rule = reference::Rule(c.encoding);
    std::string sub = c.sub, s = c.s;
    size_t found = reference::FindWhole(rule, s, sub);
    EXPECT_EQ(ClusterPos(rule, S(sub), S(s)), c.expected)
        << ::testing::PrintToString(sub) << " in " << ::testing::PrintToString(s);
    EXPECT_EQ(found == std::string::npos ? 0 : static_cast<int32_t>(found + 1), c.expected)
        << "reference: " << ::testing::PrintToString(sub) << " in " << ::testing::PrintToString(s);
  }
}

// Where console output may be cut without splitting a character.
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
    EXPECT_EQ(CompleteLength(reference::Rule(c.encoding), c.bytes.data(), c.bytes.size()), c.complete)
        << ::testing::PrintToString(c.bytes) << " in encoding " << static_cast<int>(c.encoding);
  }
}

// The matcher decides most names by bytes; every case here is one where bytes alone could
// decide wrongly, or where a faster path must still give the slow one's answer.
TEST(MaskMatches, WholeCharactersInEveryEncoding) {
  const Encoding utf8 = Encoding::kUtf8, single = Encoding::kSingleByte, cp932 = Encoding::kDoubleByte;
  struct Case {
    Encoding encoding;
    std::string mask, name;
    bool matches;
  } cases[] = {
      {utf8, "*.txt", "ab1.txt", true},
      {utf8, "*.txt", ".txt", true},
      {utf8, "*.txt", "txt", false},
      {utf8, "*.txt", "ab1.txt.bak", false},
      {utf8, "*.txt", "日記.txt", true},
      {utf8, "IMG_*", "IMG_", true},
      {utf8, "IMG_*", "img_0412.jpg", false},
      {utf8, "*(copy)*", "IMG_0413 (copy).jpg", true},
      {utf8, "*(copy)*", "(copy)", true},
      {utf8, "*(copy)*", "Фото (cop).jpg", false},
      {utf8, "*富士山*", "IMG_0415 富士山.jpg", true},
      {utf8, "*.*", "readme", false},
      {utf8, "*.*", "read.me", true},
      {utf8, "", "", true},
      {utf8, "", "a", false},
      {utf8, "*", "", true},
      {utf8, "abc", "abc", true},
      {utf8, "abc", "abcd", false},
      // Each part between stars at its leftmost place, and the ends never overlapping.
      {utf8, "a*b*c", "aXbYbZc", true},
      {utf8, "a*b*c", "acb", false},
      {utf8, "*aab", "aaab", true},
      {utf8, "a*a", "a", false},
      {utf8, "*ab*ab*", "abab", true},
      {utf8, "*ab*ab*", "aba", false},
      // '?' is one whole character, however many bytes it has.
      {utf8, "?", "日", true},
      {utf8, "??", "日", false},
      {utf8, "?.txt", "é.txt", true},
      {utf8, "IMG_????.jpg", "IMG_0é12.jpg", true},
      {utf8, "IMG_????.jpg", "IMG_01234.jpg", false},
      {utf8, "*.???", "写真.jpg", true},
      {utf8, "*.???", "写真.jpeg", false},
      {utf8, "*?日", "a日", true},
      {utf8, "*?日", "日", false},
      {utf8, "?\xA5", "\xE6\x97\xA5", false},
      {utf8, "*?*", "", false},
      {utf8, "*日*?", "日本", true},
      {utf8, "*é*?", "aé", false},
      {utf8, "??", "\x80\x80", true},
      {utf8, "?", "\xE6\x97", true}, // a sequence cut short is one character
      // A literal is the very same character: never a byte inside one, never part of one.
      {utf8, "*\xA9", "x\xA9", true},
      {utf8, "*\xA9", "\xC3\xA9", false},
      {utf8, "*\xA9*", "a\xC3\xA9z", false},
      {utf8, "\xC3*", "\xC3x", true},
      {utf8, "\xC3*", "\xC3\xA9", false},
      {utf8, "*\xE6\x97", "\xE6\x97\xA5\xE6\x97", true},
      {utf8, "\xE6\x97*", "\xE6\x97\xA5", false},
      {single, "?", "\xC3\xA9", false},
      {single, "??", "\xC3\xA9", true},
      {single, "*\xA9", "\xC3\xA9", true},
      // In a double-byte code page a trail byte may be '\', '*' or 'x': it is no character of
      // its own, nor is it a wildcard or an escape in the mask.
      {cp932, "*\\\\*", "\x95\\", false},
      {cp932, "*\\\\*", "\x95\\" "a\\", true},
      {cp932, "\x95\\*", "\x95\\*", true},
      {cp932, "\x95\\*", "\x95\\x", true},
      {cp932, "[\x95\\]", "\x95\\", true},
      {cp932, "[\x95\\]", "\\", false},
      {cp932, "?", "\x95\\", true},
      {cp932, "??", "\x95\\", false},
      {cp932, "*x", "\x81x", false},
      {cp932, "*x", "a\x81xx", true},
      {cp932, "\x81*", "\x81*", true},
      {cp932, "\x81*", "\x81x", false},
      {cp932, "a?c", "abc", true},
      {cp932, "ab\x81", "ab\x81", true},
      {cp932, "ab\x81", "ab\x81x", false},
  };
  for (const Case &c : cases) {
    CharRule rule = reference::Rule(c.encoding);
    EXPECT_EQ(MaskMatches(rule, c.mask.data(), c.mask.size(), c.name.data(), c.name.size()),
              c.matches)
        << ::testing::PrintToString(c.mask) << " on " << ::testing::PrintToString(c.name)
        << " in encoding " << static_cast<int>(c.encoding);
    // The fuzz target holds the matcher to the reference; here the reference to the cases.
    EXPECT_EQ(reference::MaskMatches(rule, c.mask, c.name), c.matches)
        << "reference: " << ::testing::PrintToString(c.mask) << " on "
        << ::testing::PrintToString(c.name);
  }
}

// Linux hides dot names from every mask that does not start with a literal '.'; Windows does not.
TEST(MaskMatches, DotNamesOnlyForAMaskThatStartsWithADot) {
  const CharRule rule = reference::Rule(Encoding::kUtf8);
  struct Case {
    std::string mask, name;
    bool hidden; // the answer under DotNames::kHidden; kPlain gives the plain matcher's
  } cases[] = {
      {"*", ".git", false},         {"*", ".bashrc", false},     {"*", "ab", true},
      {".*", ".git", true},         {".*", ".bashrc", true},     {".*", "ab", false},
      {"?x", ".x", false},          {"?bashrc", ".bashrc", false}, {"*rc", ".bashrc", false},
      {".b*", ".bashrc", true},     {".b*", ".git", false},      {"*.*", ".git", false},
      {"*.*", "a.b", true},         {"*.*", "ab", false},        {".git", ".git", true},
      {"\\.*", ".git", true},       {"[.]*", ".git", false},     {"\\.", ".", false},
      {"[!a]*", ".git", false},     {"\\?*", ".git", false},
      {".*", ".", false},           {".*", "..", false},         {".?", "..", false},
      {"*", ".", false},            {"..*", "...", true},        {"*", "a.", true},
      {"", ".", false},
  };
  for (const Case &c : cases) {
    Mask hidden = PrepareMask(rule, c.mask.data(), c.mask.size(), DotNames::kHidden);
    EXPECT_EQ(MaskMatches(hidden, c.name.data(), c.name.size()), c.hidden)
        << c.mask << " on " << c.name;
    Mask plain = PrepareMask(rule, c.mask.data(), c.mask.size());
    EXPECT_EQ(MaskMatches(plain, c.name.data(), c.name.size()),
              reference::MaskMatches(rule, c.mask, c.name))
        << c.mask << " on " << c.name << " with dot names plain";
  }
}

// Windows sorts a search's names as its own file system keeps them: their upper case, compared in
// UTF-16 units. Each row is a name as found and its upper case as Windows maps it; the rows are in
// that order, which is neither the names' byte order (B _a ab é € ｚ 😀) nor the order of their
// bytes in code page 1252 (B _a ab € é).
TEST(NameOrder, SortsUpperCasedNamesAsUtf16Units) {
  struct Row {
    const char *name, *upper;
  } rows[] = {
      {"ab", "AB"},
      {"B", "B"},
      {"_a", "_A"},
      {"\xC3\xA9", "\xC3\x89"},                 // é, É
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},         // €, 0x80 in code page 1252
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // U+1F600: surrogates D83D DE00
      {"\xEF\xBD\x9A", "\xEF\xBC\xBA"},         // fullwidth z, Z: U+FF3A
  };
  std::vector<std::string> expected, sorted;
  for (const Row &row : rows)
    expected.push_back(row.upper);
  for (auto it = std::rbegin(rows); it != std::rend(rows); ++it)
    sorted.push_back(it->upper);
  std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
    return CompareInUtf16Order(a.data(), a.size(), b.data(), b.size()) < 0;
  });
  EXPECT_EQ(sorted, expected);
}

TEST(NameOrder, ComparesUnitByUnitAndShorterFirst) {
  struct Case {
    const char *what;
    std::string a, b;
    int sign;
  } cases[] = {
      {"the same text", "A\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80", 0},
      {"both empty", "", "", 0},
      {"a prefix comes first", "AB", "ABC", -1},
      {"the empty text comes first", "", "A", -1},
      {"U+D7FF before a surrogate pair", "\xED\x9F\xBF", "\xF0\x90\x80\x80", -1},
      {"a surrogate pair before U+E000", "\xF4\x8F\xBF\xBF", "\xEE\x80\x80", -1},
      {"surrogate pairs in code point order", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", -1},
      // Upper-cased one UTF-16 unit at a time, U+10428 stays small: DC00 comes before DC28.
      {"a capital above U+FFFF before its small letter", "\xF0\x90\x90\x80" "B",
       "\xF0\x90\x90\xA8" "A", -1},
      {"U+E000 before U+FFFF", "\xEE\x80\x80", "\xEF\xBF\xBF", -1},
      {"bytes that form no character after every character", "\xEF\xBF\xBF", "\xFF", -1},
      {"a sequence cut short after every character", "\xF4\x8F\xBF\xBF", "\xE6\x97", -1},
      {"ill-formed bytes by their values", "\xE6\x97", "\xE6\x98", -1},
      {"ill-formed bytes are not the same text", "\xE6\x97" "A", "\xE6\x97\xC3", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CompareInUtf16Order(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.sign)
        << c.what;
    EXPECT_EQ(CompareInUtf16Order(c.b.data(), c.b.size(), c.a.data(), c.a.size()), -c.sign)
        << c.what;
  }
}

// A typed mask as Windows' own search hands it to the file system: '<' any run up to the name's
// last dot, which may end it, '>' one character or nothing at a dot or the end, '"' a dot or
// nothing at the end.
TEST(WindowsMask, TranslatesAsTheSystemsSearch) {
  struct Case {
    std::string mask;
    bool verbatim;
    std::string translated;
  } cases[] = {
      {"a.*", false, "a\"*"},      {"*.", false, "<"},           {"*.a", false, "<.a"},
      {"?.?", false, ">\">"},      {"f*f.*", false, "f*f\"*"},   {"*.*a", false, "<\"*a"},
      {"a?.", false, "a>"},        {"*.*", false, "*"},          {"*.*.", false, "*"},
      {"*.txt.", false, "<.txt"},  {"*", false, "*"},            {"a.b", false, "a.b"},
      {"????", false, ">>>>"},     {"a*b", false, "a*b"},        {"a. .", false, "a"},
      {"*.. ", false, "*"},        {"*.*. .", false, "*"},       {"a ", false, "a"},
      {"a<b>c", false, "a<b>c"},   {"a ", true, "a "},           {"a..", true, "a."},
      {"*. ", true, "<. "},        {"*.", true, "<"},            {"*.*..", true, "<\"<."},
      {"\xC3\xA9?.*", false, "\xC3\xA9>\"*"},
  };
  for (const Case &c : cases) {
    char out[64];
    size_t length = TranslateWindowsMask(c.mask.data(), c.mask.size(), c.verbatim, out);
    EXPECT_EQ(std::string(out, length), c.translated) << c.mask << (c.verbatim ? " verbatim" : "");
  }
}

// The wildcards by themselves, in whole characters: one above U+FFFF is one character.
TEST(WindowsMask, WildcardsTakeWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80", e = "\xC3\xA9";
  struct Case {
    std::string mask, name;
    bool matches;
  } cases[] = {
      {">", emoji, true},
      {">>", emoji + "x", true},
      {">", emoji + "x", false},
      {"?", emoji, true},
      {"?", "", false},
      {">", "", true},
      {"\"", "", true},
      {"\"", ".", true},
      {"\"", "x", false},
      {"a>", "a.", true}, // a dot that ends the name is one '>' takes
      {"a>", "a.b", false},
      {"a>.", "a.", true},
      {"<", "a.b.c", false},
      {"<.c", "a.b.c", true},
      {"<c", "a.b.c", true}, // the run ends by taking the last dot
      {"<", "a.b", false},
      {"<.<", "a.b.c", true}, // the first '<' takes "a.b", short of the last dot
      {"<.<.<", "a.b", false},
      {"*.<", "a.b.c", true},
      {"x<", "x" + e + "y", true},
      {e + "*", e + "z", true},
      {e + "*", "\xC3\x89z", false}, // case is the caller's
      {"a*", "a", true},
      {"*a*b*c*", "xaybzc", true},
      {"*a*b*c*", "xaybz", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(WindowsMaskMatches(c.mask.data(), c.mask.size(), c.name.data(), c.name.size()),
              c.matches)
        << "'" << c.mask << "' on '" << c.name << "'";
  }
}

// The documented meanings, read straight: each wildcard tries every length it may take.
bool MatchesAsDocumented(const std::string &mask, size_t m, const std::string &name, size_t n,
                         size_t lastDot) {
  if (m == mask.size())
    return n == name.size();
  char c = mask[m];
  bool atEnd = n == name.size();
  switch (c) {
  case '*':
  case kDosStar:
    for (size_t k = n; k <= name.size(); ++k) {
      if (MatchesAsDocumented(mask, m + 1, name, k, lastDot))
        return true;
      if (c == kDosStar && k == lastDot && k < name.size())
        return MatchesAsDocumented(mask, m + 1, name, k + 1, lastDot);
      if (k == name.size())
        break;
    }
    return false;
  case '?':
    return !atEnd && MatchesAsDocumented(mask, m + 1, name, n + 1, lastDot);
  case kDosQm:
    if (n + 1 == name.size() && name[n] == '.' &&
        MatchesAsDocumented(mask, m + 1, name, n + 1, lastDot))
      return true;
    if (atEnd || name[n] == '.')
      return MatchesAsDocumented(mask, m + 1, name, n, lastDot);
    return MatchesAsDocumented(mask, m + 1, name, n + 1, lastDot);
  case kDosDot:
    if (atEnd)
      return MatchesAsDocumented(mask, m + 1, name, n, lastDot);
    return name[n] == '.' && MatchesAsDocumented(mask, m + 1, name, n + 1, lastDot);
  default:
    return !atEnd && name[n] == c && MatchesAsDocumented(mask, m + 1, name, n + 1, lastDot);
  }
}

// Every mask of up to four characters from a small alphabet over every name of up to four.
TEST(WindowsMask, MatcherAgreesWithTheDocumentedMeanings) {
  const std::string maskAlphabet = std::string("a.*?") + kDosStar + kDosQm + kDosDot;
  const std::string nameAlphabet = "a.b";
  auto all = [](const std::string &alphabet, size_t longest) {
    std::vector<std::string> texts = {""};
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].size() == longest)
        continue;
      for (char c : alphabet)
        texts.push_back(texts[i] + c);
    }
    return texts;
  };
  int disagreements = 0;
  for (const std::string &mask : all(maskAlphabet, 4)) {
    for (const std::string &name : all(nameAlphabet, 4)) {
      size_t lastDot = name.rfind('.');
      bool expected = MatchesAsDocumented(mask, 0, name, 0,
                                          lastDot == std::string::npos ? name.size() : lastDot);
      if (WindowsMaskMatches(mask.data(), mask.size(), name.data(), name.size()) != expected &&
          ++disagreements <= 5)
        ADD_FAILURE() << "'" << mask << "' on '" << name << "': expected " << expected;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

} // namespace
