#include "reference_rewrite.h"
#include "rename/rewrite.h"
#include "str255_shorthands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

RenameOptions Options(int16_t cutCount, const std::vector<std::string> &patterns) {
  RenameOptions options;
  options.mask = S("*");
  options.cutCount = cutCount;
  options.patternCount = 0;
  options.listOnly = false;
  options.strayWord = 0;
  for (const std::string &p : patterns) {
    PatternEntry &slot = options.patterns.slots[options.patternCount++];
    slot.text = S(p);
    slot.length = slot.text.length;
  }
  return options;
}

const CharRule kUtf8 = reference::Rule(Encoding::kUtf8);
const CharRule kSingleByte = reference::Rule(Encoding::kSingleByte);
const CharRule kDoubleByte = reference::Rule(Encoding::kDoubleByte);

// ASCII names come out the same under every rule.
TEST(RewriteName, CutsLeadingCharactersThenEachPatternOnce) {
  struct Case {
    int16_t cutCount;
    std::vector<std::string> patterns;
    std::string oldName;
    std::string newName;
    bool qualifies;
  } cases[] = {
      {3, {}, "abcdef.txt", "def.txt", true},
      {0, {"x", "y"}, "axbyc", "abc", true},
      {0, {"x", "y"}, "axbc", "abc", false},
      {1, {"zz"}, "abc", "bc", true},
      {1, {"x", "q", "y"}, "_axbyc", "abyc", true},
      {0, {"x", "q", "y"}, "axbyc", "abyc", false},
      {0, {"aa"}, "aaaa", "aa", true},
      {2, {"ab"}, "abab.txt", ".txt", true},
      {2, {"bc"}, "abcd", "cd", true},
      {0, {"abc"}, "abc", "", true},
      {0, {"b", "ac"}, "abc", "", true},
      {0, {"TXT"}, "a.txt", "a.txt", false},
      {5, {}, "abc", "", true},
      {3, {}, "abc", "", true},
      {0, {"_old"}, "a_old.txt", "a.txt", true},
      {0, {"_old"}, "b.txt", "b.txt", false},
  };
  for (const CharRule &rule : {kSingleByte, kDoubleByte, kUtf8}) {
    for (const Case &c : cases) {
      RenameOptions options = Options(c.cutCount, c.patterns);
      Rewrite r = RewriteName(S(c.oldName), options, true, rule);
      EXPECT_EQ(Text(r.newName), c.newName) << c.oldName;
      EXPECT_EQ(r.qualifies, c.qualifies) << c.oldName;
      EXPECT_EQ(Qualifies(S(c.oldName), options, rule), c.qualifies) << c.oldName;
    }
  }
}

TEST(RewriteName, NeverSplitsACharacter) {
  struct Case {
    const char *what;
    const CharRule &rule;
    int16_t cutCount;
    std::vector<std::string> patterns;
    std::string oldName;
    std::string newName;
    bool qualifies;
  } cases[] = {
      {"Latin", kUtf8, 1, {}, "\xC3\x9C-Bahn.txt", "-Bahn.txt", true},
      {"CJK", kUtf8, 1, {}, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x9C\xAC.txt", true},
      {"emoji and ill-formed bytes", kUtf8, 3, {}, "\xF0\x9F\x98\x80\xE6\x97\xFFx", "x", true},
      {"a cut longer than the name in characters", kUtf8, 3, {}, "\xE6\x97\xA5\xE6\x9C\xAC",
       "", true},
      {"a byte inside a character stays, the whole one goes", kUtf8, 0, {"\xA9"},
       "a\xC3\xA9x\xA9", "a\xC3\xA9x", true},
      {"only inside a character: not found", kUtf8, 0, {"\xA9"}, "a\xC3\xA9x", "a\xC3\xA9x",
       false},
      {"the cut went past the text", kUtf8, 1, {"\xE6\x97\xA5"}, "\xE6\x97\xA5\xE6\x9C\xAC",
       "\xE6\x9C\xAC", true},
      {"a removal can join the bytes around it into one character", kUtf8, 0, {"X", "\x97\xA5"},
       "\xE6X\x97\xA5", "\xE6\x97\xA5", false},
      {"double-byte: lead and trail go together", kDoubleByte, 1, {}, "\x95\x5C" "a", "a", true},
      {"double-byte: a trail byte is no match", kDoubleByte, 0, {"\x5C"}, "x\x95\x5C\x5C",
       "x\x95\x5C", true},
      {"single-byte stays byte-wise", kSingleByte, 1, {"\xA9"}, "\xC3\x9C\xC3\xA9x\xA9",
       "\x9C\xC3x\xA9", true},
  };
  for (const Case &c : cases) {
    RenameOptions options = Options(c.cutCount, c.patterns);
    Rewrite r = RewriteName(S(c.oldName), options, true, c.rule);
    EXPECT_EQ(Text(r.newName), c.newName) << c.what;
    EXPECT_EQ(r.qualifies, c.qualifies) << c.what;
    EXPECT_EQ(Qualifies(S(c.oldName), options, c.rule), c.qualifies) << c.what;
  }
}

TEST(RewriteName, WithoutPatternsAppliedOnlyTheLeadingCutCounts) {
  Rewrite none = RewriteName(S("axb"), Options(0, {"x"}), false, kUtf8);
  EXPECT_EQ(Text(none.newName), "axb");
  EXPECT_FALSE(none.qualifies);

  Rewrite cut = RewriteName(S("axb"), Options(1, {"x"}), false, kUtf8);
  EXPECT_EQ(Text(cut.newName), "xb");
  EXPECT_TRUE(cut.qualifies);
}

TEST(RewriteName, RemovesByTheStoredLength) {
  RenameOptions options = Options(0, {"ab"});
  options.patterns.slots[0].length = 1;
  EXPECT_EQ(Text(RewriteName(S("xaby"), options, true, kUtf8).newName), "xby");
}

TEST(RewriteName, WorksOnFull255ByteNames) {
  std::string name = std::string(200, 'a') + "MID" + std::string(52, 'z');
  Rewrite r = RewriteName(S(name), Options(1, {"MID"}), true, kUtf8);
  EXPECT_EQ(Text(r.newName), std::string(199, 'a') + std::string(52, 'z'));
}

} // namespace
