// CropName.exe alone, under Wine: names in every script and code page, masks as `dir` reads them,
// files held by another process, and the directory that the run holds while it lists.
#include "end_to_end.h"
#include "support/windows_masks.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The system orders the search its own way; the lines are compared as a set.
Names SortedLines(const std::string &out) {
  Names lines;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(out.substr(start, end - start));
  if (start < out.size())
    lines.push_back(out.substr(start) + " (no line end)");
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string kCyrillic = "\xD0\x96\xD1\x83\xD0\xBA";          // Жук
const std::string kCjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
const std::string kEmoji = "\xF0\x9F\x98\x80";                   // U+1F600, beyond 16 bits

TEST_F(EndToEndWindows, NamesInEveryScriptAreRenamedExactly) {
  Files({"1" + kCyrillic + ".txt", "2" + kCjk + ".txt", "3" + kEmoji + ".txt", "readme"});
  RunResult r = Run({Mask("*.txt"), "/F:1"});
  EXPECT_EQ(SortedLines(r.out), (Names{"1" + kCyrillic + ".txt => " + kCyrillic + ".txt",
                                       "2" + kCjk + ".txt => " + kCjk + ".txt",
                                       "3 files renamed.",
                                       "3" + kEmoji + ".txt => " + kEmoji + ".txt"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{kCyrillic + ".txt", "content of 1" + kCyrillic + ".txt"},
                              {kCjk + ".txt", "content of 2" + kCjk + ".txt"},
                              {kEmoji + ".txt", "content of 3" + kEmoji + ".txt"},
                              {"readme", "content of readme"}}));
}

TEST_F(EndToEndWindows, CyrillicCutTextIsRemoved) {
  const std::string report = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82"; // отчёт
  const std::string copy = " (\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F)"; // " (копия)"
  Files({report + copy + ".doc", kCyrillic + ".doc"});
  RunResult r = Run({Mask("*.doc"), "/C:" + copy});
  EXPECT_EQ(r.out, report + copy + ".doc => " + report + ".doc\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{report + ".doc", "content of " + report + copy + ".doc"},
                              {kCyrillic + ".doc", "content of " + kCyrillic + ".doc"}}));
}

// The mask is matched as the names are, whatever the ANSI code page: '?' is one character of one
// byte or two, and case is the system's beyond ASCII too.
TEST_F(EndToEndWindows, MaskMatchesCharactersInEveryCodePage) {
  const std::string e = "\xC3\xA9", table = "\xE8\xA1\xA8"; // é, and 表 (95 5C in code page 932)
  struct Case {
    const char *locale;
    Names files;
    std::string pattern;
    std::string out;
  } cases[] = {
      {"C.UTF-8", {e + "x1", "abx2"}, "?x*", "\xE9x1 => x1\r\n1 files renamed.\r\n"},
      {"C.UTF-8", {e + "x1", "ex2"}, "\xC3\x89*", "\xE9x1 => x1\r\n1 files renamed.\r\n"},
      {"ja_JP.UTF-8", {table + "x1", "abx2"}, "?x*", "\x95\\x1 => x1\r\n1 files renamed.\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale + (" " + c.pattern));
    if (std::string(c.locale) == "ja_JP.UTF-8" && !JapaneseLocale())
      continue;
    RemoveFilesIn(dir.path());
    Files(c.files);
    RunResult r = Run({Mask(c.pattern), "/F:1"}, true, c.locale);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Held(), (Contents{{"x1", "content of " + c.files[0]},
                                {c.files[1], "content of " + c.files[1]}}));
  }
}

// Code page 1252 has no "Ŧ"; the system would pass "T*", which names Tx.txt. In UTF-8 the mask
// arrives as typed and finds nothing.
TEST_F(EndToEndWindows, MaskTheCodePageCannotCarryIsRefused) {
  Files({"Tx.txt"});
  RunResult legacy = Run({Mask("\xC5\xA6*"), "/F:1"}, true);
  EXPECT_EQ(legacy.out, "");
  EXPECT_EQ(legacy.err, ErrLine("CropName: the command line is refused: the ANSI code page "
                                "cannot carry it exactly"));
  EXPECT_EQ(legacy.status, 1);
  EXPECT_EQ(Held(), (Contents{{"Tx.txt", "content of Tx.txt"}}));

  RunResult utf8 = Run({Mask("\xC5\xA6*"), "/F:1"});
  EXPECT_EQ(utf8.out, "0 files renamed.\r\n");
  EXPECT_EQ(utf8.err, "");
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(Held(), (Contents{{"Tx.txt", "content of Tx.txt"}}));
}

// In code page 932 the trail byte of U+8868 is 0x5C: the rename reads the pair as one character,
// so the name stays in its directory.
TEST_F(EndToEndWindows, TrailByteBackslashIsNoSeparator) {
  NEED_JAPANESE_LOCALE();
  const std::string table = "\xE8\xA1\xA8"; // 表, 95 5C in code page 932
  Files({"x" + table + ".txt"});
  RunResult r = Run({Mask("x*"), "/F:1"}, true, "ja_JP.UTF-8");
  EXPECT_EQ(r.out, "x\x95\\.txt => \x95\\.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{table + ".txt", "content of x" + table + ".txt"}}));
}

// The leading cut counts characters, so a double-byte one goes whole and leaves no lone trail byte.
TEST_F(EndToEndWindows, LeadingCutDropsADoubleByteCharacterWhole) {
  NEED_JAPANESE_LOCALE();
  const std::string table = "\xE8\xA1\xA8"; // 表, 95 5C in code page 932
  Files({table + "x.txt", "y" + table + ".txt"});
  RunResult r = Run({Mask("*.txt"), "/F:1"}, true, "ja_JP.UTF-8");
  EXPECT_EQ(SortedLines(r.out), (Names{"2 files renamed.", "y\x95\\.txt => \x95\\.txt",
                                       "\x95\\x.txt => x.txt"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"x.txt", "content of " + table + "x.txt"},
                              {table + ".txt", "content of y" + table + ".txt"}}));
}

// A name on disk may hold a backslash that Windows reads as a separator: the new name is listed
// and its rename refused, not attempted into another directory.
TEST_F(EndToEndWindows, NewNameHoldingABackslashIsRefused) {
  NEED_JAPANESE_LOCALE();
  Files({"xa\\b"});
  RunResult r = Run({Mask("x*"), "/F:1"}, true, "ja_JP.UTF-8");
  EXPECT_EQ(r.out, "xa\\b => a\\b\r\n");
  EXPECT_EQ(r.err, PlanRefusal(dir / "xa\\b", dir / "a\\b", "the system cannot make that name",
                               1, Target::kWindows));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"xa\\b", "content of xa\\b"}}));
}

// While the run lists, a second process tries to rename the searched directory away; the run
// holds it, so the renames land where the search looked.
TEST_F(EndToEndWindows, SearchedDirectoryCannotBeRenamedDuringTheRun) {
  MakeDirectory(dir / "sub");
  // Past one pipe page of listing, so that the run is still listing when the hook runs.
  const int count = 400;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x%03d", i);
    WriteFileBytes(dir / ("sub/" + std::string(name)), name);
  }
  int moved = -1;
  RunRequest request;
  request.target = Target::kWindows;
  request.workDir = dir.path();
  request.args = {dir / "sub/x*", "/F:1"};
  request.onFirstOutput = [&] { moved = WineMoveFile(dir.path(), dir / "sub", dir / "moved"); };
  RunResult r = RunTool(request);
  const int kErrorSharingViolation = 32;
  EXPECT_EQ(moved, kErrorSharingViolation);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string tail = "x399 => 399\r\n400 files renamed.\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(ListDirectory(dir.path()), Names{"sub"});
  Names renamed = ListDirectory(dir / "sub");
  ASSERT_EQ(renamed.size(), static_cast<size_t>(count));
  EXPECT_EQ(renamed.front(), "000");
  EXPECT_EQ(ReadFileBytes(dir / "sub/399"), "x399");
}

// While the run lists, the link its mask goes through is pointed at another directory that holds
// the same names: every rename still happens in the directory that was searched and listed.
TEST_F(EndToEndWindows, LinkSwappedDuringTheRunLeavesTheRenamesInTheSearchedDirectory) {
  MakeDirectory(dir / "dirA");
  MakeDirectory(dir / "dirB");
  // Past one pipe page of listing, so that the run is still listing when the hook runs.
  const int count = 400;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x1%03d", i);
    WriteFileBytes(dir / ("dirA/" + std::string(name)), std::string("A ") + name);
    WriteFileBytes(dir / ("dirB/" + std::string(name)), std::string("B ") + name);
  }
  ASSERT_EQ(symlink("dirA", (dir / "link").c_str()), 0);
  bool swapped = false;
  RunRequest request;
  request.target = Target::kWindows;
  request.workDir = dir.path();
  request.args = {dir / "link/x1*", "/F:1"};
  request.onFirstOutput = [&] {
    swapped = symlink("dirB", (dir / "link.new").c_str()) == 0 &&
              rename((dir / "link.new").c_str(), (dir / "link").c_str()) == 0;
  };
  RunResult r = RunTool(request);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string tail = "x1399 => 1399\r\n400 files renamed.\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  Names inA = ListDirectory(dir / "dirA");
  Names inB = ListDirectory(dir / "dirB");
  ASSERT_EQ(inA.size(), static_cast<size_t>(count));
  ASSERT_EQ(inB.size(), static_cast<size_t>(count));
  EXPECT_EQ(inA.front(), "1000");
  EXPECT_EQ(inA.back(), "1399");
  EXPECT_EQ(ReadFileBytes(dir / "dirA/1399"), "A x1399");
  EXPECT_EQ(inB.front(), "x1000") << "a directory that was never searched was renamed in";
  EXPECT_EQ(inB.back(), "x1399");
}

// A "\\?\" mask reaches its directory as typed: "d." is not "d", and the search and the renames
// both happen in "d.". Its name part keeps its trailing dot too, which then drops: "*.txt." is
// "*.txt" there as well.
TEST_F(EndToEndWindows, VerbatimMaskSearchesAndRenamesInTheDirectoryNamed) {
  MakeDirectory(dir / "d");
  MakeDirectory(dir / "d.");
  WriteFileBytes(dir / "d/1a.txt", "in d");
  WriteFileBytes(dir / "d./1a.txt", "in d.");
  WriteFileBytes(dir / "d./1b.txt", "also in d.");
  std::string windowsPath = dir.path();
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  RunResult r = Run({"\\\\?\\Z:" + windowsPath + "\\d.\\*.txt.", "/F:1"});
  EXPECT_EQ(r.out, "1a.txt => a.txt\r\n1b.txt => b.txt\r\n2 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(HeldIn(dir / "d"), (Contents{{"1a.txt", "in d"}}));
  EXPECT_EQ(HeldIn(dir / "d."), (Contents{{"a.txt", "in d."}, {"b.txt", "also in d."}}));
}

// An indexer or a virus scanner may hold a file for a moment without letting it be renamed. The
// holder here lets go only once the tool's first attempt has opened the file and been refused;
// the tool tries again and renames it.
TEST_F(EndToEndWindows, FileHeldForAMomentIsRenamedOnceReleased) {
  Files({"1held"});
  TempDir holderDir{Target::kWindows};
  WineHolder holder(holderDir.path(), dir / "1held");
  ASSERT_TRUE(holder.Held());
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "1held").c_str(), IN_OPEN), 0);
  bool refused = false;
  std::thread releaser([&] {
    struct pollfd ready = {watch, POLLIN, 0};
    refused = poll(&ready, 1, 30000) == 1;
    holder.Release();
  });
  RunResult r = Run({Mask("1*"), "/F:1"});
  releaser.join();
  close(watch);
  EXPECT_TRUE(refused) << "the tool never tried while the file was held";
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_EQ(r.out, "1held => held\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"held", "content of 1held"}}));
}

// Held for good, the file is not renamed: the run says why, after its few tries.
TEST_F(EndToEndWindows, FileHeldForGoodFailsWithTheSharingViolation) {
  Files({"1held", "2free"});
  TempDir holderDir{Target::kWindows};
  WineHolder holder(holderDir.path(), dir / "1held");
  ASSERT_TRUE(holder.Held());
  RunResult r = Run({Mask("*"), "/F:1"});
  EXPECT_EQ(r.out, "1held => held\r\n2free => free\r\n");
  ExpectMessageAround(r.err, "CropName: cannot rename \"" + Mask("1held") + "\" to \"" +
                                 Mask("held") + "\": ",
                      " (0 of 2 renamed, 1 not tried)\r\n");
  EXPECT_EQ(r.err.find(". ("), std::string::npos) << "the system's full stop is kept: " << r.err;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_EQ(Held(), (Contents{{"1held", "content of 1held"}, {"2free", "content of 2free"}}));
}

// The masks as `dir` reads them, through the real executable: the listing's old names, in the
// search's order. A directory holds each of the names; "a" and "b" have no new name under /F:1,
// which the preview reports after its listing.
TEST_F(EndToEndWindows, MasksFindWhatDirShows) {
  Files(kWindowsOrderedMaskFolder);
  for (const WindowsMaskCase &c : kWindowsOrderedMaskCases) {
    RunResult r = Run({"\"" + Mask(c.mask) + "\"", "/F:1", "/L"});
    Names listed;
    for (size_t start = 0, end; (end = r.out.find(" => ", start)) != std::string::npos;
         start = r.out.find("\r\n", end) + 2)
      listed.push_back(r.out.substr(start, end - start));
    EXPECT_EQ(listed, c.found) << c.mask;
  }
  EXPECT_EQ(ListDirectory(dir.path()).size(), kWindowsOrderedMaskFolder.size());
}

// NTFS upper-cases a name one UTF-16 unit at a time, so that letters above U+FFFF keep their
// case: U+10400 and U+10428 are a capital and a small letter of one script, and two names.
TEST_F(EndToEndWindows, LettersAboveTheBmpKeepTheirCase) {
  const std::string capital = "\xF0\x90\x90\x80", small = "\xF0\x90\x90\xA8";
  Files({capital + "x.txt", small + "x.txt", "y" + small + "a", "y" + capital + "b"});
  RunResult r = Run({Mask(capital + "*"), "/F:1"});
  EXPECT_EQ(r.out, capital + "x.txt => x.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  // By their upper case in UTF-16 units: DC00 before DC28, whatever the letters after.
  r = Run({Mask("y*"), "/F:1", "/L"});
  EXPECT_EQ(r.out, "y" + capital + "b => " + capital + "b\r\ny" + small + "a => " + small +
                       "a\r\n2 files would be renamed.\r\n");
}

// A name whose full path is longer than MAX_PATH, in a directory named by a relative mask within
// the bound of the command line: it is renamed like any other.
TEST_F(EndToEndWindows, NamesDeeperThanMaxPathAreRenamed) {
  std::string relative;
  std::string path = dir.path();
  const std::string part(30, 'd');
  for (int i = 0; i < 2; ++i) {
    relative += part + "/";
    path += "/" + part;
    MakeDirectory(path);
  }
  const std::string name = "x" + std::string(200, 'n') + ".txt";
  WriteFileBytes(path + "/" + name, "deep");
  ASSERT_GT(("Z:" + path + "/" + name).size(), 260u);
  RunRequest request;
  request.target = Target::kWindows;
  request.workDir = dir.path();
  request.args = {relative + "x*", "/F:1"};
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, name + " => " + name.substr(1) + "\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileBytes(path + "/" + name.substr(1)), "deep");
}

// The system answers a name part "." or ".." with the real name of the directory it resolves to,
// here "xq" each time, and in each case directory an entry of that name waits to be renamed.
TEST_F(EndToEndWindows, DotAndDotDotNamePartsFindNothing) {
  MakeDirectory(dir / "xq");
  MakeDirectory(dir / "xq/xq");
  WriteFileBytes(dir / "xq/xq/xq", "deepest");
  struct Case {
    std::string workDir;
    std::string mask;
  } cases[] = {
      {dir.path(), dir.path() + "\\xq\\xq\\.."},
      {dir.path(), dir.path() + "\\xq\\."},
      {dir.path(), dir / "xq/xq/.."},
      {dir / "xq/xq", ".."},
      {dir / "xq/xq", "."},
  };
  for (const Case &c : cases) {
    RunRequest request;
    request.target = Target::kWindows;
    request.workDir = c.workDir;
    request.args = {c.mask, "/F:1"};
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, "0 files renamed.\r\n") << c.mask;
    EXPECT_EQ(r.err, "") << c.mask;
    EXPECT_EQ(r.status, 0) << c.mask;
    EXPECT_EQ(ListDirectory(dir.path()), Names{"xq"});
    EXPECT_EQ(ListDirectory(dir / "xq"), Names{"xq"});
    EXPECT_EQ(ListDirectory(dir / "xq/xq"), Names{"xq"});
  }
  EXPECT_EQ(ReadFileBytes(dir / "xq/xq/xq"), "deepest");
}

} // namespace
