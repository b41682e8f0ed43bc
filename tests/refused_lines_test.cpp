// Command lines that the tool refuses before it searches, run as a user types them: one stderr
// line that names the word and why, the usage text, status 1, and the directory left as it was.
#include "expected_output.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

void FilesIn(const TempDir &dir, const Names &names) {
  for (const std::string &name : names)
    WriteFileBytes(dir / name, "");
}

// What /? adds after the usage text on Windows.
constexpr char kConsoleHelpNotes[] =
    "     /L             list the renames and what would fail; rename nothing\n"
    "     /S             skip the files whose new names are taken; rename the rest\n"
    "                    (not subfolders, as for dir and del)\n"
    "     /U             put back what the last run renamed; with /L, show it only;\n"
    "                    with /S, skip the files that cannot be put back\n"
    "The last run is recorded in %LOCALAPPDATA%\\CropName\\last-run.\n"
    "The rules for masks, the undo and exit statuses are in CropName.txt.\n";

const std::string kOptions = "the options are /F:n, /C:part, /L and /S";

// searches: the line is to be searched, so its mask is checked first; the others are refused
// before any search, and some have no mask.
RunResult RunIn(const TempDir &dir, Target target, const std::vector<std::string> &args,
                bool searches = false) {
  RunRequest request = RequestIn(dir, target, args);
  request.checkMask = searches;
  return RunTool(request);
}

TEST(RefusedLinesLinux, SayWhatIsWrongWithTheLine) {
  const Names files = {"IMG_0001.jpg", "IMG_0002.jpg"};
  TempDir dir;
  FilesIn(dir, files);
  const std::string mask = dir / "IMG_*";
  const std::string undo = "\"--undo\" is refused beside other words: it takes only /L and /S";
  const std::string first =
      " stands where the mask belongs: the mask comes first, then the options";
  struct Case {
    std::vector<std::string> args;
    std::string message; // after the prefix
  } cases[] = {
      {{mask, "/F:four"}, "\"/F:four\" is refused: its count is not a number"},
      {{mask, "/F:"}, "\"/F:\" is refused: its count is not a number"},
      {{mask, "/F:4x", "/F:"}, "\"/F:\" is refused: its count is not a number"},
      {{mask, "/F:-4"}, "\"/F:-4\" is refused: its count is negative"},
      {{mask, "/F:-4", "/C:_"}, "\"/F:-4\" is refused: its count is negative"},
      {{mask, "/F:40000"}, "\"/F:40000\" is refused: its count is out of range"},
      {{mask, "/F:65536"}, "\"/F:65536\" is refused: its count is out of range"},
      {{"/F:4", mask}, "\"/F:4\"" + first},
      {{"/F:4", "/C:_", mask}, "\"/F:4\"" + first},
      {{"/c:_", mask, "/F:4"}, "\"/c:_\"" + first},
      {{"\"/C:IMG \"", mask}, "\"/C:IMG \"" + first},
      {{"/L", mask, "/F:4"}, "\"/L\"" + first},
      {{"/s", mask, "/F:4"}, "\"/s\"" + first},
      {{"/F:4"}, "\"/F:4\"" + first},
      {{mask, "/F:4", "--undo"}, undo},
      {{"--undo", "/F:4"}, undo},
      {{"--undo", "/L", "/S", "/L"}, undo},
      {{mask, "/F:4", "/s:"}, "\"/s:\" is no option: " + kOptions},
      {{mask, "/F:4", "-n"}, "\"-n\" is no option: " + kOptions},
      {{mask, "\"/C:IMG", "/L"}, "the quote before \"/C:IMG\" is never closed, so \"/L\" is read "
                                "as part of that word, not as an option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = RunIn(dir, Target::kLinux, c.args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "cropname: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDirectory(dir.path()), files);
  }
  // A count that reads as 0 beside a cut is no reason to refuse the cut.
  RunResult cut = RunIn(dir, Target::kLinux, {mask, "/F:abc", "/C:_"}, true);
  EXPECT_EQ(cut.out,
            "IMG_0001.jpg => IMG0001.jpg\nIMG_0002.jpg => IMG0002.jpg\n2 files renamed.\n");
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"IMG0001.jpg", "IMG0002.jpg"}));
}

// The shell put the names the mask matched in for it, and they made the line too long to read:
// what the user must do comes before the bound that refused it.
TEST(RefusedLinesLinux, LongLineOfTheNamesAnUnquotedMaskMatchedSaysToQuoteIt) {
  TempDir dir;
  Names files;
  std::vector<std::string> args;
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    files.push_back(name);
    args.push_back(dir / name);
  }
  files.push_back("IMG_ with blank.jpg"); // given in quotes by the word rule, a name all the same
  args.push_back(dir / files.back());
  FilesIn(dir, files);
  args.push_back("/F:4");
  args.push_back(dir / "IMG_gone.jpg"); // no entry, so not counted
  std::vector<std::string> argv = {ProgramWord(Target::kLinux)};
  argv.insert(argv.end(), args.begin(), args.end());
  size_t length = RawCommandLine(argv).size();
  ASSERT_GT(length, 255u);
  RunRequest request;
  request.workDir = dir.path();
  request.args = args;
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cropname: the mask must be quoted: the shell put 41 names in for it, and the "
                   "command line is " +
                       std::to_string(length) + " bytes long; at most 255 are read\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ListDirectory(dir.path()).size(), files.size());
}

class RefusedLinesWindows : public WindowsTest {};

// At cmd a preview typed "-L" or "/list" must not rename: a word after the mask that reads as an
// option refuses the line, quoted or not; a plain word is ignored as ever; /? alone answers.
TEST_F(RefusedLinesWindows, MistypedOptionsRefuseTheLineAndSlashQuestionMarkAnswers) {
  const std::string mistyped =
      " is no option: " + kOptions + "; /U stands alone or with /L or /S";
  const std::string undo = "\"/U\" is refused beside other words: it takes only /L and /S";
  struct Case {
    std::vector<std::string> args;
    std::string out;     // "usage" for the usage text
    std::string message; // after the prefix; empty for none
    int status;
    Names after;         // empty: as before
  } cases[] = {
      {{"*.jpg", "/F:1", "-L"}, "usage", "\"-L\"" + mistyped, 1, {}},
      {{"*.jpg", "/F:1", "/list"}, "usage", "\"/list\"" + mistyped, 1, {}},
      {{"*.jpg", "/F:1", "/P"}, "usage", "\"/P\"" + mistyped, 1, {}},
      {{"*.jpg", "--dry-run", "/F:1"}, "usage", "\"--dry-run\"" + mistyped, 1, {}},
      {{"*.jpg", "/F=1"}, "usage", "\"/F=1\"" + mistyped, 1, {}},
      {{"*.jpg", "-F:1"}, "usage", "\"-F:1\"" + mistyped, 1, {}},
      {{"*.jpg", "/F:1", "\"/L\""}, "usage", "\"/L\"" + mistyped, 1, {}},
      {{"*.jpg", "/F:1", "/?"}, "usage", "\"/?\"" + mistyped, 1, {}},
      {{"*.jpg", "/?"}, "usage", "\"/?\"" + mistyped, 1, {}},
      {{"*.jpg", "/F:1", "/U"}, "usage", undo, 1, {}},
      {{"*.jpg", "/F:1", "\"x", "/L"}, "usage",
       "the quote before \"x\" is never closed, so \"/L\" is read as part of that word, not as an "
       "option", 1, {}},
      {{"/U", "/C:x"}, "usage", undo, 1, {}},
      // Counts the Linux build names are read as the usage text alone says here.
      {{"*.jpg", "/F:four"}, "usage", "", 1, {}},
      {{"*.jpg", "/F:1", "foo"}, "xa.jpg => a.jpg\n1 files renamed.\n", "", 0, {"a.jpg"}},
      {{"/?"}, kUsage + std::string(kConsoleHelpNotes), "", 0, {}},
      {{"-?"}, kUsage + std::string(kConsoleHelpNotes), "", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir here(Target::kWindows);
    FilesIn(here, {"xa.jpg"});
    RunResult r = RunIn(here, Target::kWindows, c.args, !c.after.empty());
    EXPECT_EQ(r.out, Lines(Target::kWindows, c.out == "usage" ? kUsage : c.out));
    EXPECT_EQ(r.err, c.message.empty() ? "" : "CropName: " + c.message + "\r\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ListDirectory(here.path()), c.after.empty() ? Names{"xa.jpg"} : c.after);
  }
}

} // namespace
