// Plans that the names refuse in part, end to end on both targets: every refused entry named,
// /S renaming the others; the undo that names its directory and skips what it cannot put back;
// what a run says when its output fails after the listing, and when the plan's capacity leaves
// names out.
#include "end_to_end.h"
#include "platform/linux_seam.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

class Skip : public FilesAndRecordTest {
protected:
  std::string ErrLine(const std::string &text) const {
    return Prefix(GetParam()) + text + (Windows() ? "\r\n" : "\n");
  }
  // The record stays in the test's directory, from one run to the next.
  RunRequest Request(const std::vector<std::string> &args) const { return RecordedRequest(args); }
  RunResult Run(const std::vector<std::string> &args) { return RunTool(Request(args)); }
  // Empties the files' directory and fills it, each file holding its own name.
  void Put(const Names &names) {
    RemoveFilesIn(Files());
    for (const std::string &name : names)
      WriteFileBytes(File(name), "content of " + name);
  }
  Contents Held() const { return HeldIn(Files()); }
};

// One entry the names refuse, and why; "@" stands for the files' directory and its separator.
struct Refused {
  size_t entry;
  std::string reason;
};

struct Row {
  const char *what;
  Names files;
  std::string mask; // in the files' directory
  std::string option;
  Names listing; // "old => new", in plan order
  std::vector<Refused> refused;
  bool windowsOnly = false;
};

// Each row four times: refused as a whole or with /S, foretold by /L or for real. Without /S
// every refused entry is named and nothing is renamed; with /S the same entries are skipped, and
// the others renamed; the preview says what the run does, and changes nothing.
TEST_P(Skip, RefusedEntriesAreNamedAndSkippedOnRequest) {
  const Row rows[] = {
      {"copies beside their originals",
       {"Bank statement (1).pdf", "Bank statement.pdf", "Notes (1).txt", "Photo (1).jpg",
        "Photo.jpg"},
       "*",
       "/C: (1)",
       {"Bank statement (1).pdf => Bank statement.pdf", "Notes (1).txt => Notes.txt",
        "Photo (1).jpg => Photo.jpg"},
       {{0, "\"@Bank statement.pdf\" exists"}, {2, "\"@Photo.jpg\" exists"}}},
      {"two planned names alike",
       {"01 - Intro.mp3", "02 - Intro.mp3", "03 - Outro.mp3"},
       "?? - *",
       "/F:5",
       {"01 - Intro.mp3 => Intro.mp3", "02 - Intro.mp3 => Intro.mp3",
        "03 - Outro.mp3 => Outro.mp3"},
       {{1, "\"@Intro.mp3\" is the new name of \"@01 - Intro.mp3\" too"}}},
      {"a chain whose head is skipped: its name stays held",
       {"ab", "b", "xab"},
       "*ab",
       "/F:1",
       {"ab => b", "xab => ab"},
       {{0, "\"@b\" exists"}, {1, "\"@ab\" keeps its name, as its own rename is refused"}}},
      {"an empty new name",
       {"x", "xa"},
       "x*",
       "/F:1",
       {"x => ", "xa => a"},
       {{0, "the new name is empty"}}},
      {"a device name",
       {"xa", "xcon"},
       "x*",
       "/F:1",
       {"xa => a", "xcon => con"},
       {{1, "the new name is a device name"}},
       true},
      {"nothing refused", {"xa", "xb"}, "x*", "/F:1", {"xa => a", "xb => b"}, {}},
  };
  const std::string d = File("");
  for (const Row &row : rows) {
    if (row.windowsOnly && !Windows())
      continue;
    std::string listing;
    Contents renamed; // where /S leaves the files
    for (const std::string &name : row.files)
      renamed[name] = "content of " + name;
    std::vector<bool> refused(row.listing.size(), false);
    for (const Refused &r : row.refused)
      refused[r.entry] = true;
    size_t allowed = 0;
    for (size_t i = 0; i < row.listing.size(); ++i) {
      const std::string &line = row.listing[i];
      listing += Out(line + "\n");
      if (refused[i])
        continue;
      RenameListed(renamed, line);
      ++allowed;
    }
    for (bool skip : {false, true}) {
      for (bool preview : {true, false}) {
        SCOPED_TRACE(std::string(row.what) + (skip ? " /S" : "") + (preview ? " /L" : ""));
        Put(row.files);
        const Contents before = Held();
        std::vector<std::string> args = {File(row.mask), row.option};
        if (skip)
          args.push_back("/S");
        if (preview)
          args.push_back("/L");
        RunResult r = Run(args);
        std::string err;
        for (const Refused &entry : row.refused) {
          ListedRename names = Listed(row.listing[entry.entry]);
          std::string reason = entry.reason;
          for (size_t at = reason.find('@'); at != std::string::npos; at = reason.find('@', at))
            reason.replace(at, 1, d);
          err += ErrLine(
              std::string(skip ? (preview ? "would skip renaming \"" : "skipped renaming \"")
                               : (preview ? "would fail to rename \"" : "cannot rename \"")) +
              d + names.from + "\" to \"" + d + names.to + "\": " + reason);
        }
        bool whole = skip || row.refused.empty();
        if (!whole) {
          std::string end = std::string(preview ? "nothing would be renamed" : "nothing renamed") +
                            ": the names refuse " + std::to_string(row.refused.size()) + " of " +
                            std::to_string(row.listing.size()) + " renames";
          if (allowed > 0)
            end +=
                std::string(preview ? "; /S would rename the other " : "; /S renames the other ") +
                std::to_string(allowed);
          err += ErrLine(end);
        }
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, whole ? listing + Out(std::to_string(allowed) +
                                               (preview ? " files would be renamed.\n"
                                                        : " files renamed.\n"))
                               : listing);
        EXPECT_EQ(r.status, whole ? 0 : 2);
        EXPECT_EQ(Held(), preview || !whole ? before : renamed);
      }
    }
  }
}

// The undo names its directory first; a file gone since refuses the whole undo, and the refusal
// says so, while /S puts back the others and removes the record.
TEST_P(Skip, UndoNamesItsDirectoryAndSkipsAFileGoneSince) {
  Put({"xa", "xb", "xc"});
  ASSERT_EQ(Run({File("x*"), "/F:1"}).status, 0);
  ASSERT_EQ(std::remove(File("b").c_str()), 0);
  const Contents before = Held();
  const std::string shown = Windows() ? WindowsPath(Files()) + "\\" : Files() + "/";
  const std::string where = ErrLine("undoing the last run, in \"" + shown + "\"");
  const std::string gone =
      "\"" + shown + "xb\" => \"" + shown + "b\": the file is under neither name now";
  const std::string listing = Out("c => xc\na => xa\n");
  std::vector<std::string> undo = {UndoWord()};
  struct Case {
    std::vector<std::string> words;
    std::string err;
    std::string out;
    int status;
  } cases[] = {
      {{"/L"},
       where + ErrLine("cannot undo " + gone) +
           ErrLine("nothing would be renamed: 1 of 3 files cannot be put back; /S would put back "
                   "the other 2"),
       listing,
       2},
      {{},
       where + ErrLine("cannot undo " + gone) +
           ErrLine("nothing renamed: 1 of 3 files cannot be put back; /S puts back the other 2"),
       listing,
       2},
      {{"/S", "/L"},
       where + ErrLine("would skip undoing " + gone),
       listing + Out("2 files would be renamed.\n"),
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> args = undo;
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Held(), before);
  }
  std::vector<std::string> args = undo;
  args.push_back("/S");
  RunResult r = Run(args);
  EXPECT_EQ(r.err, where + ErrLine("skipped undoing " + gone));
  EXPECT_EQ(r.out, listing + Out("2 files renamed.\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Held(), (Contents{{"xa", "content of xa"}, {"xc", "content of xc"}}));
  RunResult again = Run(undo);
  EXPECT_EQ(again.err, ErrLine("nothing to undo: no run is recorded"));
  EXPECT_EQ(again.status, 2);
}

// What /S skipped keeps its name, so the undo of that run puts back only what it renamed.
TEST_P(Skip, UndoOfASkippingRunPutsBackOnlyWhatItRenamed) {
  Put({"b", "xa", "xb"});
  RunResult run = Run({File("x*"), "/F:1", "/S"});
  ASSERT_EQ(run.out, Out("xa => a\nxb => b\n1 files renamed.\n"));
  ASSERT_EQ(run.status, 0);
  RunResult undo = Run({UndoWord()});
  EXPECT_EQ(undo.out, Out("a => xa\n1 files renamed.\n"));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(Held(),
            (Contents{{"b", "content of b"}, {"xa", "content of xa"}, {"xb", "content of xb"}}));
}

// The cap of one run leaves names out: the message says how to finish, and doing what it says
// finishes the job with every name cut once. names: a printf format for 0 to 1099.
TEST_P(Skip, TheCapsMessageSaysHowToFinish) {
  struct Case {
    const char *names;
    std::string mask;
    std::string option;
    std::string advice;   // "@" for the files' directory and its separator
    std::string finish;   // the mask that takes the rest, in the files' directory
    const char *firstCut; // a name once cut, as every name ends
  } cases[] = {
      {"IMG_%04d.JPG", "IMG_*", "/F:4", "the same command run again renames the rest", "IMG_*",
       "0000.JPG"},
      {"IMG_%04d.JPG", "*.JPG", "/F:4",
       "the same command run again would cut \"@0000.JPG\" again; the mask \"@IMG_10*.JPG\" takes "
       "the rest and none of the new names",
       "IMG_10*.JPG", "0000.JPG"},
      // Both the names left out and the new names start with "k110": no mask tells them apart.
      {"k1%04d__", "k*", "/C:_", "the same command run again would cut \"@k10000_\" again", "",
       "k10000_"},
  };
  const std::string d = File("");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask + " " + c.option);
    Names names;
    for (int i = 0; i < 1100; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, c.names, i);
      names.push_back(name);
    }
    Put(names);
    RunResult r = Run({File(c.mask), c.option});
    std::string advice = c.advice;
    for (size_t at = advice.find('@'); at != std::string::npos; at = advice.find('@', at))
      advice.replace(at, 1, d);
    EXPECT_EQ(r.err,
              ErrLine("76 qualifying names left out: one run renames at most 1024; " + advice));
    EXPECT_TRUE(EndsWith(r.out, Out("1024 files renamed.\n")));
    EXPECT_EQ(r.status, 2);
    if (c.finish.empty())
      continue;
    RunResult rest = Run({File(c.finish), c.option});
    EXPECT_EQ(rest.err, "");
    EXPECT_TRUE(EndsWith(rest.out, Out("76 files renamed.\n")));
    EXPECT_EQ(rest.status, 0);
    Names left = ListDirectory(Files());
    ASSERT_EQ(left.size(), 1100u);
    EXPECT_EQ(left.front(), c.firstCut);
    EXPECT_EQ(left.back(), "1099.JPG");
  }
}

INSTANTIATE_FOR_EACH_TARGET(Skip);

// Standard output closed by its reader once the listing is out whole, at the first rename: the
// renames are made, and the message says how many, so that nobody takes them for undone.
int CloseReaderThenRename(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                          unsigned flags) {
  static bool closed = false;
  if (!closed) {
    closed = true;
    int ends[2];
    if (pipe(ends) == 0) {
      close(ends[0]);
      dup2(ends[1], STDOUT_FILENO);
      close(ends[1]);
    }
  }
  return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

TEST(SkipLinux, SummaryThatCannotBeWrittenSaysHowManyWereRenamed) {
  TempDir dir;
  WriteFileBytes(dir / "xa", "a");
  WriteFileBytes(dir / "xb", "b");
  RunRequest request;
  request.args = {dir / "x*", "/F:1"};
  request.workDir = dir.path();
  request.programInChild = true;
  request.beforeExec = [] { platform::RenameCalls().renameat2 = CloseReaderThenRename; };
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\nxb => b\n");
  EXPECT_EQ(r.err,
            "cropname: cannot write to standard output: Broken pipe; 2 files were renamed\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "b"}));
}

} // namespace
