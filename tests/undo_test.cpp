// The undo of the last run, end to end on both targets: the record each run writes into the test's
// own directory, what the undo puts back and what it refuses.
#include "end_to_end.h"
#include "platform/linux_record_seam.h"
#include "platform/linux_seam.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The name whose rename the system refuses, in a run of the program's code in a child.
std::string lockedName;

int RefuseLockedName(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                     unsigned flags) {
  if (lockedName == oldpath) {
    errno = EPERM;
    return -1;
  }
  return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// What the look at a name behind each identity shows, in a run of the program's code in a child:
// the name reused shows the device and inode recorded for another file, as a file system that
// hands the number out again would; with hideBirthTime the file system gives no birth time.
struct ShownIdentity {
  std::string reused;
  dev_t device;
  ino_t inode;
  bool hideBirthTime;
} shown;

int ShowIdentity(int dirfd, const char *path, int flags, unsigned mask, struct statx *info) {
  int result = platform::RealRecordCalls().statx(dirfd, path, flags, mask, info);
  if (result == 0 && shown.reused == path) {
    info->stx_dev_major = major(shown.device);
    info->stx_dev_minor = minor(shown.device);
    info->stx_ino = shown.inode;
  }
  if (result == 0 && shown.hideBirthTime)
    info->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
  return result;
}

// A second run, started while the first is inside its first rename: the command line, its
// standard output and error go into files of the test's directory.
std::vector<std::string> racerLine;
std::string racerOut;

void RunRacer(std::vector<std::string> line, const std::string &outPath) {
  pid_t racer = fork();
  if (racer == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> argv = {const_cast<char *>(CROPNAME_EXE)};
    for (std::string &word : line)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(CROPNAME_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(racer, &status, 0);
}

int RaceThenRefuse(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                   unsigned flags) {
  if (lockedName != oldpath)
    return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
  RunRacer(racerLine, racerOut);
  errno = EPERM;
  return -1;
}

// As RaceThenRefuse, with one more run before that one, its output in racerOut ".earlier".
std::vector<std::string> earlierRacerLine;

int RaceTwiceThenRefuse(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                        unsigned flags) {
  if (lockedName == oldpath)
    RunRacer(earlierRacerLine, racerOut + ".earlier");
  return RaceThenRefuse(olddirfd, oldpath, newdirfd, newpath, flags);
}

int KillAtLockedName(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                     unsigned flags) {
  if (lockedName == oldpath)
    raise(SIGKILL);
  return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// The files are renamed in "files", the record kept in "state", both in the test's directory.
class Undo : public FilesAndRecordTest {
protected:
  std::string ErrLine(const std::string &text) const {
    return text + (Windows() ? "\r\n" : "\n");
  }
  // On Linux XDG_STATE_HOME names a folder not there yet, which the first record makes.
  std::string RecordFolder() const {
    return dir / (Windows() ? "state/CropName" : "state/xdg/cropname");
  }
  std::string Record() const { return RecordFolder() + "/last-run"; }
  // The line an undo writes first: the directory it acts on.
  std::string DirectoryLine(const std::string &relative = "files") const {
    return ErrLine(Prefix(GetParam()) + "undoing the last run, in \"" + Shown(relative) +
                   (Windows() ? "\\" : "/") + "\"");
  }
  // A path as the undo shows it: the recorded directory is the one the system names.
  std::string Shown(const std::string &relative) const {
    if (!Windows())
      return dir / relative;
    return WindowsPath(dir / relative);
  }
  RunResult Run(const std::vector<std::string> &args) {
    return Run(args, RecordInTestDirectory());
  }
  RunResult Run(const std::vector<std::string> &args, const Environment &environment) {
    return RunTool(Request(args, environment));
  }
  RunRequest Request(const std::vector<std::string> &args, const Environment &environment) const {
    RunRequest request = RecordedRequest(args);
    request.environment = environment;
    return request;
  }
  std::vector<std::string> UndoLine(bool preview) const {
    std::vector<std::string> args = {UndoWord()};
    if (preview)
      args.push_back("/L");
    return args;
  }
  RunResult RunUndo(bool preview = false) { return Run(UndoLine(preview)); }
  void Put(const Names &names) {
    for (const std::string &name : names)
      WriteFileBytes(File(name), "content of " + name);
  }
  // name removed, and a new file made under it that the look at it shows by the old one's
  // device and inode.
  void PutNewFileUnderTheNumberOf(const std::string &name) {
    struct stat info;
    ASSERT_EQ(lstat(File(name).c_str(), &info), 0);
    shown.reused = name;
    shown.device = info.st_dev;
    shown.inode = info.st_ino;
    ASSERT_EQ(unlink(File(name).c_str()), 0);
    WriteFileBytes(File(name), "new");
  }
  // The record of one run of xa and xb by /F:1.
  void RenameXaAndXb() {
    Put({"xa", "xb"});
    RunResult r = Run({File("x*"), "/F:1"});
    ASSERT_EQ(r.out, Out("xa => a\nxb => b\n2 files renamed.\n"));
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE(Exists(Record()));
  }
};

// The chain "ab => b", "xab => ab" goes back as "ab => xab", "b => ab": the name the later entry
// frees counts as free.
TEST_P(Undo, PutsBackAFullRunOnceAndOnlyOnce) {
  Put({"ab", "xab", "keep"});
  const Contents original = HeldIn(Files());
  RunResult r = Run({File("*ab"), "/F:1"});
  EXPECT_EQ(r.out, Out("ab => b\nxab => ab\n2 files renamed.\n"));
  EXPECT_EQ(r.err, "");
  const Contents renamed = HeldIn(Files());
  const std::string record = ReadFileBytes(Record());
  if (!Windows()) {
    struct stat folder, file;
    ASSERT_EQ(stat(RecordFolder().c_str(), &folder), 0);
    ASSERT_EQ(stat(Record().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((dir / "state/xdg").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(ListDirectory(RecordFolder()),
            (Windows() ? Names{"last-run", "lock"} : Names{"last-run"}));

  // Runs that rename nothing leave the record as it was: a preview, a plan the names refuse
  // ("ab => b" while b is there), no match.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {File("*ab"), "/F:1", "/L"}, {File("*ab"), "/F:1"}, {File("zz*"), "/F:1"}}) {
    Run(args);
    EXPECT_EQ(ReadFileBytes(Record()), record) << ::testing::PrintToString(args);
  }
  EXPECT_EQ(HeldIn(Files()), renamed);

  const std::string listing = Out("ab => xab\nb => ab\n");
  RunResult preview = RunUndo(true);
  EXPECT_EQ(preview.out, listing + Out("2 files would be renamed.\n"));
  EXPECT_EQ(preview.err, DirectoryLine());
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(HeldIn(Files()), renamed);
  EXPECT_EQ(ReadFileBytes(Record()), record);

  RunResult undo = RunUndo();
  EXPECT_EQ(undo.out, listing + Out("2 files renamed.\n"));
  EXPECT_EQ(undo.err, DirectoryLine());
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(HeldIn(Files()), original);
  EXPECT_FALSE(Exists(Record()));

  for (bool again : {true, false}) {
    RunResult second = RunUndo(again);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, ErrLine(Prefix(GetParam()) + "nothing to undo: no run is recorded"));
    EXPECT_EQ(second.status, 2);
  }
  EXPECT_EQ(HeldIn(Files()), original);
}

// A plan large for its directory: Linux takes the identities from one listing of it, a directory
// among them by a lookup of its own, and the undo, which looks each one up, finds the same files.
// Old names that Windows' path calls would cut (a trailing dot or blank) go back exactly as they
// were found.
TEST_P(Undo, PutsBackOldNamesEndingInADotOrABlankExactly) {
  Put({"xa.", "xb "});
  const Contents original = HeldIn(Files());
  RunResult r = Run({File("x*"), "/C:x"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(HeldIn(Files()), original);
  RunResult undo = RunUndo();
  EXPECT_EQ(undo.err, DirectoryLine());
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(HeldIn(Files()), original);
}

TEST_P(Undo, PutsBackAPlanOfManyFilesAndADirectory) {
  Names names;
  for (int i = 0; i < 150; ++i)
    names.push_back("x" + std::to_string(1000 + i));
  Put(names);
  MakeDirectory(File("xdir"));
  WriteFileBytes(File("xdir/inside"), "inside");
  names.push_back("xdir");
  RunResult r = Run({File("x*"), "/F:1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDirectory(Files()).size(), names.size());
  RunResult undo = RunUndo();
  EXPECT_TRUE(EndsWith(undo.out, Out("\n151 files renamed.\n")));
  EXPECT_EQ(undo.err, DirectoryLine());
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(ListDirectory(Files()), names);
  EXPECT_EQ(ReadFileBytes(File("x1149")), "content of x1149");
  EXPECT_EQ(ListDirectory(File("xdir")), Names{"inside"});
}

// A failure that no check foretells: the first rename failing leaves the record that was there
// before; a later one leaves this run's record, and only the renamed entries go back.
TEST_P(Undo, PutsBackOnlyWhatAStoppedRunRenamed) {
  struct Case {
    std::string locked;
    std::string undoOut;
    std::string undoneIn;
    Names otherAfter; // the earlier run's directory
  } cases[] = {
      {"xa", Out("q => xq\n1 files renamed.\n"), "other", {"xq"}},
      {"xb", Out("a => xa\n1 files renamed.\n"), "files", {"q"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locked);
    RemoveFilesIn(Files());
    MakeDirectory(dir / "other");
    WriteFileBytes(dir / "other/xq", "q");
    ASSERT_EQ(Run({dir / "other/x*", "/F:1"}).status, 0);
    const std::string previous = ReadFileBytes(Record());
    Put({"xa", "xb"});
    const Contents original = HeldIn(Files());
    // Linux: the system's rename call itself fails for that name, whoever runs the tests.
    RunRequest request = Request({File("x*"), "/F:1"}, RecordInTestDirectory());
    request.programInChild = !Windows();
    lockedName = c.locked;
    if (!Windows())
      request.beforeExec = [] { platform::RenameCalls().renameat2 = RefuseLockedName; };
    std::optional<FileFlag> lock;
    if (Windows())
      lock.emplace(File(c.locked), 'i');
    if (lock && !lock->set())
      GTEST_SKIP() << "chattr +i needs root and a file system that has the flag";
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, Out("xa => a\nxb => b\n"));
    EXPECT_EQ(r.status, 2);
    if (c.locked == "xa")
      EXPECT_EQ(ReadFileBytes(Record()), previous);
    RunResult undo = RunUndo();
    EXPECT_EQ(undo.out, c.undoOut);
    EXPECT_EQ(undo.err, DirectoryLine(c.undoneIn));
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(HeldIn(Files()), original);
    EXPECT_EQ(ListDirectory(dir / "other"), c.otherAfter);
    std::system(("rm -rf '" + dir / "other" + "'").c_str());
  }
}

// After "xa => a", "xb => b": whatever has changed since makes the undo refuse as a whole.
TEST_P(Undo, RefusesWhatChangedMeanwhileAndRenamesNothing) {
  struct Case {
    const char *what;
    std::function<void()> change;
    std::string err; // "=" for the old name's refusal; "@" the directory
  } cases[] = {
      {"an old name taken", [this] { WriteFileBytes(File("xa"), "new"); }, "="},
      {"a file renamed again",
       [this] { ASSERT_EQ(rename(File("a").c_str(), File("c").c_str()), 0); },
       "cannot undo \"@xa\" => \"@a\": the file is under neither name now"},
      {"a file removed", [this] { ASSERT_EQ(unlink(File("b").c_str()), 0); },
       "cannot undo \"@xb\" => \"@b\": the file is under neither name now"},
      {"a file replaced by another of its name",
       [this] {
         // Made while the old one still holds its inode, which would otherwise be used again.
         WriteFileBytes(File("a.new"), "another");
         ASSERT_EQ(rename(File("a.new").c_str(), File("a").c_str()), 0);
       },
       "cannot undo \"@xa\" => \"@a\": the file is under neither name now"},
      {"every file put back by hand",
       [this] {
         ASSERT_EQ(rename(File("a").c_str(), File("xa").c_str()), 0);
         ASSERT_EQ(rename(File("b").c_str(), File("xb").c_str()), 0);
       },
       "nothing to undo: every file of the last run has its old name"},
      {"the directory replaced",
       [this] {
         ASSERT_EQ(rename(Files().c_str(), (dir / "moved").c_str()), 0);
         MakeDirectory(Files());
         WriteFileBytes(File("a"), "another");
       },
       "\"@\" is not the directory the last run renamed in; nothing renamed"},
      {"the directory removed",
       [this] { std::system(("rm -rf '" + Files() + "'").c_str()); },
       "cannot enter \"@\": ~; nothing renamed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + Files() + "' '" + dir / "moved" + "'").c_str());
    MakeDirectory(Files());
    RenameXaAndXb();
    c.change();
    const Contents before = HeldIn(Files());
    const std::string record = ReadFileBytes(Record());
    RunResult preview = RunUndo(true);
    EXPECT_EQ(HeldIn(Files()), before);
    RunResult r = RunUndo();
    EXPECT_EQ(preview.out, r.out);
    EXPECT_EQ(preview.err, PredictedByPreview(r.err));
    EXPECT_EQ(preview.status, r.status);
    std::string shownFiles = Shown("files") + (Windows() ? "\\" : "/");
    std::string undoEnd =
        ErrLine(Prefix(GetParam()) +
                "nothing renamed: 1 of 2 files cannot be put back; /S puts back the other 1");
    if (c.err == "=") {
      EXPECT_EQ(r.out, Out("b => xb\na => xa\n"));
      EXPECT_EQ(r.err, DirectoryLine() +
                           ErrLine(RenameFailureHead(shownFiles + "a", shownFiles + "xa",
                                                     GetParam()) +
                                   "\"" + shownFiles + "xa\" exists") +
                           undoEnd);
    } else {
      std::string err = Prefix(GetParam()) + c.err;
      for (size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at))
        err.replace(at, 1, shownFiles);
      // "~": the system's words for a missing directory, Wine's its own.
      size_t reason = err.find('~');
      if (reason != std::string::npos) {
        size_t end = r.err.find("; nothing renamed");
        err.replace(reason, 1,
                    !Windows() ? "No such file or directory"
                    : end != std::string::npos && end > reason ? r.err.substr(reason, end - reason)
                                                               : "?");
      }
      bool gone = err.find("cannot undo") != std::string::npos;
      bool entered = gone || err.find("nothing to undo") != std::string::npos;
      // The entries that remain are listed, as a refused run lists its plan.
      EXPECT_EQ(r.out, !gone ? "" : c.err.find("@xa") != std::string::npos ? Out("b => xb\n")
                                                                          : Out("a => xa\n"));
      EXPECT_EQ(r.err, (entered ? DirectoryLine() : "") + ErrLine(err) + (gone ? undoEnd : ""));
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(Files()), before);
    EXPECT_EQ(ReadFileBytes(Record()), record) << "kept for an undo once the names are mended";
  }
}

// The record is outside input: one that does not parse, or that leads elsewhere, renames nothing,
// inside the directory or out.
TEST_P(Undo, RefusesAHostileRecordAndTouchesNothing) {
  RenameXaAndXb();
  MakeDirectory(dir / "outside");
  WriteFileBytes(dir / "outside/secret", "secret");
  WriteFileBytes(dir / "outside/a", "outside a");
  const std::string good = ReadFileBytes(Record());
  // "directory <volume> <file high> <file> <born> <size> <written> <length>:<path>" is the second
  // line.
  size_t lineStart = good.find('\n') + 1;
  size_t lineEnd = good.find('\n', lineStart);
  std::istringstream fields(good.substr(lineStart, lineEnd - lineStart));
  std::string word;
  std::vector<std::string> identity(6);
  fields >> word;
  for (std::string &field : identity)
    fields >> field;
  const std::string file = identity[2];
  auto withDirectory = [&](const std::string &f, const std::string &path) {
    std::string line = "directory ";
    for (size_t i = 0; i < identity.size(); ++i)
      line += (i == 2 ? f : identity[i]) + " ";
    return good.substr(0, lineStart) + line + std::to_string(path.size()) + ":" + path +
           good.substr(lineEnd);
  };
  auto bytes = [](const std::string &name) { return std::to_string(name.size()) + ":" + name; };
  auto withName = [&](const std::string &from, const std::string &to) {
    std::string bytes = good;
    return bytes.replace(bytes.find(from), from.size(), to);
  };
  const std::string separator = Windows() ? "\\" : "/";
  const std::string outside = Shown("outside") + separator;
  const std::string damaged = "the record of the last run is damaged; nothing renamed";
  struct Case {
    const char *what;
    std::string record;
    std::string err;
  } cases[] = {
      {"a new name leading outside", withName(" 1:a\n", " " + bytes("../outside/a") + "\n"), damaged},
      {"an old name leading outside", withName(" 2:xa ", " " + bytes("../outside/secret") + " "), damaged},
      {"not a record", "rm -rf ~\n", damaged},
      {"the directory's identity changed",
       withDirectory(file == "0000000000000001" ? "0000000000000002" : "0000000000000001",
                     Shown("files") + separator),
       "\"" + Shown("files") + separator + "\" is not the directory the last run renamed in; "
       "nothing renamed"},
      {"another directory under the recorded identity", withDirectory(file, outside),
       "\"" + outside + "\" is not the directory the last run renamed in; nothing renamed"},
  };
  const Contents files = HeldIn(Files());
  const Contents outsideHeld = HeldIn(dir / "outside");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Record(), c.record);
    RunResult r = RunUndo();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ErrLine(Prefix(GetParam()) + c.err));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(Files()), files);
    EXPECT_EQ(HeldIn(dir / "outside"), outsideHeld);
  }
  // A link in the record's place is not followed, whatever it leads to.
  if (!Windows()) {
    WriteFileBytes(dir / "outside/record", good);
    ASSERT_EQ(unlink(Record().c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside/record").c_str(), Record().c_str()), 0);
    RunResult r = RunUndo();
    EXPECT_EQ(r.err, Prefix(GetParam()) + "cannot read the record of the last run: Too many levels of "
                     "symbolic links; nothing renamed\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(Files()), files);
  }
}

// No home, a home that is no absolute path, a folder the run may not change, a file in the
// folder's place: the run renames as it always did and says, before the first rename, that its
// undo will not undo it; there is then nothing to undo, and nothing is written anywhere.
TEST_P(Undo, RunWithNoRecordFolderSaysItCannotBeUndone) {
  TempDir elsewhere; // outside the run's confinement, and outside the Wine server's
  WriteFileBytes(dir / "state/cropname", "no folder");
  WriteFileBytes(dir / "state/CropName", "no folder");
  struct Case {
    Environment environment;
    std::string reason; // empty where Windows words a failure of the system itself
  };
  std::vector<Case> cases;
  if (Windows()) {
    const std::string unnamed = "LOCALAPPDATA is not an absolute path";
    cases = {{{{"LOCALAPPDATA", WindowsPath(elsewhere.path())}}, ""},
             {{{"LOCALAPPDATA", ""}}, unnamed},
             {{{"LOCALAPPDATA", "files"}}, unnamed},
             {{{"LOCALAPPDATA", "."}}, unnamed},
             {{{"LOCALAPPDATA", WindowsPath(dir / "state")}}, ""}};
  } else {
    cases = {{{{"XDG_STATE_HOME", elsewhere.path()}, {"HOME", elsewhere.path()}}, "Permission denied"},
             {{{"XDG_STATE_HOME", ""}, {"HOME", ""}}, "neither XDG_STATE_HOME nor HOME is an absolute path"},
             {{{"XDG_STATE_HOME", "relative"}, {"HOME", "files"}}, "neither XDG_STATE_HOME nor HOME is an absolute path"},
             {{{"XDG_STATE_HOME", dir / "state"}, {"HOME", dir / "home"}}, "Not a directory"}};
  }
  const std::string head = Prefix(GetParam()) + "cannot record this run: ";
  const std::string tail = Windows() ? "; /U will not undo it\r\n" : "; --undo will not undo it\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    Put({"xa"});
    RunResult r = Run({File("x*"), "/F:1"}, c.environment);
    EXPECT_EQ(r.out, Out("xa => a\n1 files renamed.\n"));
    // Windows words a system failure itself; the environment's fault is the program's own words.
    if (Windows() && c.reason.empty())
      ExpectMessageAround(r.err, head, tail);
    else
      EXPECT_EQ(r.err, head + c.reason + tail);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(Files()), Names{"a"});
    RunResult undo = Run(UndoLine(false), c.environment);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(ListDirectory(Files()), Names{"a"});
    ASSERT_EQ(unlink(File("a").c_str()), 0);
  }
  EXPECT_EQ(ListDirectory(elsewhere.path()), Names{});
  EXPECT_EQ(ListDirectory(dir / "state"), (Names{"CropName", "cropname"}));
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"files", "state"}));
}

// A record folder that a run can change only in part, made by a directory in the place of one
// of the record's files (root writes through permissions, but not over a directory): an undo
// never acts on the older run in the other directory, and a run that leaves no record of its own
// and cannot remove the older one says so.
TEST_P(Undo, RecordFolderChangedOnlyInPartNeverLeadsToTheOlderRun) {
  struct Case {
    const char *blocked;  // the name a directory takes in the folder
    bool warned;          // the run says that its undo will not undo it
    Names recordAfter;    // the folder after the run, its lock file aside
    std::string undoOut;  // the undo that follows
    bool undoRefused;     // that undo renames nothing
  } cases[] = {
      // The older record cannot be kept aside: this run is recorded all the same.
      {"last-run.previous", false, {"last-run", "last-run.previous"},
       Out("a => xa\n1 files renamed.\n"), false},
      // This run's record cannot be written: the older one goes.
      {"last-run.new", false, {"last-run.new"}, "", true},
      // Neither written nor removed.
      {"last-run", true, {"last-run"}, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blocked);
    std::system(("rm -rf '" + Files() + "' '" + dir / "other" + "' '" + RecordFolder() + "'").c_str());
    MakeDirectory(Files());
    MakeDirectory(dir / "other");
    WriteFileBytes(dir / "other/xq", "q");
    ASSERT_EQ(Run({dir / "other/x*", "/F:1"}).status, 0);
    ASSERT_TRUE(Exists(Record()));
    if (std::string(c.blocked) == "last-run")
      ASSERT_EQ(unlink(Record().c_str()), 0);
    MakeDirectory(RecordFolder() + "/" + c.blocked);
    WriteFileBytes(RecordFolder() + "/" + c.blocked + "/inside", "kept");
    Put({"xa"});
    RunResult r = Run({File("x*"), "/F:1"});
    EXPECT_EQ(r.out, Out("xa => a\n1 files renamed.\n"));
    EXPECT_EQ(r.status, 0);
    if (!c.warned)
      EXPECT_EQ(r.err, "");
    else if (Windows())
      ExpectMessageAround(r.err, Prefix(GetParam()) + "cannot record this run: ",
                          "; /U will not undo it\r\n");
    else
      EXPECT_EQ(r.err, "cropname: cannot record this run: Is a directory; --undo will not undo it\n");
    Names left;
    for (const std::string &name : ListDirectory(RecordFolder()))
      if (name != "lock")
        left.push_back(name);
    EXPECT_EQ(left, c.recordAfter);
    RunResult undo = RunUndo();
    EXPECT_EQ(undo.out, c.undoOut);
    EXPECT_EQ(undo.status, c.undoRefused ? 2 : 0);
    EXPECT_EQ(ListDirectory(Files()), c.undoRefused ? Names{"a"} : Names{"xa"});
    EXPECT_EQ(ListDirectory(dir / "other"), Names{"q"}) << "the older run stays as it is";
    EXPECT_EQ(ReadFileBytes(RecordFolder() + "/" + c.blocked + "/inside"), "kept");
  }
}

// A file's number alone does not make it the file the run renamed: a new file that a file system
// gives the old one's device and inode (ext4 hands a freed inode out again at once, as its
// allocator decides) is refused, by its birth time, or where the file system gives none, by its
// size and modification time, which an edit changes too.
TEST_P(Undo, RefusesANewFileUnderTheRenamedFilesNumber) {
  if (Windows())
    GTEST_SKIP() << "the Linux layer's seam shows the reused number; Windows has no such seam";
  const std::string gone =
      "cannot undo \"" + Shown("files") + "/xa\" => \"" + Shown("files") + "/a\": the file is under "
      "neither name now\n" + Prefix(GetParam()) + "nothing renamed: 1 of 1 files cannot be put back\n";
  struct Case {
    const char *what;
    std::function<void()> change;
    std::string err; // empty: the undo puts the file back
    bool hideBirthTime;
  } cases[] = {
      {"a new file under the number", [this] { PutNewFileUnderTheNumberOf("a"); }, gone, false},
      {"a new file under the number, no birth time", [this] { PutNewFileUnderTheNumberOf("a"); },
       gone, true},
      {"the file edited, no birth time",
       [this] { WriteFileBytes(File("a"), "content of xa, edited"); }, gone, true},
      {"the file edited", [this] { WriteFileBytes(File("a"), "content of xa, edited"); }, "",
       false},
      {"the file untouched, no birth time", nullptr, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + Files() + "'").c_str());
    MakeDirectory(Files());
    Put({"xa"});
    shown = ShownIdentity{"", 0, 0, c.hideBirthTime};
    auto run = [&](const std::vector<std::string> &args) {
      RunRequest request = Request(args, RecordInTestDirectory());
      request.programInChild = true;
      request.beforeExec = [] { platform::RecordCalls().statx = ShowIdentity; };
      return RunTool(request);
    };
    ASSERT_EQ(run({File("x*"), "/F:1"}).status, 0);
    if (c.change)
      c.change();
    const Contents before = HeldIn(Files());
    RunResult undo = run(UndoLine(false));
    if (c.err.empty()) {
      EXPECT_EQ(undo.out, Out("a => xa\n1 files renamed.\n"));
      EXPECT_EQ(undo.err, DirectoryLine());
      EXPECT_EQ(undo.status, 0);
      EXPECT_EQ(ListDirectory(Files()), Names{"xa"});
    } else {
      EXPECT_EQ(undo.out, "");
      EXPECT_EQ(undo.err, DirectoryLine() + Prefix(GetParam()) + c.err);
      EXPECT_EQ(undo.status, 2);
      EXPECT_EQ(HeldIn(Files()), before) << "nothing moved";
      EXPECT_TRUE(Exists(Record())) << "kept";
    }
  }
  shown = ShownIdentity{};
}

// A run whose first rename fails puts back the record it moved aside only while the record in
// place is its own: a second run that recorded itself meanwhile (started from inside the first
// one's rename, which then fails: a handshake, no timing) keeps its record, and the undo puts
// back the second run's files.
TEST_P(Undo, RunThatRenamedNothingLeavesTheRecordOfARunBesideIt) {
  if (Windows())
    GTEST_SKIP() << "the first rename is made to fail through the Linux layer's seam";
  MakeDirectory(dir / "other");
  Put({"xa"});
  WriteFileBytes(dir / "other/yb", "b");
  racerLine = {dir / "other/y*", "/F:1"};
  racerOut = dir / "racer.out";
  ASSERT_TRUE(racerLine[0].rfind(dir.path() + "/", 0) == 0) << "the second run stays in the test";
  lockedName = "xa";
  RunRequest request = Request({File("x*"), "/F:1"}, RecordInTestDirectory());
  request.programInChild = true;
  request.beforeExec = [] { platform::RenameCalls().renameat2 = RaceThenRefuse; };
  RunResult first = RunTool(request);
  EXPECT_EQ(first.out, Out("xa => a\n"));
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(ReadFileBytes(racerOut), "yb => b\n1 files renamed.\n");
  EXPECT_EQ(ListDirectory(Files()), Names{"xa"});
  EXPECT_EQ(ListDirectory(dir / "other"), Names{"b"});
  RunResult undo = RunUndo();
  EXPECT_EQ(undo.out, Out("b => yb\n1 files renamed.\n"));
  EXPECT_EQ(undo.err, DirectoryLine("other"));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(ListDirectory(dir / "other"), Names{"yb"});
  EXPECT_EQ(ListDirectory(Files()), Names{"xa"});
}

// A run writes its record over the one from two runs ago: two runs while it is inside its first
// rename give that file its name again, with the later run's record in it, which stays, and so
// does the one kept aside.
TEST_P(Undo, RunThatRenamedNothingLeavesARecordInItsOwnFileBeside) {
  if (Windows())
    GTEST_SKIP() << "the first rename is made to fail through the Linux layer's seam";
  MakeDirectory(dir / "other");
  WriteFileBytes(dir / "other/p1", "1");
  WriteFileBytes(dir / "other/q2", "2");
  ASSERT_EQ(Run({dir / "other/p1", "/C:p"}).status, 0);
  ASSERT_EQ(Run({dir / "other/q2", "/C:q"}).status, 0);
  Put({"xa"});
  WriteFileBytes(dir / "other/yb", "b");
  WriteFileBytes(dir / "other/zc", "c");
  earlierRacerLine = {dir / "other/y*", "/F:1"};
  racerLine = {dir / "other/z*", "/F:1"};
  racerOut = dir / "racer.out";
  for (const std::vector<std::string> &line : {earlierRacerLine, racerLine})
    ASSERT_TRUE(line[0].rfind(dir.path() + "/", 0) == 0) << "the runs stay in the test";
  lockedName = "xa";
  RunRequest request = Request({File("x*"), "/F:1"}, RecordInTestDirectory());
  request.programInChild = true;
  request.beforeExec = [] { platform::RenameCalls().renameat2 = RaceTwiceThenRefuse; };
  RunResult first = RunTool(request);
  EXPECT_EQ(first.out, Out("xa => a\n"));
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(ReadFileBytes(racerOut + ".earlier"), "yb => b\n1 files renamed.\n");
  EXPECT_EQ(ReadFileBytes(racerOut), "zc => c\n1 files renamed.\n");
  EXPECT_EQ(ListDirectory(RecordFolder()), (Names{"last-run", "last-run.previous"}));
  RunResult undo = RunUndo();
  EXPECT_EQ(undo.out, Out("c => zc\n1 files renamed.\n"));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(ListDirectory(dir / "other"), (Names{"1", "2", "b", "zc"}));
  EXPECT_EQ(ListDirectory(Files()), Names{"xa"});
}

// A record kept aside that is more than the user's own file in the folder (a link to a file
// elsewhere, a second name of one) is never written over: the file behind it keeps its bytes.
TEST_P(Undo, RecordKeptAsideThatIsNotTheFoldersOwnIsNeverWrittenOver) {
  if (Windows())
    GTEST_SKIP() << "Windows writes every record as a new file";
  for (bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second name");
    std::system(("rm -rf '" + Files() + "' '" + RecordFolder() + "'").c_str());
    MakeDirectory(Files());
    RenameXaAndXb();
    Put({"xc"});
    ASSERT_EQ(Run({File("xc"), "/F:1"}).status, 0);
    const std::string outside = dir / "outside";
    WriteFileBytes(outside, "kept");
    ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
    const std::string previous = RecordFolder() + "/last-run.previous";
    ASSERT_EQ(unlink(previous.c_str()), 0);
    ASSERT_EQ(symbolic ? symlink(outside.c_str(), previous.c_str())
                       : link(outside.c_str(), previous.c_str()),
              0);
    Put({"xd"});
    RunResult r = Run({File("xd"), "/F:1"});
    EXPECT_EQ(r.out, Out("xd => d\n1 files renamed.\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(outside), "kept");
    RunResult undo = RunUndo();
    EXPECT_EQ(undo.out, Out("d => xd\n1 files renamed.\n"));
    EXPECT_EQ(ListDirectory(Files()), (Names{"a", "b", "c", "xd"}));
    ASSERT_EQ(unlink(outside.c_str()), 0);
  }
}

// A run killed at its first rename has put its record in place whole, the older one kept aside
// beside it: the undo reads this run's record, which renamed nothing, and says so, rather than
// that no run is recorded; the older run's files stay as they are.
TEST_P(Undo, RunKilledAtItsFirstRenameLeavesItsRecordReadable) {
  if (Windows())
    GTEST_SKIP() << "the kill comes through the Linux layer's seam";
  MakeDirectory(dir / "other");
  WriteFileBytes(dir / "other/xq", "q");
  ASSERT_EQ(Run({dir / "other/x*", "/F:1"}).status, 0);
  Put({"xa"});
  lockedName = "xa";
  RunRequest request = Request({File("x*"), "/F:1"}, RecordInTestDirectory());
  request.programInChild = true;
  request.beforeExec = [] { platform::RenameCalls().renameat2 = KillAtLockedName; };
  RunResult killed = RunTool(request);
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.out, Out("xa => a\n"));
  EXPECT_EQ(ListDirectory(RecordFolder()), (Names{"last-run", "last-run.previous"}));
  RunResult undo = RunUndo();
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err, DirectoryLine() + ErrLine(Prefix(GetParam()) + "nothing to undo: every file of the last run has its old name"));
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(ListDirectory(Files()), Names{"xa"});
  EXPECT_EQ(ListDirectory(dir / "other"), Names{"q"});
}

// A forged record that would move a file out of sight (under a private name of the rename's
// fallback, which no search shows) or stop halfway (one file in two entries) renames nothing.
TEST_P(Undo, RefusesAForgedRecordThatWouldHideAFileOrStopHalfway) {
  RenameXaAndXb();
  const std::string good = ReadFileBytes(Record());
  auto replaced = [&good](const std::string &from, const std::string &to) {
    std::string bytes = good;
    size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
  };
  // Each entry line: "entry " and its identity, then the names.
  size_t first = good.find("\nentry ") + 1;
  size_t second = good.find("\nentry ", first) + 1;
  std::string identityA = good.substr(first + 6, good.find(" 2:xa", first) - first - 6);
  std::string identityB = good.substr(second + 6, good.find(" 2:xb", second) - second - 6);
  struct Case {
    const char *what;
    std::string record;
  } cases[] = {
      {"one file twice", replaced(identityB + " 2:xb", identityA + " 2:xb")},
      {"one new name twice", replaced(" 2:xb 1:b\n", " 2:xb 1:a\n")},
  };
  std::vector<Case> rows(std::begin(cases), std::end(cases));
  if (Windows()) {
    // Names no Windows file system gives a file.
    rows.push_back({"an old name with '?'", replaced(" 2:xa ", " 3:x?a ")});
    rows.push_back({"an old name with a control character", replaced(" 2:xa ", " 3:x\ta ")});
  } else {
    rows.push_back({"a private name of the fallback",
                    replaced(" 2:xa ", " 26:.cropname-0123456789abcdef ")});
  }
  const Contents files = HeldIn(Files());
  for (const Case &c : rows) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Record(), c.record);
    if (!Windows())
      ASSERT_EQ(chmod(Record().c_str(), 0600), 0);
    RunResult r = RunUndo();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ErrLine(Prefix(GetParam()) + "the record of the last run is damaged; nothing renamed"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(Files()), files);
  }
}

// A record that another user could have written, or that an older version wrote in a format
// that knew files by their number alone, is refused before it is read.
TEST_P(Undo, RefusesARecordItCannotTrust) {
  RenameXaAndXb();
  const std::string good = ReadFileBytes(Record());
  const Contents files = HeldIn(Files());
  const std::string folder = RecordFolder();
  struct Case {
    const char *what;
    std::function<void()> change;
    std::string err;
    bool needsRoot;
  };
  std::vector<Case> cases = {
      {"a record of the first version",
       [&] {
         WriteFileBytes(Record(), "cropname last run 1\ndirectory 0000000000000001 "
                                  "0000000000000002 2:/x\nentries 1\nentry 0000000000000001 "
                                  "0000000000000003 1:a 1:b\nend\n");
       },
       "the record of the last run was written by an older version of " +
           std::string(Windows() ? "CropName" : "cropname") + ", which this one cannot read; "
           "nothing renamed",
       false},
      {"a record of a later version", [&] { WriteFileBytes(Record(), "cropname last run 3\n"); },
       "the record of the last run was written by a newer version of " +
           std::string(Windows() ? "CropName" : "cropname") + ", which this one cannot read; "
           "nothing renamed",
       false},
  };
  if (!Windows()) {
    auto owned = [&](const std::string &path, uid_t user) {
      return [&, path, user] { ASSERT_EQ(chown(path.c_str(), user, static_cast<gid_t>(-1)), 0); };
    };
    auto mode = [](const std::string &path, mode_t bits) {
      return [path, bits] { ASSERT_EQ(chmod(path.c_str(), bits), 0); };
    };
    const std::string untrusted = "the record of the last run is not trusted: ";
    cases.push_back({"a record others may write", mode(Record(), 0602),
                     untrusted + "others may write it; nothing renamed", false});
    cases.push_back({"a record its group may write", mode(Record(), 0620),
                     untrusted + "others may write it; nothing renamed", false});
    cases.push_back({"a folder its group may write in", mode(folder, 0770),
                     untrusted + "others may write in its folder; nothing renamed", false});
    cases.push_back({"a record of another user", owned(Record(), 65534),
                     untrusted + "it belongs to another user; nothing renamed", true});
    cases.push_back({"a folder of another user", owned(folder, 65534),
                     untrusted + "its folder belongs to another user; nothing renamed", true});
  }
  std::string skipped;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
      continue;
    }
    c.change();
    RunResult r = RunUndo();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ErrLine(Prefix(GetParam()) + c.err));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(Files()), files);
    if (!Windows()) {
      ASSERT_EQ(chown(folder.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
      ASSERT_EQ(unlink(Record().c_str()), 0);
    }
    WriteFileBytes(Record(), good);
    if (!Windows())
      ASSERT_EQ(chmod(Record().c_str(), 0600), 0);
  }
  RunResult r = RunUndo();
  EXPECT_EQ(r.status, 0) << "the record in place again is trusted: " << r.err;
  if (!skipped.empty())
    GTEST_SKIP() << "giving a file to another user needs root: not tried: " << skipped;
}

// Only the platform's own word, alone or beside /L, asks for the undo; every other line is what it
// always was.
TEST_P(Undo, OtherLinesStayWhatTheyWere) {
  std::vector<std::vector<std::string>> lines = {
      {"--undo", "/L", "/L"}, {"/L"}, {Windows() ? "--undo" : "/U"},
      {Windows() ? "--undo" : "/U", "/L"}, {UndoLine(false)[0], UndoLine(false)[0]}};
  for (const auto &args : lines) {
    RunResult r = Run(args);
    EXPECT_EQ(r.out, Usage(GetParam())) << ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 1);
  }
  RunResult r = Run({"/L", UndoLine(false)[0]});
  EXPECT_EQ(r.err, ErrLine(Prefix(GetParam()) + "nothing to undo: no run is recorded"));
  EXPECT_EQ(r.status, 2);
}

INSTANTIATE_FOR_EACH_TARGET(Undo);

} // namespace
