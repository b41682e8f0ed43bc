// The built executable on both targets, run in fresh temporary directories: stdout bytes,
// standard error, exit status and what the directory holds afterwards.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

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
    RemoveFilesIn(dir.path());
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
    RemoveFilesIn(dir.path());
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

} // namespace
