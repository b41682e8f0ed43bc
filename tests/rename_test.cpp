#include "rename/rewrite.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

RenameOptions Options(int16_t cutCount, const std::vector<std::string> &patterns) {
  RenameOptions options;
  options.mask = S("*");
  options.cutCount = cutCount;
  options.patternCount = 0;
  for (const std::string &p : patterns) {
    PatternEntry &slot = options.patterns.slots[options.patternCount++];
    slot.text = S(p);
    slot.length = slot.text.length;
  }
  return options;
}

TEST(RewriteName, CutsLeadingBytesThenEachPatternOnce) {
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
  for (const Case &c : cases) {
    Rewrite r = RewriteName(S(c.oldName), Options(c.cutCount, c.patterns), true);
    EXPECT_EQ(Text(r.newName), c.newName) << c.oldName;
    EXPECT_EQ(r.qualifies, c.qualifies) << c.oldName;
  }
}

TEST(RewriteName, WithoutPatternsAppliedOnlyTheLeadingCutCounts) {
  Rewrite none = RewriteName(S("axb"), Options(0, {"x"}), false);
  EXPECT_EQ(Text(none.newName), "axb");
  EXPECT_FALSE(none.qualifies);

  Rewrite cut = RewriteName(S("axb"), Options(1, {"x"}), false);
  EXPECT_EQ(Text(cut.newName), "xb");
  EXPECT_TRUE(cut.qualifies);
}

TEST(RewriteName, RemovesByTheStoredLength) {
  RenameOptions options = Options(0, {"ab"});
  options.patterns.slots[0].length = 1;
  EXPECT_EQ(Text(RewriteName(S("xaby"), options, true).newName), "xby");
}

TEST(RewriteName, WorksOnFull255ByteNames) {
  std::string name = std::string(200, 'a') + "MID" + std::string(52, 'z');
  Rewrite r = RewriteName(S(name), Options(1, {"MID"}), true);
  EXPECT_EQ(Text(r.newName), std::string(199, 'a') + std::string(52, 'z'));
}

} // namespace
