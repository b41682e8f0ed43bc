// The Linux executable alone: its command line's word rule, names as UTF-8 whatever the locale, and
// the names of its own that the fallback rename leaves.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The word rule has no escape for a double quote; a program path holding some must still be one
// word, or a later word of it becomes the mask: "q"x"/cropname '*'" searched "x/cropname" and
// renamed that file.
TEST(EndToEndLinux, ProgramPathHoldingDoubleQuotesKeepsTheMask) {
  TempDir tools;
  for (const std::string folder : {"q\"x\"", "q\"x\" y", "\"x"}) {
    SCOPED_TRACE(folder);
    MakeDirectory(tools / folder);
    std::string program = tools / folder + "/cropname";
    ASSERT_EQ(std::system(("cp '" CROPNAME_EXE "' '" + program + "'").c_str()), 0);
    TempDir dir;
    MakeDirectory(dir / "x");
    WriteFileBytes(dir / "x/cropname", "kept");
    WriteFileBytes(dir / "ab", "ab's");
    RunRequest request;
    request.program = program;
    request.args = {"*", "/C:a"};
    request.workDir = dir.path();
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, "ab => b\n1 files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"b", "x"}));
    EXPECT_EQ(ReadFileBytes(dir / "x/cropname"), "kept");
  }
}

// Linux reads names as UTF-8 whatever the locale. Each row runs in a fresh directory whose files
// hold their own names.
TEST(EndToEndLinux, CutsAndMatchesWholeCharacters) {
  ASSERT_EQ(TargetBroken(Target::kLinux), "");
  struct Row {
    const char *what;
    Names files;
    std::string pattern;
    std::vector<std::string> options;
    std::string out;
    std::vector<std::pair<std::string, std::string>> after; // name now, name it had
    bool renameFails;                                        // of the only planned name
  } rows[] = {
      {"Latin diacritics, Cyrillic, CJK and an emoji lose one character each",
       {"\xC3\x9C-Bahn.txt", "\xD0\x96\xD1\x83\xD0\xBA.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
        "\xF0\x9F\x98\x80 smile.txt"},
       "*.txt", {"/F:1"},
       "\xC3\x9C-Bahn.txt => -Bahn.txt\n"
       "\xD0\x96\xD1\x83\xD0\xBA.txt => \xD1\x83\xD0\xBA.txt\n"
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt => \xE6\x9C\xAC\xE8\xAA\x9E.txt\n"
       "\xF0\x9F\x98\x80 smile.txt =>  smile.txt\n"
       "4 files renamed.\n",
       {{"-Bahn.txt", "\xC3\x9C-Bahn.txt"},
        {"\xD1\x83\xD0\xBA.txt", "\xD0\x96\xD1\x83\xD0\xBA.txt"},
        {"\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
        {" smile.txt", "\xF0\x9F\x98\x80 smile.txt"}},
       false},
      {"a letter and its combining mark, a truncated sequence, stray continuation bytes and 0xFF",
       {"e\xCC\x81" "x4.txt", "\xE6\x97" "a1.txt", "\x80\xBF" "2.txt", "\xFF" "x3.txt"},
       "*.txt", {"/F:2"},
       "e\xCC\x81" "x4.txt => 4.txt\n"
       "\x80\xBF" "2.txt => 2.txt\n"
       "\xE6\x97" "a1.txt => 1.txt\n"
       "\xFF" "x3.txt => 3.txt\n"
       "4 files renamed.\n",
       {{"1.txt", "\xE6\x97" "a1.txt"}, {"2.txt", "\x80\xBF" "2.txt"}, {"3.txt", "\xFF" "x3.txt"},
        {"4.txt", "e\xCC\x81" "x4.txt"}},
       false},
      {"a cut text passes over its byte inside a character and takes it whole",
       {"a\xC3\xA9x\xA9.txt", "b\xC3\xA9.txt"},
       "*", {"/C:\xA9"},
       "a\xC3\xA9x\xA9.txt => a\xC3\xA9x.txt\n1 files renamed.\n",
       {{"a\xC3\xA9x.txt", "a\xC3\xA9x\xA9.txt"}, {"b\xC3\xA9.txt", "b\xC3\xA9.txt"}},
       false},
      {"a Cyrillic cut text",
       {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 (\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F).doc"},
       "*.doc", {"/C: (\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F)"},
       "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 (\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F).doc => "
       "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.doc\n1 files renamed.\n",
       {{"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.doc",
         "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 (\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F).doc"}},
       false},
      {"'?' is one character of any length",
       {"\xC3\xA9x1", "\xE6\x97\xA5x2", "\xF0\x9F\x98\x80x3", "abx4", "\xE6\x97x5"},
       "?x*", {"/F:1"},
       "\xC3\xA9x1 => x1\n\xE6\x97x5 => x5\n\xE6\x97\xA5x2 => x2\n\xF0\x9F\x98\x80x3 => x3\n"
       "4 files renamed.\n",
       {{"abx4", "abx4"}, {"x1", "\xC3\xA9x1"}, {"x2", "\xE6\x97\xA5x2"},
        {"x3", "\xF0\x9F\x98\x80x3"}, {"x5", "\xE6\x97x5"}},
       false},
      {"a literal in the mask matches whole characters",
       {"x\xA9", "x\xC3\xA9"},
       "*\xA9", {"/F:1"},
       "x\xA9 => \xA9\n1 files renamed.\n",
       {{"\xA9", "x\xA9"}, {"x\xC3\xA9", "x\xC3\xA9"}},
       false},
      {"a cut longer than the name in characters, though not in bytes, empties it",
       {"\xE6\x97\xA5\xE6\x9C\xAC.txt"},
       "*", {"/F:7"},
       "\xE6\x97\xA5\xE6\x9C\xAC.txt => \n",
       {{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}},
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    FilesIn(dir, row.files);
    RunRequest request;
    request.args = {dir / row.pattern};
    request.args.insert(request.args.end(), row.options.begin(), row.options.end());
    request.workDir = dir.path();
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, row.out);
    if (row.renameFails) {
      EXPECT_EQ(r.err, PlanRefusal(dir / row.files[0], dir.path() + "/", "the new name is empty"));
      EXPECT_EQ(r.status, 2);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
    Contents expected;
    for (const auto &[now, was] : row.after)
      expected[now] = "content of " + was;
    EXPECT_EQ(HeldIn(dir.path()), expected);
  }
}

// The name a Linux rename without RENAME_NOREPLACE gives a file for a moment (one that a killed
// run can leave) is a further name of a file with an ordinary one: no search yields it, so no run
// renames it, even by its exact name. Names only like it are ordinary.
TEST(EndToEndLinux, FallbacksPrivateNamesAreNeverListed) {
  ASSERT_EQ(TargetBroken(Target::kLinux), "");
  const std::string leftover = ".cropname-0123456789abcdef";
  const Names likeIt = {".cropname-0123456789ABCDEF", ".cropname-0123456789abcdef0"};
  struct Row {
    std::string pattern;
    std::string out;
  } rows[] = {
      {".*", likeIt[0] + " => " + likeIt[0].substr(1) + "\n" + likeIt[1] + " => " +
                 likeIt[1].substr(1) + "\n2 files renamed.\n"},
      {".c*", likeIt[0] + " => " + likeIt[0].substr(1) + "\n" + likeIt[1] + " => " +
                  likeIt[1].substr(1) + "\n2 files renamed.\n"},
      {leftover, "0 files renamed.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.pattern);
    TempDir dir;
    FilesIn(dir, {leftover, likeIt[0], likeIt[1], "xa"});
    RunRequest request;
    request.args = {dir / row.pattern, "/F:1"};
    request.workDir = dir.path();
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFileBytes(dir / leftover), "content of " + leftover);
  }
}

} // namespace
