// The built executable, run in fresh temporary directories: stdout bytes, standard error, exit
// status and what the directory holds afterwards.
#include "expected_output.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Each file holds its own name, so a test can tell where every original ended up.
void FilesIn(const TempDir &dir, const Names &names) {
  for (const std::string &name : names)
    WriteFileBytes(dir / name, "content of " + name);
}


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
  // Standard output as this target writes lines written here with "\n".
  std::string Out(const std::string &lines) const { return Lines(GetParam(), lines); }
  std::string Usage() const { return ::Usage(GetParam()); }
  std::string Prefix() const { return ::Prefix(GetParam()); }
  std::string RenameFailureHead(const std::string &from, const std::string &to) const {
    return ::RenameFailureHead(from, to, GetParam());
  }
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
    ExpectMessageAround(err, head, tail + "\r\n");
  }
  void Files(const Names &names) { FilesIn(dir, names); }
  Contents Held() const { return HeldIn(dir.path()); }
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
  // The real run of args, after its preview: the preview must leave the tree as it was, list the
  // same lines and predict the run's standard error and exit status.
  RunResult PreviewThenRun(std::vector<std::string> args) {
    RunRequest request;
    request.args = std::move(args);
    return PreviewThenRun(request);
  }
  RunResult PreviewThenRun(RunRequest request) {
    request.workDir = dir.path();
    request.target = GetParam();
    return ::PreviewThenRun(request);
  }
  std::string Mask(const std::string &pattern) const { return dir / pattern; }
  std::string Path(const std::string &name) const { return dir / name; }

  // What one platform does with a case: the listing lines, the entry whose new name the plan's
  // check refuses, so that nothing is renamed (-1 for none), and the reason it gives.
  struct Outcome {
    Names listing; // "old => new"
    int failing;
    std::string reason;
  };
  // In the emptied directory, files holding their own names and a real run after its preview:
  // the listing, the failed rename's message, the status and where every file ended up.
  void ExpectOutcome(const Names &files, const std::vector<std::string> &args,
                     const Outcome &outcome) {
    for (const std::string &name : ListDirectory(dir.path()))
      ASSERT_EQ(unlink(Path(name).c_str()), 0);
    Files(files);
    RunResult r = PreviewThenRun(args);
    std::string out;
    for (const std::string &line : outcome.listing)
      out += Out(line + "\n");
    Contents after;
    for (const std::string &name : files)
      after[name] = "content of " + name;
    int renamed = outcome.failing < 0 ? static_cast<int>(outcome.listing.size()) : 0;
    for (int i = 0; i < renamed; ++i) {
      const std::string &line = outcome.listing[static_cast<size_t>(i)];
      std::string oldName = line.substr(0, line.find(" => "));
      after[line.substr(line.find(" => ") + 4)] = after[oldName];
      after.erase(oldName);
    }
    if (outcome.failing < 0) {
      EXPECT_EQ(r.out, out + Out(std::to_string(renamed) + " files renamed.\n"));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.out, out);
      const std::string &line = outcome.listing[static_cast<size_t>(outcome.failing)];
      std::string head = RenameFailureHead(Path(line.substr(0, line.find(" => "))),
                                           Path(line.substr(line.find(" => ") + 4)));
      EXPECT_EQ(r.err, ErrLine(head + outcome.reason) +
                           RefusalEnd(1, outcome.listing.size(), GetParam()));
      EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(Held(), after);
  }

  TempDir dir{GetParam()};
};

TEST_P(EndToEnd, LeadingCutListsRenamesAndCounts) {
  Files({"ab1.txt", "cd2.txt", "readme"});
  RunResult r = PreviewThenRun({Mask("*.txt"), "/F:2"});
  EXPECT_EQ(r.out, Out("ab1.txt => 1.txt\ncd2.txt => 2.txt\n2 files renamed.\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"1.txt", "content of ab1.txt"},
                              {"2.txt", "content of cd2.txt"},
                              {"readme", "content of readme"}}));
}

TEST_P(EndToEnd, CutTextRenamesOnlyNamesThatHoldIt) {
  Files({"a_old.txt", "b.txt"});
  RunResult r = PreviewThenRun({Mask("*.txt"), "/C:_old"});
  EXPECT_EQ(r.out, Out("a_old.txt => a.txt\n1 files renamed.\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a.txt", "b.txt"}));
}

TEST_P(EndToEnd, QuotedCutFormKeepsItsBlank) {
  Files({"my part one.txt", "mypart_two.txt"});
  RunResult r = Run({Mask("*.txt"), "/C:part ", "/F:0"});
  EXPECT_EQ(r.out, Out("my part one.txt => my one.txt\n1 files renamed.\n"));
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"my one.txt", "mypart_two.txt"}));
}

TEST_P(EndToEnd, CutsApplyInOrderAndStopAtTheFirstMissingText) {
  Files({"xxone_a_b.txt", "yytwo_b.txt"});
  RunResult r = Run({Mask("*.txt"), "/C:_a", "/F:2", "/C:_b"});
  EXPECT_EQ(r.out, Out("xxone_a_b.txt => one.txt\nyytwo_b.txt => two_b.txt\n2 files renamed.\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"one.txt", "content of xxone_a_b.txt"},
                              {"two_b.txt", "content of yytwo_b.txt"}}));
}

// On Linux a word that is no option is named before the usage text, cut or no cut: "-F:2" typed
// for "/F:2" is why the line has none; so are a count it cannot use and a mask after the options.
// Windows names only a word that reads as an option, and shows the usage text alone otherwise.
TEST_P(EndToEnd, RefusedLinesShowUsageAndTouchNothing) {
  Files({"ab.txt"});
  const std::string option = " is no option: the options are /F:n, /C:part, /L and /S";
  const std::string word =
      " is no option, and only one mask is read: the options are /F:n, /C:part, /L and /S";
  struct Case {
    std::vector<std::string> args;
    std::string linuxMessage; // after the prefix; empty for none
    std::string cmdMessage;   // the same for Windows, which adds a word on /U; empty for none
  } cases[] = {
      {{}, "", ""},
      {{Mask("*.txt")}, "", ""},
      {{Mask("*.txt"), "/F:0"}, "", ""},
      {{Mask("*.txt"), "/F:-2", "/C:a"}, "\"/F:-2\" is refused: its count is negative", ""},
      {{Mask("*.txt"), "/F:40000", "/C:a"}, "\"/F:40000\" is refused: its count is out of range",
       ""},
      {{Mask("*.txt"), "/C:"}, "", ""},
      {{Mask("*.txt"), "/L"}, "", ""},
      {{Mask("*.txt"), "-F:2"}, "\"-F:2\"" + option, "\"-F:2\"" + option},
      {{Mask("*.txt"), "/X:2"}, "\"/X:2\"" + option, "\"/X:2\"" + option},
      {{Mask("*.txt"), "-n"}, "\"-n\"" + option, "\"-n\"" + option},
      {{Mask("*.txt"), "/F:-2", "-n"}, "\"-n\"" + option, "\"-n\"" + option},
      {{Mask("*.txt"), "foo"}, "\"foo\"" + word, ""},
      {{Mask("*.txt"), ""}, "\"\"" + word, ""},
      {{Mask("*.txt"), "my notes"}, "\"my notes\"" + word, ""},
      {{"--version", "foo"}, "\"foo\"" + word, ""},
      // At cmd the mask after the options is a word that reads as one: the tests' paths begin
      // with a slash.
      {{"/F:2", Mask("*.txt")},
       "\"/F:2\" stands where the mask belongs: the mask comes first, then the options",
       "\"" + Mask("*.txt") + "\"" + option},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunRequest request;
    request.args = c.args;
    request.checkMask = false; // refused before any search
    RunResult r = Run(request);
    EXPECT_EQ(r.out, Usage());
    if (!Windows())
      EXPECT_EQ(r.err, c.linuxMessage.empty() ? "" : Prefix() + c.linuxMessage + "\n");
    else
      EXPECT_EQ(r.err, c.cmdMessage.empty() ? ""
                                            : ErrLine(Prefix() + c.cmdMessage +
                                                      "; /U stands alone or with /L or /S"));
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(ListDirectory(dir.path()), Names{"ab.txt"});
}

// On Linux the shell may have put names in for an unquoted mask, and a habit of other tools
// ("-n") would otherwise rename for real; Windows gets the command line as typed, ignores a plain
// word, and refuses one that reads as an option, as a preview typed "-L" must not rename.
TEST_P(EndToEnd, WordsThatAreNoOptionRefuseTheLine) {
  const Names files = {"ab1.txt", "abc d.txt", "cd2.txt", "xxnote.txt"};
  const std::string noOption = " is no option: the options are /F:n, /C:part, /L and /S";
  const std::string expanded =
      " is no option but an existing name: only one mask is read, and an unquoted mask is "
      "expanded by the shell into such names, so quote the mask";
  const Names allCut = {"1.txt", "2.txt", "c d.txt", "note.txt"}; // "*.txt" /F:2 on Windows
  struct Case {
    // After the mask: "*.txt", or ab1.txt where the shell expanded it. "=name": that file's path.
    std::vector<std::string> words;
    std::string linuxMessage;       // after Prefix(); "=name" as in words
    std::string cmdMessage;         // Windows: refused with this, and a word on /U; or
    Names windowsAfter;             // renamed so
  } cases[] = {
      // At cmd no shell puts names in, and the tests' paths begin with a slash.
      {{"=cd2.txt", "=xxnote.txt", "/F:2"}, "\"=cd2.txt\"" + expanded, "\"=cd2.txt\"" + noOption,
       {}},
      // The word rule put this name in quotes, as it does any argument with a blank.
      {{"=abc d.txt", "/F:2"}, "\"=abc d.txt\"" + expanded, "\"=abc d.txt\"" + noOption, {}},
      {{"/F:2", "-n"}, "\"-n\"" + noOption, "\"-n\"" + noOption, {}},
      {{"--dry-run", "/F:2"}, "\"--dry-run\"" + noOption, "\"--dry-run\"" + noOption, {}},
      {{"/F:2", "/list"}, "\"/list\"" + noOption, "\"/list\"" + noOption, {}},
      {{"/C:xx", "/L:"}, "\"/L:\"" + noOption, "\"/L:\"" + noOption, {}},
      {{"/F:2", "notes"},
       "\"notes\" is no option, and only one mask is read: the options are /F:n, /C:part, /L and /S",
       "", allCut},
  };
  for (const Case &c : cases) {
    TempDir here(GetParam());
    FilesIn(here, files);
    auto named = [&here](std::string text) {
      size_t at = text.find('=');
      if (at != std::string::npos)
        text.replace(at, 1, here.path() + "/");
      return text;
    };
    RunRequest request;
    request.target = GetParam();
    request.workDir = here.path();
    request.args = {c.words[0].rfind('=', 0) == 0 ? named("=ab1.txt") : here / "*.txt"};
    for (const std::string &word : c.words)
      request.args.push_back(named(word));
    SCOPED_TRACE(::testing::PrintToString(request.args));
    RunResult r = RunTool(request);
    if (Windows() && c.cmdMessage.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(ListDirectory(here.path()), c.windowsAfter);
    } else {
      EXPECT_EQ(r.out, Usage());
      EXPECT_EQ(r.err, Windows() ? ErrLine(Prefix() + named(c.cmdMessage) +
                                           "; /U stands alone or with /L or /S")
                                 : Prefix() + named(c.linuxMessage) + "\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(ListDirectory(here.path()), files);
    }
  }
}

// Linux only, and only alone; elsewhere and with other words they are what they always were: a
// mask, or a line with nothing to cut. Help is the usage text and what it leaves out.
TEST_P(EndToEnd, HelpAndVersionAloneAnswerOnLinux) {
  std::string cmake = ReadFileBytes(std::string(CROPNAME_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string head = "project(CropName VERSION ";
  size_t from = cmake.find(head);
  ASSERT_NE(from, std::string::npos);
  from += head.size();
  std::string version = cmake.substr(from, cmake.find_first_of(" )", from) - from);
  struct Case {
    std::vector<std::string> args;
    Stdout mode;
    std::string linuxOut, linuxErr;
    int linuxStatus;
  } cases[] = {
      {{"--help"}, Stdout::kCapture, kUsage + std::string(kHelpNotes), "", 0},
      {{"-h"}, Stdout::kCapture, kUsage + std::string(kHelpNotes), "", 0},
      {{"--help"}, Stdout::kDevFull, "",
       Prefix() + "cannot write to standard output: No space left on device\n", 2},
      {{"--version"}, Stdout::kCapture, "cropname " + version + "\n", "", 0},
      {{"--version"}, Stdout::kDevFull, "",
       Prefix() + "cannot write to standard output: No space left on device\n", 2},
      {{"--help", "/F:2"}, Stdout::kCapture, Out("0 files renamed.\n"), "", 0},
      {{"-h", "/F:2"}, Stdout::kCapture, Out("0 files renamed.\n"), "", 0},
      {{"--help", "/F:2"}, Stdout::kDevFull, "",
       Prefix() + "cannot write to standard output: No space left on device; nothing renamed\n",
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args, c.mode);
    if (Windows() && c.args.size() == 1) {
      EXPECT_EQ(r.out, c.mode == Stdout::kCapture ? Usage() : "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 1);
    } else if (Windows()) {
      EXPECT_EQ(r.out, c.linuxOut);
      EXPECT_EQ(r.status, c.linuxStatus);
    } else {
      EXPECT_EQ(r.out, c.linuxOut);
      EXPECT_EQ(r.err, c.linuxErr);
      EXPECT_EQ(r.status, c.linuxStatus);
    }
  }
  EXPECT_EQ(ListDirectory(dir.path()), Names{});
}

// A dot file is Linux's hidden file: only a mask that starts with a dot takes it, as in a shell.
// Windows has no such rule.
TEST_P(EndToEnd, DotNamesAreTakenOnlyByAMaskThatStartsWithADotOnLinux) {
  const Names files = {".bashrc", ".git", ".x", "ab"};
  struct Case {
    std::string pattern;
    Names linuxTaken, windowsTaken;
  } cases[] = {
      {"*", {"ab"}, files},
      {".*", {".bashrc", ".git", ".x"}, {".bashrc", ".git", ".x"}},
      // As dir reads it, a '?' takes nothing at a dot on Windows.
      {"?x", {}, {}},
      {"*rc", {}, {".bashrc"}},
      {".b*", {".bashrc"}, {".bashrc"}},
      {"*.*", {}, files},
      {"\\.x", {".x"}, {".x"}}, // on Windows the '\\' ends the directory part
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir here(GetParam());
    FilesIn(here, files);
    const Names &taken = Windows() ? c.windowsTaken : c.linuxTaken;
    std::string listing;
    Contents after = HeldIn(here.path());
    for (const std::string &name : taken) {
      listing += name + " => " + name.substr(1) + "\n";
      after[name.substr(1)] = after[name];
      after.erase(name);
    }
    RunRequest request;
    request.target = GetParam();
    request.workDir = here.path();
    request.args = {here / c.pattern, "/F:1", "/L"};
    RunResult preview = RunTool(request);
    std::string count = std::to_string(taken.size());
    EXPECT_EQ(preview.out, Out(listing + count + " files would be renamed.\n"));
    request.args.pop_back();
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, Out(listing + count + " files renamed.\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(HeldIn(here.path()), after);
  }
}

// The rule decides what the mask takes, not what is there: a dot file still holds its name.
TEST_P(EndToEnd, DotFileOutsideTheMaskStillHoldsItsName) {
  ExpectOutcome({".git", "x.git"}, {Mask("x*"), "/F:1"},
                {{"x.git => .git"}, 0, Exists(Path(".git"))});
}

// Linux tools read lines that end in LF alone; Windows ones CR LF. Every kind of output line.
TEST_P(EndToEnd, EveryOutputLineEndsAsThePlatformsTools) {
  Files({"xa"});
  const std::vector<std::vector<std::string>> runs = {
      {Mask("x*"), "/F:1", "/L"}, {"--help"}, {"--version"}, {Mask("*")}, {Mask("x*"), "/F:1"}};
  for (const auto &args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = Run(args);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    for (size_t at = r.out.find('\n'); at != std::string::npos; at = r.out.find('\n', at + 1))
      EXPECT_EQ(at > 0 && r.out[at - 1] == '\r', Windows()) << "at byte " << at;
    if (!Windows())
      EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

TEST_P(EndToEnd, NoMatchCountsZero) {
  Files({"a.txt"});
  for (const std::string &mask : {Mask("*.doc"), Mask("missing/*"), Mask("a.txt/"), Mask("")}) {
    RunResult r = PreviewThenRun({mask, "/F:1"});
    EXPECT_EQ(r.out, Out("0 files renamed.\n")) << mask;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(ListDirectory(dir.path()), Names{"a.txt"});
}

// A directory that cannot be looked into is not one where nothing matched.
TEST_P(EndToEnd, SearchThatCannotLookIsReportedAndRenamesNothing) {
  Files({"xa"});
  ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
  RunResult r = Run({Mask("loop/x*"), "/F:1"});
  EXPECT_EQ(r.out, "");
  ExpectDiagnostic(r.err, Prefix() + "cannot search \"" + Path("loop/") + "\": ",
                   "Too many levels of symbolic links", "; nothing renamed");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"loop", "xa"}));
}

// The whole plan or nothing: a plan that its names already refuse renames nothing, so that the
// same command run again once the clash is mended does not cut the names already cut once more.
// Each row runs with /L first, which must foretell it.
TEST_P(EndToEnd, PlanThatTheNamesRefuseRenamesNothing) {
  struct Case {
    const char *what;
    Names files;
    std::string mask;
    std::string option;
    const char *refusedFrom; // empty: the plan runs to its end
    const char *refusedTo;
    std::string reason;
    size_t planned;
    Contents after; // when the plan runs; a refused plan leaves every file as it was
    bool windowsOnly = false;
    bool linuxOnly = false;
  } cases[] = {
      {"two planned names collide", {"DSC_a.jpg", "IMG_a.jpg", "IMG_b.jpg"}, "*.jpg", "/F:4",
       "IMG_a.jpg", "a.jpg", AlsoNewNameOf(Path("a.jpg"), Path("DSC_a.jpg")), 3, {}},
      {"a new name that a file the mask leaves alone holds", {"a.txt", "xa.txt", "xb.txt"}, "x*",
       "/F:1", "xa.txt", "a.txt", Exists(Path("a.txt")), 2, {}},
      {"a late entry meets a name not renamed", {"b", "xa", "xb"}, "x*", "/F:1", "xb", "b",
       Exists(Path("b")), 2, {}},
      {"a late new name is empty", {"ab", "b"}, "*", "/C:b", "b", "", "the new name is empty", 2,
       {}},
      {"a chain: a name freed by an earlier entry is free", {"ab", "xab"}, "*ab", "/F:1", "", "",
       "", 2, {{"b", "content of ab"}, {"ab", "content of xab"}}},
      {"a dot file holds its name", {".git", "x.git"}, "x*", "/F:1", "x.git", ".git",
       Exists(Path(".git")), 1, {}, false, true},
      {"a late device name", {"xa", "xcon"}, "x*", "/F:1", "xcon", "con",
       "the new name is a device name", 2, {}, true},
      {"names equal but for case are one", {"A", "xa"}, "x*", "/F:1", "xa", "a", Exists(Path("a")),
       1, {}, true},
  };
  for (const Case &c : cases) {
    if ((c.windowsOnly && !Windows()) || (c.linuxOnly && Windows()))
      continue;
    SCOPED_TRACE(c.what);
    for (const std::string &name : ListDirectory(dir.path()))
      ASSERT_EQ(std::remove((dir / name).c_str()), 0);
    Files(c.files);
    Contents before = Held();
    RunResult r = PreviewThenRun({Mask(c.mask), c.option});
    bool refused = *c.refusedFrom != '\0';
    EXPECT_EQ(r.status, refused ? 2 : 0);
    if (refused) {
      EXPECT_EQ(r.err, PlanRefusal(Path(c.refusedFrom), Path(c.refusedTo), c.reason, c.planned,
                                   GetParam()));
      EXPECT_EQ(r.out.find(" files renamed."), std::string::npos) << "no summary";
      EXPECT_EQ(Held(), before);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Held(), c.after);
    }
  }
}

// The names the plan meets are looked up in the mask's directory, not in the current one: under
// Wine a lookup relative to the directory's handle once went to the current directory instead.
TEST_P(EndToEnd, PlanIsCheckedInTheMasksDirectory) {
  MakeDirectory(dir / "sub");
  Files({"sub/a", "sub/xa", "xb"});
  RunResult r = PreviewThenRun({Mask("sub/x*"), "/F:1"});
  EXPECT_EQ(r.out, Out("xa => a\n"));
  EXPECT_EQ(r.err, PlanRefusal(Path("sub/xa"), Path("sub/a"), Exists(Path("sub/a")), 1,
                               GetParam()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(HeldIn(dir / "sub"), (Contents{{"a", "content of sub/a"}, {"xa", "content of sub/xa"}}));
}

TEST_P(EndToEnd, DirectoryEntriesThemselvesAreSkipped) {
  Files({"xa", "xb"});
  MakeDirectory(dir / "xsub");
  RunResult r = PreviewThenRun({Mask("*"), "/F:1"});
  EXPECT_EQ(r.out, Out("xa => a\nxb => b\nxsub => sub\n3 files renamed.\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "b", "sub"}));
}

TEST_P(EndToEnd, RenamesActInTheMasksDirectory) {
  MakeDirectory(dir / "sub");
  Files({"ab1.txt", "sub/ab1.txt"});
  RunResult r = PreviewThenRun({Mask("sub/*.txt"), "/F:2"});
  EXPECT_EQ(r.out, Out("ab1.txt => 1.txt\n1 files renamed.\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"ab1.txt", "sub"}));
  EXPECT_EQ(ReadFileBytes(dir / "sub/1.txt"), "content of sub/ab1.txt");
}

TEST_P(EndToEnd, MaskWithBlanksIsSearchedWithoutItsQuotes) {
  MakeDirectory(dir / "my dir");
  Files({"my dir/xa.txt"});
  RunResult r = Run({Mask("my dir/*.txt"), "/F:1"});
  EXPECT_EQ(r.out, Out("xa.txt => a.txt\n1 files renamed.\n"));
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
    ExpectDiagnostic(r.err, Prefix() + "cannot write to standard output: ", c.reason,
                     "; nothing renamed");
    EXPECT_EQ(r.err.find(".;"), std::string::npos) << "doubled punctuation: " << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"xa", "xb"}));
  }
}

TEST_P(EndToEnd, FailedSummaryIsIncompleteAndUsageStaysRefused) {
  RunResult summary = Run({Mask("none*"), "/F:1"}, Stdout::kDevFull);
  ExpectDiagnostic(summary.err, Prefix() + "cannot write to standard output: ",
                   "No space left on device", "; nothing renamed");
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
  EXPECT_EQ(fits.out, Out("xa => a\n1 files renamed.\n"));

  WriteFileBytes(dir / "xb", "");
  request.args = {mask, "/F:1", "/C:" + std::string(fitting + 1, 'q')};
  RunResult refused = Run(request);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, ErrLine(Prefix() + "the command line is 256 bytes long; at most 255 are read"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "xb"}));
}

// Past twice the plan's capacity the search keeps only the first names and counts the others.
TEST_P(EndToEnd, NamesPastThePlansCapacityAreReported) {
  for (int count : {1030, 2100}) {
    SCOPED_TRACE(count);
    std::string here = dir / ("n" + std::to_string(count));
    MakeDirectory(here);
    Names names;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "x%04d", i);
      names.push_back(name);
    }
    // Made in an order of their own: a file system may list them in the order they were made.
    std::shuffle(names.begin(), names.end(), std::mt19937(count));
    for (const std::string &name : names)
      WriteFileBytes(here + "/" + name, "");
    RunResult r = PreviewThenRun({Mask("n" + std::to_string(count) + "/x*"), "/F:1"});
    std::string tail = Out("x1023 => 1023\n1024 files renamed.\n");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(StartsWith(r.out, Out("x0000 => 0000\n")));
    EXPECT_EQ(r.out.find("x1024"), std::string::npos);
    EXPECT_EQ(r.err, ErrLine(Prefix() + std::to_string(count - 1024) +
                             " qualifying names left out: one run renames at most 1024; the "
                             "same command run again renames the rest"));
    EXPECT_EQ(r.status, 2);
    Names left = ListDirectory(here);
    ASSERT_EQ(left.size(), static_cast<size_t>(count));
    EXPECT_EQ(left[0], "0000");
    EXPECT_EQ(left[1023], "1023");
    EXPECT_EQ(left[1024], "x1024");
  }
}

// Without a leading cut, the names past a full plan count only where every text is found.
TEST_P(EndToEnd, OnlyQualifyingNamesPastThePlanAreCountedAsLeftOut) {
  Names names;
  for (int i = 0; i < 1040; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i < 1030 ? "x%04d_c" : "x%04d", i);
    names.push_back(name);
  }
  Files(names);
  RunResult r = PreviewThenRun({Mask("x*"), "/C:_c"});
  std::string tail = Out("x1023_c => x1023\n1024 files renamed.\n");
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.err, ErrLine(Prefix() + "6 qualifying names left out: one run renames at most 1024; "
                                      "the same command run again renames the rest"));
  EXPECT_EQ(r.status, 2);
  Names left = ListDirectory(dir.path());
  ASSERT_EQ(left.size(), 1040u);
  EXPECT_EQ(left[1023], "x1023");
  EXPECT_EQ(left[1024], "x1024_c");
}

// Without a leading cut the search keeps only the names in which every text is found, in turn
// once the ones before it are removed, and of those the first in byte order: names that do not
// qualify, spread among the others and listed in any order, neither take a place in the plan nor
// count as left out, past as many qualifying names as the search keeps at a time.
TEST_P(EndToEnd, PlanTakesTheFirstQualifyingNamesWhereverTheOthersStand) {
  struct Case {
    const char *what;
    std::vector<std::string> cuts;
    const char *qualifying[2]; // formats of names that qualify, each with the new name's format
    const char *other;         // the format of a name that does not
  } cases[] = {
      {"one text", {"/C:_c"}, {"x%04d_c", "x%04d"}, "x%04d"},
      // "b" must go before "ac" can be found; in "%04dbca" it never is.
      {"a text found once another is removed", {"/C:b", "/C:ac"}, {"y%04dabc", "y%04d"},
       "y%04dbca"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string here = dir / c.what;
    MakeDirectory(here);
    Names names;
    std::map<std::string, std::string> renamed; // every qualifying name, to its new name
    for (int i = 0; i < 3100; ++i) {
      char name[32];
      char newName[32];
      std::snprintf(name, sizeof name, i % 3 == 0 ? c.other : c.qualifying[0], i);
      std::snprintf(newName, sizeof newName, c.qualifying[1], i);
      names.push_back(name);
      if (i % 3 != 0)
        renamed[name] = newName;
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(3100));
    for (const std::string &name : names)
      WriteFileBytes(here + "/" + name, "");
    std::vector<std::string> args = {Mask(std::string(c.what) + "/*")};
    args.insert(args.end(), c.cuts.begin(), c.cuts.end());
    RunResult r = PreviewThenRun(args);
    std::string listing;
    Names left;
    int planned = 0;
    for (const auto &[name, newName] : renamed) {
      bool inPlan = planned++ < 1024;
      if (inPlan)
        listing += name + " => " + newName + "\n";
      left.push_back(inPlan ? newName : name);
    }
    for (int i = 0; i < 3100; i += 3) {
      char name[32];
      std::snprintf(name, sizeof name, c.other, i);
      left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(r.out, Out(listing + "1024 files renamed.\n"));
    EXPECT_EQ(r.err, ErrLine(Prefix() + std::to_string(renamed.size() - 1024) +
                             " qualifying names left out: one run renames at most 1024; the "
                             "same command run again renames the rest"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirectory(here), left);
  }
}

TEST_P(EndToEnd, MatchingCaseFollowsThePlatform) {
  Files({"ab.txt", "CD.TXT"});
  RunResult r = PreviewThenRun({Mask("*.TXT"), "/F:1"});
  if (Windows()) { // case-insensitive
    EXPECT_EQ(r.out, Out("ab.txt => b.txt\nCD.TXT => D.TXT\n2 files renamed.\n"));
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"D.TXT", "b.txt"}));
  } else {
    EXPECT_EQ(r.out, Out("CD.TXT => D.TXT\n1 files renamed.\n"));
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"D.TXT", "ab.txt"}));
  }
  EXPECT_EQ(r.status, 0);
}

// The mask matches long names only; Windows compares them by their upper case (beyond ASCII too),
// and yields them in the order NTFS keeps them, on every volume. Under Wine, the system's own
// search found "page.html" for "*.htm" by its short name.
TEST_P(EndToEnd, MaskMatchesLongNamesByThePlatformsRules) {
  const std::string e = "\xC3\xA9", capitalE = "\xC3\x89", day = "\xE6\x97\xA5";
  const std::string emoji = "\xF0\x9F\x98\x80", euro = "\xE2\x82\xAC", wideZ = "\xEF\xBD\x9A";
  struct Case {
    const char *what;
    Names files;
    std::string pattern;
    std::string option;
    Names onLinux, onWindows; // listing lines; every rename succeeds
  } cases[] = {
      {"a short name does not match", {"index.htm", "page.html"}, "*.htm", "/C:.htm",
       {"index.htm => index"}, {"index.htm => index"}},
      {"nor here", {"x.jpg", "a.jpg_original"}, "*.jpg", "/C:.jpg", {"x.jpg => x"}, {"x.jpg => x"}},
      {"nor here", {"report.doc", "report.docx"}, "*.doc", "/C:.doc", {"report.doc => report"},
       {"report.doc => report"}},
      {"case beyond ASCII", {"x" + e + "1", "x" + capitalE + "2"}, "x" + e + "*", "/F:1",
       {"x" + e + "1 => " + e + "1"},
       {"x" + e + "1 => " + e + "1", "x" + capitalE + "2 => " + capitalE + "2"}},
      {"'?' is one character, above U+FFFF too", {e + "x1", day + "x2", emoji + "x3", "abx4"},
       "?x*", "/F:1", {e + "x1 => x1", day + "x2 => x2", emoji + "x3 => x3"},
       {e + "x1 => x1", day + "x2 => x2", emoji + "x3 => x3"}},
      {"'*.*' matches every name on Windows, those with a dot on Linux", {"xa", "xb.c", "x.d"},
       "*.*", "/F:1", {"x.d => .d", "xb.c => b.c"}, {"x.d => .d", "xa => a", "xb.c => b.c"}},
      {"'*.' matches the names without a dot, or ending in one, on Windows",
       {"xa", "xb.c", "xd."}, "*.", "/F:1", {"xd. => d."}, {"xa => a", "xd. => d"}},
      {"byte order on Linux, upper case in UTF-16 units on Windows",
       {"xB", "x_a", "xab", "x" + e, "x" + euro, "x" + emoji, "x" + wideZ}, "x*", "/F:1",
       {"xB => B", "x_a => _a", "xab => ab", "x" + e + " => " + e, "x" + euro + " => " + euro,
        "x" + wideZ + " => " + wideZ, "x" + emoji + " => " + emoji},
       {"xab => ab", "xB => B", "x_a => _a", "x" + e + " => " + e, "x" + euro + " => " + euro,
        "x" + emoji + " => " + emoji, "x" + wideZ + " => " + wideZ}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOutcome(c.files, {Mask(c.pattern), c.option},
                  {Windows() ? c.onWindows : c.onLinux, -1, ""});
  }
}

// Win32 drops trailing dots and blanks from a name it parses: a found name is acted on exactly,
// and a new name is listed, planned and made without them.
TEST_P(EndToEnd, TrailingDotsAndBlanksNeverReachAnotherEntry) {
  struct Case {
    const char *what;
    Names files;
    std::string pattern;
    std::string option;
    Outcome onLinux, onWindows;
  } cases[] = {
      {"the found name is the one renamed", {"x1.", "x1"}, "x*", "/C:1.", {{"x1. => x"}, -1, ""},
       {{"x1. => x"}, -1, ""}},
      {"no success without a rename", {"ab.", "ab"}, "a*", "/C:.",
       {{"ab. => ab"}, 0, Exists(Path("ab"))}, {{"ab. => ab"}, 0, Exists(Path("ab"))}},
      {"the preview meets what the real run meets", {"1abc", "1abc.", "1xyz "}, "*", "/F:1",
       {{"1abc => abc", "1abc. => abc.", "1xyz  => xyz "}, -1, ""},
       {{"1abc => abc", "1abc. => abc", "1xyz  => xyz"}, 1,
        AlsoNewNameOf(Path("abc"), Path("1abc"))}},
      {"the listing shows the name made", {"b.TXT"}, "b*", "/C:TXT", {{"b.TXT => b."}, -1, ""},
       {{"b.TXT => b"}, -1, ""}},
      {"and that name may be taken", {"a.x", "a"}, "a.*", "/C:x", {{"a.x => a."}, -1, ""},
       {{"a.x => a"}, 0, Exists(Path("a"))}},
      {"a trailing blank", {"Photos (copy)"}, "P*", "/C:(copy)",
       {{"Photos (copy) => Photos "}, -1, ""}, {{"Photos (copy) => Photos"}, -1, ""}},
      {"nothing left", {"x. ."}, "x*", "/F:1", {{"x. . => . ."}, -1, ""},
       {{"x. . => "}, 0, "the new name is empty"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOutcome(c.files, {Mask(c.pattern), c.option}, Windows() ? c.onWindows : c.onLinux);
  }
}

// A file renamed to a device name on Windows would be written into the device, or lost: such a
// rename is refused before it is tried, and the preview says so too.
TEST_P(EndToEnd, DeviceNamesAreRefusedAsNewNamesOnWindows) {
  const std::string superscriptOne = "\xC2\xB9";
  struct Case {
    std::string file;
    bool device;
  } cases[] = {
      {"xnul", true},       {"xNUL.txt", true},  {"xcon.txt", true},
      {"xCOM1.log", true},  {"xlpt9", true},     {"xconin$", true},
      {"xCONOUT$.x", true}, {"xAux", true},      {"xprn.tar.gz", true},
      {"xNul .txt", true},  {"xCOM" + superscriptOne, true},
      {"xnull", false},     {"xcom10", false},   {"xconsole", false},
      {"x.nul", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    bool refused = Windows() && c.device;
    ExpectOutcome({c.file}, {Mask("x*"), "/F:1"},
                  {{c.file + " => " + c.file.substr(1)}, refused ? 0 : -1,
                   refused ? "the new name is a device name" : ""});
  }
}

TEST_P(EndToEnd, NamesTheAnsiCodePageCannotCarryAreSkippedOnOlderWindows) {
  const std::string zhe = "x\xD0\x96"; // U+0416, which code page 1252 has no byte for
  Files({"xa", zhe});
  RunRequest request;
  request.args = {Mask("x*"), "/F:1"};
  request.legacyExe = true;
  RunResult r = PreviewThenRun(request);
  if (Windows()) {
    EXPECT_EQ(r.out, Out("xa => a\n1 files renamed.\n"));
    EXPECT_EQ(r.err, ErrLine(Prefix() + "1 names skipped: the ANSI code page cannot carry them "
                             "exactly"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Held(), (Contents{{"a", "content of xa"}, {zhe, "content of " + zhe}}));
  } else { // names are bytes
    EXPECT_EQ(r.out, Out("xa => a\n") + zhe + " => " + zhe.substr(1) + Out("\n2 files renamed.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Held(), (Contents{{"a", "content of xa"}, {zhe.substr(1), "content of " + zhe}}));
  }
}

TEST_P(EndToEnd, PreviewPlaysThePlanAgainstWhatEarlierEntriesFreeAndCreate) {
  struct Case {
    const char *what;
    Names files;
    const char *pattern;
    bool sameOnBoth; // else each platform answers its own way, which its preview must predict
    struct {
      const char *oldName; // nullptr when every entry renames; else nothing is renamed
      const char *newName;
      std::string reason;
      size_t planned;
    } failure;
    Contents after;
  } cases[] = {
      {"the second entry meets a file", {"b", "xa", "xb"}, "x*", true,
       {"xb", "b", Exists(Path("b")), 2},
       {{"b", "content of b"}, {"xa", "content of xa"}, {"xb", "content of xb"}}},
      {"the third entry meets what the first creates", {"1a", "2b", "3a"}, "*", true,
       {"3a", "a", AlsoNewNameOf(Path("a"), Path("1a")), 3},
       {{"1a", "content of 1a"}, {"2b", "content of 2b"}, {"3a", "content of 3a"}}},
      {"the second entry takes the name the first frees", {"bc", "cbc"}, "*", true, {},
       {{"c", "content of bc"}, {"bc", "content of cbc"}}},
      {"new names that are the directory and its parent", {"x.", "x.."}, "x*", false, {}, {}},
      {"a new name that differs from an earlier one only in case", {"1A", "2a"}, "*", false, {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &name : ListDirectory(dir.path()))
      ASSERT_EQ(unlink(Path(name).c_str()), 0);
    Files(c.files);
    RunResult r = PreviewThenRun({Mask(c.pattern), "/F:1"});
    if (!c.sameOnBoth)
      continue;
    EXPECT_EQ(Held(), c.after);
    if (c.failure.oldName == nullptr) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      continue;
    }
    EXPECT_EQ(r.err, PlanRefusal(Path(c.failure.oldName), Path(c.failure.newName),
                                 c.failure.reason, c.failure.planned, GetParam()));
    EXPECT_EQ(r.status, 2);
  }
  // In the last case "1A" becomes "A"; on Windows "a" is then taken, so nothing is renamed, and
  // on Linux it is free.
  if (Windows())
    EXPECT_EQ(Held(), (Contents{{"1A", "content of 1A"}, {"2a", "content of 2a"}}));
  else
    EXPECT_EQ(Held(), (Contents{{"A", "content of 1A"}, {"a", "content of 2a"}}));
}

TEST_P(EndToEnd, PreviewWithLowerCaseLetterListsAndRenamesNothing) {
  Files({"xa", "xb"});
  RunResult r = Run({Mask("x*"), "/l", "/F:1"});
  EXPECT_EQ(r.out, Out("xa => a\nxb => b\n2 files would be renamed.\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"xa", "content of xa"}, {"xb", "content of xb"}}));
}

// CropName.exe as users get it runs in UTF-8; the legacy build shows what Windows older than 10
// version 1903 does with it, in the ANSI code page of Wine's locale.
class EndToEndWindows : public ::testing::Test {
protected:
  void SetUp() override {
    std::string missing = TargetMissing(Target::kWindows);
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(TargetBroken(Target::kWindows), "");
  }
  bool JapaneseLocale() const { return LocaleInstalled("ja_JP.UTF-8"); }
  void Files(const Names &names) { FilesIn(dir, names); }
  Contents Held() const { return HeldIn(dir.path()); }
  RunResult Run(const std::vector<std::string> &args, bool legacyExe = false,
                const std::string &locale = "C.UTF-8", Stdout mode = Stdout::kCapture) {
    RunRequest request;
    request.target = Target::kWindows;
    request.args = args;
    request.workDir = dir.path();
    request.legacyExe = legacyExe;
    request.wineLocale = locale;
    request.stdoutMode = mode;
    return RunTool(request);
  }
  std::string Mask(const std::string &pattern) const { return dir / pattern; }
  std::string ErrLine(const std::string &text) const { return text + "\r\n"; }
  std::string RenameFailureHead(const std::string &from, const std::string &to) const {
    return ::RenameFailureHead(from, to, Target::kWindows);
  }

  TempDir dir{Target::kWindows};
};

#define NEED_JAPANESE_LOCALE()                                                                    \
  if (!JapaneseLocale())                                                                          \
  GTEST_SKIP() << "the ja_JP.UTF-8 locale is not installed, so Wine cannot run in code page 932"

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
    for (const std::string &name : ListDirectory(dir.path()))
      ASSERT_EQ(unlink((dir / name).c_str()), 0);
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

// What a console shows, without the cursor sequences and the extra carriage returns that Wine's
// console adds for the terminal.
std::string ConsoleText(const std::string &screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~'))
        ++i;
    } else if (screen[i] != '\r') {
      text += screen[i];
    }
  }
  return text;
}

// A console has a code page of its own, and the bytes of the process code page would show as
// other characters there. Each case's listing line is longer than the output buffer, which cuts
// one of its characters in two. (Wine's console shows a character beyond 16 bits as two
// replacement characters on a terminal, so no emoji here.)
TEST_F(EndToEndWindows, ConsoleShowsTheCharactersOfTheNames) {
  SKIP_WITHOUT_TERMINAL();
  std::string days; // 80 times 日: three bytes each in UTF-8
  for (int i = 0; i < 80; ++i)
    days += "\xE6\x97\xA5";
  std::string beetles; // 100 times Ж, two bytes each
  for (int i = 0; i < 100; ++i)
    beetles += "\xD0\x96";
  // In code page 932 the line's byte 256 is the trail byte of the twelfth 日 of the new name.
  std::string mixed = std::string(95, 'a');
  for (int i = 0; i < 20; ++i)
    mixed += "\xE6\x97\xA5";
  struct Case {
    bool legacyExe;
    const char *locale;
    std::string name;
  } cases[] = {
      {false, "C.UTF-8", "x" + days},
      {false, "C.UTF-8", "x" + beetles},
      {true, "ja_JP.UTF-8", "x" + mixed},
  };
  for (const Case &c : cases) {
    if (c.legacyExe && !JapaneseLocale())
      continue;
    Files({c.name});
    RunResult r = Run({Mask("x*"), "/F:1"}, c.legacyExe, c.locale, Stdout::kTerminal);
    std::string renamed = c.name.substr(1);
    EXPECT_EQ(ConsoleText(r.out), c.name + " => " + renamed + "\n1 files renamed.\n")
        << c.locale << ": " << ::testing::PrintToString(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Held(), (Contents{{renamed, "content of " + c.name}}));
    std::remove((dir / renamed).c_str());
  }
}

// In UTF-8 a C1 control is a character that a console hands on to the terminal behind it; in code
// page 1252 the same bytes are the code page's own characters (here "…" and "›"), shown as such.
TEST_F(EndToEndWindows, C1ControlsAreEscapedOnAConsoleInUtf8Only) {
  SKIP_WITHOUT_TERMINAL();
  Files({"x\xC2\x85" "a\xC2\x9B" "2J"});
  RunResult utf8 = Run({Mask("x*"), "/F:1"}, false, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(utf8.out), "x\\u0085a\\u009b2J => \\u0085a\\u009b2J\n1 files renamed.\n")
      << ::testing::PrintToString(utf8.out);
  EXPECT_EQ(utf8.status, 0);
  Files({"y\xE2\x80\xA6" "a\xE2\x80\xBA"});
  RunResult legacy = Run({Mask("y*"), "/F:1"}, true, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(legacy.out),
            "y\xE2\x80\xA6" "a\xE2\x80\xBA => \xE2\x80\xA6" "a\xE2\x80\xBA\n1 files renamed.\n")
      << ::testing::PrintToString(legacy.out);
  EXPECT_EQ(legacy.status, 0);
}

// A console in UTF-8 gets the same escapes as a terminal for what reorders or breaks a line.
// (Names reach a Windows program as UTF-16, so no name holds a byte of no character there.)
TEST_F(EndToEndWindows, BidiControlsAreEscapedOnAConsole) {
  SKIP_WITHOUT_TERMINAL();
  Files({"xa\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xE2\x80\xA9", "xe\xE2\x80\x8F" "f\xD8\x9C"});
  RunResult r = Run({Mask("x*"), "/F:1"}, false, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(r.out),
            "xa\\u202eb\\u2066c\\u2029 => a\\u202eb\\u2066c\\u2029\n"
            "xe\\u200ff\\u061c => e\\u200ff\\u061c\n2 files renamed.\n")
      << ::testing::PrintToString(r.out);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A console reads plain bytes in its own code page (437 and the like): the message named "x\xC3\xA9"
// as "x\u251C\u2310" there. Standard error goes through the console path as the listing does.
TEST_P(EndToEnd, FailureMessageOnATerminalShowsTheNamesCharacters) {
  SKIP_WITHOUT_TERMINAL();
  const std::string e = "\xC3\xA9";
  Files({"x" + e, e});
  RunRequest request;
  request.args = {Mask("x*"), "/F:1"};
  request.stdoutMode = Stdout::kTerminal;
  request.stderrToTerminal = true;
  RunResult r = Run(request);
  std::string shown = ConsoleText(r.out);
  std::string listing = "x" + e + " => " + e + "\n";
  EXPECT_TRUE(StartsWith(shown, listing + RenameFailureHead(Path("x" + e), Path(e))))
      << ::testing::PrintToString(r.out);
  EXPECT_TRUE(EndsWith(shown, ": \"" + Path(e) + "\" exists\n" + Prefix() +
                                  "nothing renamed: the names refuse 1 of 1 renames\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"x" + e, "content of x" + e}, {e, "content of " + e}}));
}

// README's first command, the one a new user runs first: the listing README shows must be what
// the tool prints for that invocation on a fresh copy of the sample folder.
namespace readme {

using Lines = std::vector<std::string>;

const std::string kSampleInBuild = "build/release/sample";

// README's fenced blocks, in order, each as its lines.
std::vector<Lines> FencedBlocks(const std::string &text) {
  std::vector<Lines> blocks;
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("```", 0) == 0) {
      inside = !inside;
      if (inside)
        blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// Splits a command as the shell would, for the forms a README command may use: blanks, and
// single quotes. Anything the shell would expand or treat specially fails the test instead.
Lines ShellWords(const std::string &command) {
  Lines words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : command) {
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == ' ') {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    } else if (std::string("\"\\$`*?[;|&<>()~").find(c) != std::string::npos) {
      ADD_FAILURE() << "README's command holds a byte the shell would treat specially: " << c;
    } else {
      word += c;
      inWord = true;
    }
  }
  EXPECT_FALSE(quoted) << "README's command leaves a quote open";
  if (inWord)
    words.push_back(word);
  return words;
}

} // namespace readme

TEST(Readme, FirstCommandPrintsTheSampleListingItShows) {
  std::string source = CROPNAME_SOURCE_DIR;
  std::vector<readme::Lines> blocks = readme::FencedBlocks(ReadFileBytes(source + "/README.md"));
  ASSERT_GE(blocks.size(), 2u) << "README begins with its commands, then the first one's output";
  ASSERT_FALSE(blocks[0].empty());
  const std::string &first = blocks[0][0];
  size_t run = first.rfind("&& ");
  ASSERT_NE(run, std::string::npos) << "the first command builds, then runs: " << first;
  readme::Lines words = readme::ShellWords(first.substr(run + 3));
  ASSERT_GE(words.size(), 2u) << first;
  EXPECT_EQ(words[0], "./build/release/cropname");
  ASSERT_TRUE(StartsWith(words[1], readme::kSampleInBuild + "/"));

  TempDir dir;
  Contents expected;
  for (const std::string &name : ListDirectory(source + "/sample")) {
    expected[name] = ReadFileBytes(source + "/sample/" + name);
    WriteFileBytes(dir / name, expected[name]);
  }
  RunRequest request;
  request.args.assign(words.begin() + 1, words.end());
  request.args[0] = dir.path() + request.args[0].substr(readme::kSampleInBuild.size());
  request.workDir = dir.path();
  RunResult r = RunTool(request);

  std::string shown;
  for (const std::string &line : blocks[1]) {
    shown += line + "\n";
    size_t arrow = line.find(" => ");
    if (arrow == std::string::npos)
      continue;
    std::string oldName = line.substr(0, arrow), newName = line.substr(arrow + 4);
    ASSERT_EQ(expected.count(oldName), 1u) << "not in the sample: " << oldName;
    std::string content = expected[oldName];
    expected.erase(oldName);
    expected[newName] = content;
  }
  EXPECT_EQ(r.out, shown);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(HeldIn(dir.path()), expected) << "each listed file carries its new name and its own content";
}

// README's examples that follow an `ls` of the files they act on: each, run on those files, prints
// what README shows, its messages included, so that a message changed since cannot stay there.
TEST(Readme, ExamplesAfterAListingPrintWhatTheyShow) {
  std::string source = CROPNAME_SOURCE_DIR;
  const std::string prompt = "$ ";
  int checked = 0;
  for (const readme::Lines &block : readme::FencedBlocks(ReadFileBytes(source + "/README.md"))) {
    Names listed;
    for (size_t at = 0; at < block.size(); ++at) {
      const std::string &line = block[at];
      if (line == "$ ls" || line == "$ ls -A") {
        listed.clear();
        if (at + 1 < block.size())
          for (const std::string &name : readme::ShellWords(block[at + 1]))
            listed.push_back(name);
        continue;
      }
      if (line.rfind(prompt + "cropname ", 0) != 0)
        continue;
      std::string command = line.substr(prompt.size(), line.find("  #") - prompt.size());
      std::string out, err;
      bool onListedFiles = !listed.empty();
      for (size_t next = at + 1; next < block.size() && !block[next].empty() &&
                                 block[next].rfind(prompt, 0) != 0;
           ++next) {
        const std::string &shown = block[next];
        (shown.rfind("cropname: ", 0) == 0 ? err : out) += shown + "\n";
        size_t arrow = shown.find(" => ");
        if (arrow != std::string::npos &&
            std::find(listed.begin(), listed.end(), shown.substr(0, arrow)) == listed.end())
          onListedFiles = false;
      }
      // An example whose files README does not list ("photos/") is not replayed.
      if (!onListedFiles)
        continue;
      SCOPED_TRACE(command);
      TempDir dir;
      for (const std::string &name : listed)
        WriteFileBytes(dir / name, "");
      readme::Lines words = readme::ShellWords(command);
      RunRequest request;
      request.args.assign(words.begin() + 1, words.end());
      request.workDir = dir.path();
      RunResult r = RunTool(request);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, err);
      ++checked;
    }
  }
  EXPECT_GE(checked, 3) << "README's examples after an `ls` were not found";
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
  Files({"a", "ab", "abc", "a.txt", "ab.txt", "a.bc", "a.b", "axb1", "a.txt.bak", "b"});
  const Names all = {"a",   "a.b", "a.bc", "a.txt", "a.txt.bak", "ab",
                     "ab.txt", "abc", "axb1", "b"};
  struct Case {
    std::string mask;
    Names listed;
  } cases[] = {
      {"a.*", {"a", "a.b", "a.bc", "a.txt", "a.txt.bak"}},
      {"a?", {"a", "ab"}},
      {"a?.txt", {"a.txt", "ab.txt"}},
      {"????", {"a", "ab", "abc", "axb1", "b"}},
      {"*.", {"a", "ab", "abc", "axb1", "b"}},
      {"*.txt", {"a.txt", "ab.txt"}},
      {"*.txt.", {"a.txt", "ab.txt"}},
      {"?.?", {"a", "a.b", "b"}},
      {"*.*", all},
      {"*.txt  ", {"a.txt", "ab.txt"}},
  };
  for (const Case &c : cases) {
    RunResult r = Run({"\"" + Mask(c.mask) + "\"", "/F:1", "/L"});
    Names listed;
    for (size_t start = 0, end; (end = r.out.find(" => ", start)) != std::string::npos;
         start = r.out.find("\r\n", end) + 2)
      listed.push_back(r.out.substr(start, end - start));
    EXPECT_EQ(listed, c.listed) << c.mask;
  }
  EXPECT_EQ(ListDirectory(dir.path()).size(), all.size());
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

// A name can hold line ends and escape sequences: on a terminal they must neither forge a line
// nor drive the terminal, while a pipe gets the bytes as they are and the rename uses them.
TEST(EndToEndLinux, ControlBytesInNamesAreShownAsEscapesOnATerminalOnly) {
  SKIP_WITHOUT_TERMINAL();
  const std::string forged = "xq\r\n0 files renamed.\r\n\x1b[2J.dat";
  const std::string onTerminal = "xq\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat => "
                                 "q\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat\n1 files renamed.\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    TempDir dir;
    WriteFileBytes(dir / forged, "kept");
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    RunResult r = RunTool(request);
    if (terminal)
      EXPECT_EQ(r.out, onTerminal);
    else
      EXPECT_EQ(r.out, forged + " => " + forged.substr(1) + "\n1 files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(dir.path()), Names{forged.substr(1)});
    EXPECT_EQ(ReadFileBytes(dir / forged.substr(1)), "kept");
  }
}

// C1 controls: NEL (U+0085) starts a line and CSI (U+009B, or the byte 9B alone) starts a control
// sequence in terminals that read 8-bit controls, such as GNU screen. A failing rename names the
// file on standard error, which shares the screen: there the name is escaped alike.
TEST(EndToEndLinux, C1ControlsAreEscapedOnATerminalInTheListingAndTheMessages) {
  SKIP_WITHOUT_TERMINAL();
  const std::string forged = "xq\xC2\x85" "2 files renamed.\xC2\x9B" "2J\x9B" "H\x1b[8m";
  const std::string shown = "xq\\u00852 files renamed.\\u009b2J\\x9bH\\x1b[8m";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminals" : "pipes");
    TempDir dir;
    WriteFileBytes(dir / forged, "kept");
    WriteFileBytes(dir / forged.substr(1), "in the way");
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    request.stderrToTerminal = terminal;
    RunResult r = RunTool(request);
    const std::string &name = terminal ? shown : forged;
    std::string listing = name + " => " + name.substr(1) + "\n";
    std::string message =
        PlanRefusal(dir / name, dir / name.substr(1), Exists(dir / name.substr(1)));
    EXPECT_EQ(r.out, terminal ? listing + message : listing);
    EXPECT_EQ(r.err, terminal ? "" : message);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirectory(dir.path()), (Names{forged.substr(1), forged}));
  }
}

// Names whose bytes form no character (a sequence cut short before "2J", whose 0x9B a terminal
// reading 8-bit controls takes for CSI) or that reorder the line (a right-to-left override, an
// isolate, a line separator) are escaped on a terminal; a pipe gets the bytes.
TEST(EndToEndLinux, CutShortSequencesAndBidiControlsAreEscapedOnATerminalOnly) {
  SKIP_WITHOUT_TERMINAL();
  struct Name {
    std::string bytes, shown;
  } names[] = {
      {"xZ\xE2\x9B" "2J", "xZ\\xe2\\x9b2J"},
      {"xZ\xF0\x9F\x9B" "2J", "xZ\\xf0\\x9f\\x9b2J"},
      {"xZ\xED\x9B" "2J", "xZ\\xed\\x9b2J"},
      {"xa\xE2\x80\xAE" "txt.exe", "xa\\u202etxt.exe"},
      {"xb\xE2\x81\xA7" "c\xE2\x81\xA9\xE2\x80\xA8" "d", "xb\\u2067c\\u2069\\u2028d"},
      {"xc\xE2\x80\x8F" "d\xE2\x80\x8E" "e\xD8\x9C", "xc\\u200fd\\u200ee\\u061c"},
  };
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    TempDir dir;
    std::vector<const Name *> sorted;
    for (const Name &name : names) {
      WriteFileBytes(dir / name.bytes, name.bytes);
      sorted.push_back(&name);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Name *a, const Name *b) { return a->bytes < b->bytes; });
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    RunResult r = RunTool(request);
    std::string listing;
    for (const Name *name : sorted) {
      const std::string &shown = terminal ? name->shown : name->bytes;
      listing += shown + " => " + shown.substr(1) + "\n";
    }
    EXPECT_EQ(r.out, listing + "6 files renamed.\n");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Name &name : names)
      EXPECT_EQ(ReadFileBytes(dir / name.bytes.substr(1)), name.bytes);
  }
}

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

// No prefix: the tests are named EndToEnd.Test/Linux and EndToEnd.Test/Windows.
INSTANTIATE_TEST_SUITE_P(, EndToEnd, ::testing::Values(Target::kLinux, Target::kWindows),
                         [](const ::testing::TestParamInfo<Target> &info) {
                           return info.param == Target::kLinux ? "Linux" : "Windows";
                         });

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
