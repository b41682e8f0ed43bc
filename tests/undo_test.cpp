// The undo of the last run, end to end on both targets: the record each run writes into the test's
// own directory, what the undo puts back and what it refuses.
#include "expected_output.h"
#include "platform/linux_seam.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

Contents HeldIn(const std::string &path) {
  Contents held;
  for (const std::string &name : ListDirectory(path))
    held[name] = ReadFileBytes(path + "/" + name);
  return held;
}

bool Exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Root ignores permissions, but not the immutable attribute, which no plan check foresees.
class Immutable {
public:
  Immutable(const std::string &path, bool wanted) : path_(path) {
    set_ = wanted && std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_)
      std::system(("chattr -i '" + path_ + "'").c_str());
  }
  bool set() const { return set_; }

private:
  std::string path_;
  bool set_;
};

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

// The files are renamed in "files", the record kept in "state", both in the test's directory.
class Undo : public ::testing::TestWithParam<Target> {
protected:
  void SetUp() override {
    std::string missing = TargetMissing(GetParam());
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(TargetBroken(GetParam()), "");
    MakeDirectory(dir / "files");
    MakeDirectory(dir / "state");
  }
  bool Windows() const { return GetParam() == Target::kWindows; }
  std::string ErrLine(const std::string &text) const {
    return text + (Windows() ? "\r\n" : "\n");
  }
  std::string Out(const std::string &text) const { return Lines(GetParam(), text); }
  std::string Files() const { return dir / "files"; }
  std::string File(const std::string &name) const { return dir / ("files/" + name); }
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
  std::vector<std::pair<std::string, std::string>> Environment() const {
    if (Windows())
      return {{"LOCALAPPDATA", WindowsPath(dir / "state")}};
    return {{"XDG_STATE_HOME", dir / "state/xdg"}, {"HOME", dir / "home"}};
  }
  RunResult Run(const std::vector<std::string> &args) { return Run(args, Environment()); }
  RunResult Run(const std::vector<std::string> &args,
                const std::vector<std::pair<std::string, std::string>> &environment) {
    return RunTool(Request(args, environment));
  }
  RunRequest Request(const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &environment) const {
    RunRequest request;
    request.target = GetParam();
    request.workDir = dir.path();
    request.args = args;
    request.environment = environment;
    // The undo's line has no mask; "/U" would read as one from the drive's root.
    request.checkMask = !args.empty() && args[0].rfind(dir.path(), 0) == 0;
    return request;
  }
  std::vector<std::string> UndoLine(bool preview) const {
    std::vector<std::string> args = {Windows() ? "/U" : "--undo"};
    if (preview)
      args.push_back("/L");
    return args;
  }
  RunResult RunUndo(bool preview = false) { return Run(UndoLine(preview)); }
  void Put(const Names &names) {
    for (const std::string &name : names)
      WriteFileBytes(File(name), "content of " + name);
  }
  // The record of one run of xa and xb by /F:1.
  void RenameXaAndXb() {
    Put({"xa", "xb"});
    RunResult r = Run({File("x*"), "/F:1"});
    ASSERT_EQ(r.out, Out("xa => a\nxb => b\n2 files renamed.\n"));
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE(Exists(Record()));
  }

  TempDir dir{GetParam()};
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
  EXPECT_EQ(ListDirectory(RecordFolder()), Names{"last-run"});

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
    for (const std::string &name : ListDirectory(Files()))
      ASSERT_EQ(unlink(File(name).c_str()), 0);
    MakeDirectory(dir / "other");
    WriteFileBytes(dir / "other/xq", "q");
    ASSERT_EQ(Run({dir / "other/x*", "/F:1"}).status, 0);
    const std::string previous = ReadFileBytes(Record());
    Put({"xa", "xb"});
    const Contents original = HeldIn(Files());
    // Linux: the system's rename call itself fails for that name, whoever runs the tests.
    RunRequest request = Request({File("x*"), "/F:1"}, Environment());
    request.programInChild = !Windows();
    lockedName = c.locked;
    if (!Windows())
      request.beforeExec = [] { platform::RenameCalls().renameat2 = RefuseLockedName; };
    Immutable lock(File(c.locked), Windows());
    if (Windows() && !lock.set())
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
  // "directory <volume> <file> <length>:<path>" is the second line.
  size_t lineStart = good.find('\n') + 1;
  size_t lineEnd = good.find('\n', lineStart);
  std::istringstream fields(good.substr(lineStart, lineEnd - lineStart));
  std::string word, volume, file;
  fields >> word >> volume >> file;
  auto withDirectory = [&](const std::string &v, const std::string &f, const std::string &path) {
    return good.substr(0, lineStart) + "directory " + v + " " + f + " " +
           std::to_string(path.size()) + ":" + path + good.substr(lineEnd);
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
       withDirectory(volume, file == "0000000000000001" ? "0000000000000002" : "0000000000000001",
                     Shown("files") + separator),
       "\"" + Shown("files") + separator + "\" is not the directory the last run renamed in; "
       "nothing renamed"},
      {"another directory under the recorded identity", withDirectory(volume, file, outside),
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

// No home, a folder the run may not change, a file in the folder's place: the run renames as it
// always did and says nothing, and there is then nothing to undo.
TEST_P(Undo, RecordThatCannotBeWrittenChangesNothingOfTheRun) {
  TempDir elsewhere; // outside the run's confinement, and outside the Wine server's
  WriteFileBytes(dir / "state/cropname", "no folder");
  WriteFileBytes(dir / "state/CropName", "no folder");
  using Environment = std::vector<std::pair<std::string, std::string>>;
  std::vector<Environment> environments;
  if (Windows()) {
    environments = {{{"LOCALAPPDATA", WindowsPath(elsewhere.path())}},
                    {{"LOCALAPPDATA", ""}},
                    {{"LOCALAPPDATA", WindowsPath(dir / "state")}}};
  } else {
    environments = {{{"XDG_STATE_HOME", elsewhere.path()}, {"HOME", elsewhere.path()}},
                    {{"XDG_STATE_HOME", ""}, {"HOME", ""}},
                    {{"XDG_STATE_HOME", "relative"}, {"HOME", "relative"}},
                    {{"XDG_STATE_HOME", dir / "state"}, {"HOME", dir / "home"}}};
  }
  for (const Environment &environment : environments) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    Put({"xa"});
    RunResult r = Run({File("x*"), "/F:1"}, environment);
    EXPECT_EQ(r.out, Out("xa => a\n1 files renamed.\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(Files()), Names{"a"});
    RunResult undo = Run(UndoLine(false), environment);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(ListDirectory(Files()), Names{"a"});
    ASSERT_EQ(unlink(File("a").c_str()), 0);
  }
  EXPECT_EQ(ListDirectory(elsewhere.path()), Names{});
  EXPECT_EQ(ListDirectory(dir / "state"), (Names{"CropName", "cropname"}));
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

INSTANTIATE_TEST_SUITE_P(, Undo, ::testing::Values(Target::kLinux, Target::kWindows),
                         [](const ::testing::TestParamInfo<Target> &info) {
                           return info.param == Target::kWindows ? "Windows" : "Linux";
                         });

} // namespace
