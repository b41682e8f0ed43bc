// Real faults under the built executable: an immutable directory, and targets created or sources
// removed while the tool is between its listing and its renames.
#include "expected_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Twenty names long enough that their listing overflows the one-page capture pipe.
Names LongNames() {
  Names names;
  for (char c = 'a'; c < 'a' + 20; ++c)
    names.push_back("x" + std::string(1, c) + std::string(240, 'n'));
  return names;
}

// Fills dir with LongNames(), each file holding its own name, and cuts one byte off each.
RunRequest LongNameRun(const TempDir &dir) {
  for (const std::string &n : LongNames())
    WriteFileBytes(dir / n, n);
  RunRequest request;
  request.args = {dir / "x*", "/F:1"};
  request.workDir = dir.path();
  return request;
}

std::string NewName(const std::string &old) { return old.substr(1); }

std::string Listing(const Names &names) {
  std::string listing;
  for (const std::string &n : names)
    listing += n + " => " + NewName(n) + "\r\n";
  return listing;
}

struct Race {
  const char *what;
  size_t victim;   // index of the entry whose rename the race spoils
  bool removeSource; // else a file appears under its new name
  const char *reason;
};

TEST(Faults, RacesBetweenListingAndRenamesStopTheRunSafely) {
  const Race races[] = {
      {"target created for the first", 0, false, "File exists"},
      {"target created for the fourth", 3, false, "File exists"},
      {"source of the second removed", 1, true, "No such file or directory"},
  };
  for (const Race &race : races) {
    SCOPED_TRACE(race.what);
    TempDir dir;
    Names names = LongNames();
    RunRequest request = LongNameRun(dir);
    const std::string &victim = names[race.victim];
    request.onFirstOutput = [&] {
      if (race.removeSource)
        unlink((dir / victim).c_str());
      else
        WriteFileBytes(dir / NewName(victim), "intruder");
    };
    RunResult r = RunTool(request);

    EXPECT_EQ(r.out, Listing(names));
    EXPECT_EQ(r.err, RenameFailureHead(dir / victim, dir / NewName(victim)) + race.reason +
                         RenameFailureCounts(race.victim, 20) + "\n");
    EXPECT_EQ(r.status, 2);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i < race.victim)
        EXPECT_EQ(ReadFileBytes(dir / NewName(names[i])), names[i]);
      else if (i > race.victim)
        EXPECT_EQ(ReadFileBytes(dir / names[i]), names[i]);
    }
    if (!race.removeSource) {
      EXPECT_EQ(ReadFileBytes(dir / NewName(victim)), "intruder");
      EXPECT_EQ(ReadFileBytes(dir / victim), victim);
    }
  }
}

TEST(Faults, ReaderThatGoesAwayMidListingStopsEveryRename) {
  TempDir dir;
  RunRequest request = LongNameRun(dir);
  request.stdoutMode = Stdout::kClosedEarly;
  RunResult r = RunTool(request);
  EXPECT_EQ(r.err, "CropName: cannot write to standard output: Broken pipe; nothing renamed\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), LongNames());
}

TEST(Faults, DirectoriesAndFilesNeverReplaceEachOther) {
  TempDir dir;
  MakeDirectory(dir / "a");
  WriteFileBytes(dir / "a/inside", "in a");
  MakeDirectory(dir / "xb");
  WriteFileBytes(dir / "b", "file b");
  WriteFileBytes(dir / "xa", "file xa");
  RunRequest request;
  request.args = {dir / "x*", "/F:1"};
  request.workDir = dir.path();
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\r\nxb => b\r\n");
  EXPECT_TRUE(StartsWith(r.err, RenameFailureHead(dir / "xa", dir / "a")));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"a", "b", "xa", "xb"}));
  EXPECT_EQ(ReadFileBytes(dir / "a/inside"), "in a");
  EXPECT_EQ(ReadFileBytes(dir / "xa"), "file xa");
}

// The safety net of every generated case: a mask that escapes the case's directory still changes
// nothing outside it.
TEST(Faults, ConfinedRunCannotRenameOutsideItsDirectory) {
  if (!ConfinementAvailable())
    GTEST_SKIP() << "this kernel has no Landlock";
  TempDir work, outside;
  WriteFileBytes(outside / "xa", "A");
  RunRequest request;
  request.args = {outside / "x*", "/F:1"};
  request.workDir = work.path();
  request.checkMask = false;
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\r\n");
  EXPECT_EQ(r.err, RenameFailureHead(outside / "xa", outside / "a") + "Permission denied" +
                       RenameFailureCounts(0, 1) + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(outside.path()), Names{"xa"});
}

// Root ignores permissions, but not the immutable attribute.
class ImmutableDirectory {
public:
  explicit ImmutableDirectory(const std::string &path) : path_(path) {
    set_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~ImmutableDirectory() {
    if (set_)
      std::system(("chattr -i '" + path_ + "'").c_str());
  }
  bool set() const { return set_; }

private:
  std::string path_;
  bool set_;
};

TEST(Faults, ImmutableDirectoryFailsTheFirstRenameAndKeepsEverything) {
  TempDir dir;
  MakeDirectory(dir / "locked");
  WriteFileBytes(dir / "locked/xa", "A");
  WriteFileBytes(dir / "locked/xb", "B");
  ImmutableDirectory lock(dir / "locked");
  if (!lock.set())
    GTEST_SKIP() << "this file system refuses chattr +i";
  RunRequest request;
  request.args = {dir / "locked/x*", "/F:1"};
  request.workDir = dir.path();
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\r\nxb => b\r\n");
  EXPECT_EQ(r.err, RenameFailureHead(dir / "locked/xa", dir / "locked/a") +
                       "Operation not permitted" + RenameFailureCounts(0, 2) + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir / "locked"), (Names{"xa", "xb"}));
}

} // namespace
