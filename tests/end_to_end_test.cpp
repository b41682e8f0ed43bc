// The built executable, run in fresh temporary directories: stdout bytes, standard error, exit
// status and what the directory holds afterwards.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

const char kUsage[] =
    "\r\n"
    "CropName renames files cutting out some parts of the name. Usage:\r\n"
    "CropName filemask [options]\r\n"
    "     /F:n           truncate first n characters\r\n"
    "     /C:part        cut out substring part\r\n"
    "    \"/C:part \"      cut out substring part (containing space)\r\n"
    "\r\n";

// Each test runs on both targets. Where they differ by design, the test says so: Windows
// matches names case-insensitively, orders its search its own way, words its reasons itself and
// ends diagnostic lines with CR LF.
class EndToEnd : public ::testing::TestWithParam<Target> {
protected:
  void SetUp() override {
    std::string missing = TargetMissing(GetParam());
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(TargetBroken(GetParam()), "");
  }
  bool Windows() const { return GetParam() == Target::kWindows; }
  std::string ErrLine(const std::string &text) const {
    return text + (Windows() ? "\r\n" : "\n");
  }
  // A diagnostic line: the reason is the system's own, so only the Linux one is known here.
  void ExpectDiagnostic(const std::string &err, const std::string &head,
                        const std::string &linuxReason, const std::string &tail = "") const {
    if (!Windows()) {
      EXPECT_EQ(err, head + linuxReason + tail + "\n");
      return;
    }
    std::string end = tail + "\r\n";
    ASSERT_GT(err.size(), head.size() + end.size()) << err;
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_EQ(err.substr(err.size() - end.size()), end);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
  }
  // Each file holds its own name, so a test can tell where every original ended up.
  void Files(const Names &names) {
    for (const std::string &name : names)
      WriteFileBytes(dir / name, "content of " + name);
  }
  // name -> content, for every entry left in the directory.
  Contents Held() const {
    Contents held;
    for (const std::string &name : ListDirectory(dir.path()))
      held[name] = ReadFileBytes(dir / name);
    return held;
  }
  RunResult Run(const std::vector<std::string> &args, Stdout mode = Stdout::kCapture) {
    RunRequest request;
    request.args = args;
    request.stdoutMode = mode;
    return Run(request);
  }
  RunResult Run(RunRequest request) {
    request.workDir = dir.path();
    request.target = GetParam();
    return RunTool(request);
  }
  std::string Mask(const std::string &pattern) const { return dir / pattern; }
  std::string Path(const std::string &name) const { return dir / name; }

  TempDir dir;
};

TEST_P(EndToEnd, LeadingCutListsRenamesAndCounts) {
  Files({"ab1.txt", "cd2.txt", "readme"});
  RunResult r = Run({Mask("*.txt"), "/F:2"});
  EXPECT_EQ(r.out, "ab1.txt => 1.txt\r\ncd2.txt => 2.txt\r\n2 files renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"1.txt", "content of ab1.txt"},
                              {"2.txt", "content of cd2.txt"},
                              {"readme", "content of readme"}}));
}

TEST_P(EndToEnd, CutTextRenamesOnlyNamesThatHoldIt) {
  Files({"a_old.txt", "b.txt"});
  RunResult r = Run({Mask("*.txt"), "/C:_old"});
  EXPECT_EQ(r.out, "a_old.txt => a.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a.txt", "b.txt"}));
}

TEST_P(EndToEnd, QuotedCutFormKeepsItsBlank) {
  Files({"my part one.txt", "mypart_two.txt"});
  RunResult r = Run({Mask("*.txt"), "/C:part ", "/F:0"});
  EXPECT_EQ(r.out, "my part one.txt => my one.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"my one.txt", "mypart_two.txt"}));
}

TEST_P(EndToEnd, CutsApplyInOrderAndStopAtTheFirstMissingText) {
  Files({"xxone_a_b.txt", "yytwo_b.txt"});
  RunResult r = Run({Mask("*.txt"), "/C:_a", "/F:2", "/C:_b"});
  EXPECT_EQ(r.out, "xxone_a_b.txt => one.txt\r\nyytwo_b.txt => two_b.txt\r\n2 files renamed.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"one.txt", "content of xxone_a_b.txt"},
                              {"two_b.txt", "content of yytwo_b.txt"}}));
}

TEST_P(EndToEnd, RefusedLinesShowUsageAndTouchNothing) {
  Files({"ab.txt"});
  std::vector<std::vector<std::string>> refused = {
      {},
      {Mask("*.txt")},
      {Mask("*.txt"), "foo"},
      {Mask("*.txt"), "/F:0"},
      {Mask("*.txt"), "/F:-2", "/C:a"},
      {Mask("*.txt"), "/F:40000", "/C:a"},
      {Mask("*.txt"), "/C:"},
      {"/F:2", Mask("*.txt")},
  };
  for (const auto &args : refused) {
    RunRequest request;
    request.args = args;
    request.checkMask = false; // refused before any search
    RunResult r = Run(request);
    EXPECT_EQ(r.out, kUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(ListDirectory(dir.path()), Names{"ab.txt"});
}

TEST_P(EndToEnd, NoMatchCountsZero) {
  Files({"a.txt"});
  for (const std::string &mask : {Mask("*.doc"), Mask("missing/*"), Mask("a.txt/"), Mask("")}) {
    RunResult r = Run({mask, "/F:1"});
    EXPECT_EQ(r.out, "0 files renamed.\r\n") << mask;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(ListDirectory(dir.path()), Names{"a.txt"});
}

TEST_P(EndToEnd, ExistingTargetIsNeverReplaced) {
  Files({"a.txt", "xa.txt", "xb.txt"});
  RunResult r = Run({Mask("x*"), "/F:1"});
  EXPECT_EQ(r.out, "xa.txt => a.txt\r\nxb.txt => b.txt\r\n");
  ExpectDiagnostic(r.err,
                   "CropName: cannot rename \"" + Path("xa.txt") + "\" to \"" + Path("a.txt") + "\": ",
                   "File exists", " (0 of 2 renamed, 1 not tried)");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"a.txt", "content of a.txt"},
                              {"xa.txt", "content of xa.txt"},
                              {"xb.txt", "content of xb.txt"}}));
}

TEST_P(EndToEnd, SecondNameOntoTheFirstsNewNameStopsTheRun) {
  Files({"1a", "2a", "3b"});
  RunResult r = Run({Mask("*"), "/F:1"});
  EXPECT_EQ(r.out, "1a => a\r\n2a => a\r\n3b => b\r\n");
  ExpectDiagnostic(r.err, "CropName: cannot rename \"" + Path("2a") + "\" to \"" + Path("a") + "\": ",
                   "File exists", " (1 of 3 renamed, 1 not tried)");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"a", "content of 1a"}, {"2a", "content of 2a"},
                              {"3b", "content of 3b"}}));
}

TEST_P(EndToEnd, EmptyNewNameIsListedAndItsRenameFails) {
  Files({"abc"});
  RunResult r = Run({Mask("abc"), "/F:3"});
  EXPECT_EQ(r.out, "abc => \r\n");
  EXPECT_EQ(r.err.rfind("CropName: cannot rename \"" + Path("abc") + "\" to \"" + dir.path() +
                            "/\": ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(" (0 of 1 renamed, 0 not tried)"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"abc", "content of abc"}}));
}

TEST_P(EndToEnd, DirectoryEntriesThemselvesAreSkipped) {
  Files({"xa", "xb"});
  MakeDirectory(dir / "xsub");
  RunResult r = Run({Mask("*"), "/F:1"});
  EXPECT_EQ(r.out, "xa => a\r\nxb => b\r\nxsub => sub\r\n3 files renamed.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "b", "sub"}));
}

TEST_P(EndToEnd, RenamesActInTheMasksDirectory) {
  MakeDirectory(dir / "sub");
  Files({"ab1.txt", "sub/ab1.txt"});
  RunResult r = Run({Mask("sub/*.txt"), "/F:2"});
  EXPECT_EQ(r.out, "ab1.txt => 1.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"ab1.txt", "sub"}));
  EXPECT_EQ(ReadFileBytes(dir / "sub/1.txt"), "content of sub/ab1.txt");
}

TEST_P(EndToEnd, MaskWithBlanksIsSearchedWithoutItsQuotes) {
  MakeDirectory(dir / "my dir");
  Files({"my dir/xa.txt"});
  RunResult r = Run({Mask("my dir/*.txt"), "/F:1"});
  EXPECT_EQ(r.out, "xa.txt => a.txt\r\n1 files renamed.\r\n");
  EXPECT_EQ(ListDirectory(dir / "my dir"), Names{"a.txt"});
}

TEST_P(EndToEnd, FailedListingMeansNothingIsRenamed) {
  struct Case {
    Stdout mode;
    const char *reason;
  } cases[] = {
      {Stdout::kDevFull, "No space left on device"},
      {Stdout::kClosedPipe, "Broken pipe"},
      {Stdout::kClosed, "Bad file descriptor"},
  };
  Files({"xa", "xb"});
  for (const Case &c : cases) {
    RunResult r = Run({Mask("x*"), "/F:1"}, c.mode);
    ExpectDiagnostic(r.err, "CropName: cannot write to standard output: ", c.reason,
                     "; nothing renamed");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"xa", "xb"}));
  }
}

TEST_P(EndToEnd, FailedSummaryIsIncompleteAndUsageStaysRefused) {
  RunResult summary = Run({Mask("none*"), "/F:1"}, Stdout::kDevFull);
  ExpectDiagnostic(summary.err, "CropName: cannot write to standard output: ",
                   "No space left on device");
  EXPECT_EQ(summary.status, 2);

  RunRequest request;
  request.args = {Mask("*")};
  request.stdoutMode = Stdout::kDevFull;
  RunResult usage = Run(request);
  EXPECT_EQ(usage.err, "");
  EXPECT_EQ(usage.status, 1);
}

TEST_P(EndToEnd, OverlongCommandLineIsRefusedBeforeAnySearch) {
  Files({"xa"});
  RunRequest request;
  request.program = "cr";
  // "cr", the mask, "/F:1" and a cut text of q bytes, blank-separated: 255 bytes, then 256.
  std::string mask = Mask("x*");
  size_t fitting = 255 - (2 + 1 + mask.size() + 1 + 4 + 1 + 3);
  request.args = {mask, "/F:1", "/C:" + std::string(fitting, 'q')};
  RunResult fits = Run(request);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.out, "xa => a\r\n1 files renamed.\r\n");

  WriteFileBytes(dir / "xb", "");
  request.args = {mask, "/F:1", "/C:" + std::string(fitting + 1, 'q')};
  RunResult refused = Run(request);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, ErrLine("CropName: the command line is 256 bytes long; at most 255 are read"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "xb"}));
}

TEST_P(EndToEnd, NamesPastThePlansCapacityAreReported) {
  Names names;
  for (int i = 0; i < 1030; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x%04d", i);
    names.push_back(name);
  }
  Files(names);
  RunResult r = Run({Mask("x*"), "/F:1"});
  std::string tail = "x1023 => 1023\r\n1024 files renamed.\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.substr(0, 15), "x0000 => 0000\r\n");
  EXPECT_EQ(r.out.find("x1024"), std::string::npos);
  EXPECT_EQ(r.err, ErrLine("CropName: 6 qualifying names left out: one run renames at most 1024"));
  EXPECT_EQ(r.status, 2);
  Names left = ListDirectory(dir.path());
  ASSERT_EQ(left.size(), 1030u);
  EXPECT_EQ(left[0], "0000");
  EXPECT_EQ(left[1023], "1023");
  EXPECT_EQ(left[1024], "x1024");
}

TEST_P(EndToEnd, MatchingCaseFollowsThePlatform) {
  Files({"ab.txt", "CD.TXT"});
  RunResult r = Run({Mask("*.TXT"), "/F:1"});
  if (Windows()) { // case-insensitive
    EXPECT_EQ(r.out, "ab.txt => b.txt\r\nCD.TXT => D.TXT\r\n2 files renamed.\r\n");
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"D.TXT", "b.txt"}));
  } else {
    EXPECT_EQ(r.out, "CD.TXT => D.TXT\r\n1 files renamed.\r\n");
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"D.TXT", "ab.txt"}));
  }
  EXPECT_EQ(r.status, 0);
}

TEST_P(EndToEnd, NamesTheAnsiCodePageCannotCarryAreSkippedOnWindows) {
  const std::string zhe = "x\xD0\x96"; // U+0416, which code page 1252 has no byte for
  Files({"xa", zhe});
  RunResult r = Run({Mask("x*"), "/F:1"});
  if (Windows()) {
    EXPECT_EQ(r.out, "xa => a\r\n1 files renamed.\r\n");
    EXPECT_EQ(r.err, ErrLine("CropName: 1 names skipped: the ANSI code page cannot carry them "
                             "exactly"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Held(), (Contents{{"a", "content of xa"}, {zhe, "content of " + zhe}}));
  } else { // names are bytes
    EXPECT_EQ(r.out, "xa => a\r\n" + zhe + " => " + zhe.substr(1) + "\r\n2 files renamed.\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Held(), (Contents{{"a", "content of xa"}, {zhe.substr(1), "content of " + zhe}}));
  }
}

// In code page 932 the second byte of U+8868 is a backslash; cutting the first byte would leave
// a name that moves the file to the drive's root, or to another directory.
TEST(EndToEndWindows, TrailByteBackslashNeverMovesAFile) {
  std::string missing = TargetMissing(Target::kWindows);
  if (!missing.empty())
    GTEST_SKIP() << missing;
  ASSERT_EQ(TargetBroken(Target::kWindows), "");
  if (!LocaleInstalled("ja_JP.UTF-8"))
    GTEST_SKIP() << "the ja_JP.UTF-8 locale is not installed, so Wine cannot run in code page 932";
  TempDir dir;
  WriteFileBytes(dir / "x\xE8\xA1\xA8" "a", "kept");
  RunRequest request;
  request.target = Target::kWindows;
  request.wineLocale = "ja_JP.UTF-8";
  request.args = {dir / "x*", "/F:2"};
  request.workDir = dir.path();
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "x\x95\\a => \\a\r\n");
  std::string head = "CropName: cannot rename \"" + (dir / "x\x95\\a") + "\" to \"" +
                     (dir / "\\a") + "\": ";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  std::string tail = " (0 of 1 renamed, 0 not tried)\r\n";
  ASSERT_GT(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"x\xE8\xA1\xA8" "a"}));
  EXPECT_EQ(ReadFileBytes(dir / "x\xE8\xA1\xA8" "a"), "kept");
}

// A name can hold line ends and escape sequences: on a terminal they must neither forge a line
// nor drive the terminal, while a pipe gets the bytes as they are and the rename uses them.
TEST(EndToEndLinux, ControlBytesInNamesAreShownAsEscapesOnATerminalOnly) {
  const std::string forged = "xq\r\n0 files renamed.\r\n\x1b[2J.dat";
  const std::string onTerminal = "xq\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat => "
                                 "q\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat\r\n1 files renamed.\r\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    TempDir dir;
    WriteFileBytes(dir / forged, "kept");
    PseudoTerminal tty;
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    if (terminal) {
      request.beforeExec = [&tty] {
        int fd = open(tty.path().c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
          _exit(125);
        close(fd);
      };
    }
    RunResult r = RunTool(request);
    if (terminal)
      EXPECT_EQ(tty.ReadAll(), onTerminal);
    else
      EXPECT_EQ(r.out, forged + " => " + forged.substr(1) + "\r\n1 files renamed.\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(dir.path()), Names{forged.substr(1)});
    EXPECT_EQ(ReadFileBytes(dir / forged.substr(1)), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, EndToEnd, ::testing::Values(Target::kLinux, Target::kWindows),
                         [](const ::testing::TestParamInfo<Target> &info) {
                           return info.param == Target::kLinux ? "Linux" : "Windows";
                         });

} // namespace
