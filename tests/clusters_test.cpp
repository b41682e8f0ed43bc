// The built executable on names whose characters, as a reader sees them, are several code points:
// each cut takes them whole, on Linux and on Windows in UTF-8.
#include "expected_output.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string kAccent = "\xCC\x81";                                      // U+0301, combining
const std::string kJapan = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";               // the flag, J and P
const std::string kFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";              // F and R
const std::string kWoman = "\xF0\x9F\x91\xA9";                               // U+1F469
const std::string kCoder = kWoman + "\xE2\x80\x8D" "\xF0\x9F\x92\xBB";       // and ZWJ, laptop
const std::string kThumb = "\xF0\x9F\x91\x8D";                               // U+1F44D
const std::string kTone = "\xF0\x9F\x8F\xBD";                                // U+1F3FD, medium
const std::string kHieut = "\xE1\x84\x92", kKiyeok = "\xE1\x84\x80";         // leading jamo
const std::string kHan = kHieut + "\xE1\x85\xA1\xE1\x86\xAB";                // 한 as three jamo
const std::string kGeul = kKiyeok + "\xE1\x85\xB3\xE1\x86\xAF";              // 글 as three jamo
const std::string kKa = "\xE0\xA4\x95", kSignI = "\xE0\xA4\xBF";             // क and the sign ि
const std::string kTa = "\xE0\xA4\xA4", kSignAa = "\xE0\xA4\xBE";            // त and ा

struct Row {
  const char *what;
  std::string name, cut;
  std::string renamed; // empty: the name does not qualify
};

class EndToEndClusters : public EachTargetTest {
protected:
  // Each row alone in the emptied directory: the listing, the count and what is left.
  void ExpectRows(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      for (const std::string &name : ListDirectory(dir.path()))
        ASSERT_EQ(unlink((dir / name).c_str()), 0);
      WriteFileBytes(dir / row.name, "content of " + row.name);
      RunResult r = Run({dir / "*", row.cut});
      std::string listing = row.renamed.empty() ? "" : row.name + " => " + row.renamed + "\n";
      EXPECT_EQ(r.out, Lines(GetParam(), listing + (row.renamed.empty() ? "0" : "1") +
                                             " files renamed.\n"));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      const std::string &now = row.renamed.empty() ? row.name : row.renamed;
      EXPECT_EQ(HeldIn(dir.path()), (Contents{{now, "content of " + row.name}}));
    }
  }
};

TEST_P(EndToEndClusters, LeadingCutDropsWholeClusters) {
  ExpectRows({
      {"a decomposed accent goes with its letter", "e" + kAccent + "cole.txt", "/F:1", "cole.txt"},
      {"a flag is one", kJapan + " Japan.jpg", "/F:1", " Japan.jpg"},
      {"so are two flags two", kJapan + kFrance + ".jpg", "/F:1", kFrance + ".jpg"},
      {"an emoji joined by ZWJ", kCoder + " notes.txt", "/F:1", " notes.txt"},
      {"a skin-tone modifier goes with its emoji", kThumb + kTone + "ok.txt", "/F:1", "ok.txt"},
      {"a Hangul syllable written as jamo", kHan + kGeul + ".txt", "/F:1", kGeul + ".txt"},
      {"a Devanagari vowel sign goes with its consonant", kKa + kSignI + kTa + kSignAa + ".txt",
       "/F:1", kTa + kSignAa + ".txt"},
  });
}

TEST_P(EndToEndClusters, CutTextIsTakenOnlyBetweenClusters) {
  ExpectRows({
      {"a letter is not taken from under its accent", "e" + kAccent + "te.txt", "/C:e",
       "e" + kAccent + "t.txt"},
      {"nor the accent from its letter", "e" + kAccent + ".txt", "/C:" + kAccent, ""},
      {"a flag is taken whole", kJapan + kFrance + ".jpg", "/C:" + kFrance, kJapan + ".jpg"},
      {"but not the halves of two", kJapan + kFrance + ".jpg",
       "/C:\xF0\x9F\x87\xB5\xF0\x9F\x87\xAB", ""},
      {"nor the woman of a ZWJ sequence", kCoder + kWoman + ".txt", "/C:" + kWoman,
       kCoder + ".txt"},
      {"nor the emoji of a skin-tone modifier", kThumb + kTone + kThumb + ".txt",
       "/C:" + kThumb, kThumb + kTone + ".txt"},
      {"nor a jamo of a syllable", kGeul + kKiyeok + ".txt", "/C:" + kKiyeok, kGeul + ".txt"},
      {"nor a consonant of its vowel sign", kKa + kSignI + kKa + ".txt", "/C:" + kKa,
       kKa + kSignI + ".txt"},
  });
}

INSTANTIATE_FOR_EACH_TARGET(EndToEndClusters);

// Only a Linux name may hold bytes that are no UTF-8; each such character stands alone, and the
// clusters on either side of it stay as they are.
TEST(EndToEndClustersLinux, CutShortByteStandsBetweenClusters) {
  ASSERT_EQ(TargetBroken(Target::kLinux), "");
  struct Case {
    const char *what;
    std::string name, cut, renamed;
  } cases[] = {
      {"it counts as one", "e" + kAccent + "\xCC" "x.txt", "/F:2", "x.txt"},
      {"and holds no accent after it", "\xCC" + kAccent + "x.txt", "/F:1", kAccent + "x.txt"},
      {"it is taken alone, not from inside the accent", "e" + kAccent + "\xCC" "x.txt", "/C:\xCC",
       "e" + kAccent + "x.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / c.name, "content of " + c.name);
    RunRequest request;
    request.args = {dir / "*", c.cut};
    request.workDir = dir.path();
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, c.name + " => " + c.renamed + "\n1 files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(HeldIn(dir.path()), (Contents{{c.renamed, "content of " + c.name}}));
  }
}

} // namespace
