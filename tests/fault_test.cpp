// Real faults under the built executable: an immutable directory, targets created or sources
// removed while the tool is between its listing and its renames, a directory swapped for a link,
// a directory that cannot be listed, too little memory, and an awkward standard output.
#include "expected_output.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// AddressSanitizer reserves far more address space than any limit a test sets would leave.
#if defined(__SANITIZE_ADDRESS__)
#define CROPNAME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CROPNAME_ASAN 1
#endif
#endif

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
    listing += n + " => " + NewName(n) + "\n";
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
  EXPECT_EQ(r.err, "cropname: cannot write to standard output: Broken pipe; nothing renamed\n");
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
  EXPECT_EQ(r.out, "xa => a\nxb => b\n");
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
  EXPECT_EQ(r.out, "xa => a\n");
  EXPECT_EQ(r.err, RenameFailureHead(outside / "xa", outside / "a") + "Permission denied" +
                       RenameFailureCounts(0, 1) + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(outside.path()), Names{"xa"});
}

TEST(Faults, ImmutableDirectoryFailsTheFirstRenameAndKeepsEverything) {
  TempDir dir;
  MakeDirectory(dir / "locked");
  WriteFileBytes(dir / "locked/xa", "A");
  WriteFileBytes(dir / "locked/xb", "B");
  FileFlag lock(dir / "locked", 'i');
  if (!lock.set())
    GTEST_SKIP() << "this file system refuses chattr +i";
  RunRequest request;
  request.args = {dir / "locked/x*", "/F:1"};
  request.workDir = dir.path();
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\nxb => b\n");
  EXPECT_EQ(r.err, RenameFailureHead(dir / "locked/xa", dir / "locked/a") +
                       "Operation not permitted" + RenameFailureCounts(0, 2) + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir / "locked"), (Names{"xa", "xb"}));
}

TEST(Faults, DirectorySwappedForALinkDuringTheListingKeepsTheRenamesWhereItSearched) {
  TempDir dir;
  MakeDirectory(dir / "sub");
  MakeDirectory(dir / "other");
  Names names = LongNames();
  for (const std::string &n : names) {
    WriteFileBytes(dir / ("sub/" + n), n);
    WriteFileBytes(dir / ("other/" + n), "other");
  }
  RunRequest request;
  request.args = {dir / "sub/x*", "/F:1"};
  request.workDir = dir.path();
  request.onFirstOutput = [&] {
    ASSERT_EQ(rename((dir / "sub").c_str(), (dir / "searched").c_str()), 0);
    ASSERT_EQ(symlink("other", (dir / "sub").c_str()), 0);
  };
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, Listing(names) + "20 files renamed.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (const std::string &n : names)
    EXPECT_EQ(ReadFileBytes(dir / ("searched/" + NewName(n))), n);
  EXPECT_EQ(ListDirectory(dir / "other"), names);
}

// Handles the right to list a directory and grants it nowhere; root ignores permission bits, but
// not this.
void DenyListingDirectories() {
  struct landlock_ruleset_attr attr = {};
  attr.handled_access_fs = LANDLOCK_ACCESS_FS_READ_DIR;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
    _exit(125);
  close(ruleset);
}

void LimitAddressSpace(rlim_t bytes) {
  struct rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    _exit(125);
}

TEST(Faults, FailedSearchIsReportedAndRenamesNothing) {
  if (!ConfinementAvailable())
    GTEST_SKIP() << "this kernel has no Landlock to deny listing a directory";
  TempDir dir;
  MakeDirectory(dir / "locked");
  WriteFileBytes(dir / "locked/xa", "A");
  RunRequest request;
  request.args = {dir / "locked/x*", "/F:1"};
  request.workDir = dir.path();
  request.beforeExec = DenyListingDirectories;
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cropname: cannot search \"" + (dir / "locked/") +
                       "\": Permission denied; nothing renamed\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir / "locked"), Names{"xa"});
}

TEST(Faults, NamesThatDoNotFitInMemoryFailTheSearch) {
#ifdef CROPNAME_ASAN
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  // 24,000 names of 255 bytes need about 6.5 MiB beside what the tool takes to start, which
  // depends on the build; the limit is the smallest one in which a search that matches nothing
  // still runs, so it leaves room to start and search, not to collect the names.
  TempDir dir;
  std::string tail(249, 'n');
  for (int i = 0; i < 24000; ++i) {
    char head[8];
    snprintf(head, sizeof head, "x%05d", i);
    int fd = open((dir / (head + tail)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  RunRequest request;
  request.workDir = dir.path();
  request.args = {dir / "q*", "/F:1"};
  RunResult none;
  for (rlim_t limit = 4 << 20; limit <= 32 << 20; limit += 1 << 20) {
    request.beforeExec = [limit] { LimitAddressSpace(limit); };
    none = RunTool(request);
    if (none.status == 0)
      break;
  }
  EXPECT_EQ(none.out, "0 files renamed.\n") << "the limit leaves room for a search: " << none.err;
  EXPECT_EQ(none.status, 0);

  request.args = {dir / "x*", "/F:1"};
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cropname: cannot search \"" + dir.path() +
                       "/\": Cannot allocate memory; nothing renamed\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 24000u);
}

// The program's code in a child of the test binary, with a command line of 8 MiB that the
// address space left cannot hold.
TEST(Faults, OutOfMemoryAtStartIsReported) {
#ifdef CROPNAME_ASAN
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  TempDir dir;
  RunRequest request;
  request.workDir = dir.path();
  request.args = {std::string(8 << 20, 'q')};
  request.programInChild = true;
  request.beforeExec = [] {
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1)
      _exit(125);
    fclose(statm);
    LimitAddressSpace(static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20));
  };
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cropname: cannot read the command line: Cannot allocate memory; nothing renamed\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Faults, FileSizeLimitOnTheListingIsAFailedWrite) {
  TempDir dir, elsewhere;
  RunRequest request = LongNameRun(dir);
  int out = open((elsewhere / "out").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  request.beforeExec = [out] {
    struct rlimit limit = {100, 100};
    if (dup2(out, STDOUT_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(125);
  };
  RunResult r = RunTool(request);
  close(out);
  EXPECT_EQ(r.err, "cropname: cannot write to standard output: File too large; nothing renamed\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFileBytes(elsewhere / "out"), Listing(LongNames()).substr(0, 100));
  EXPECT_EQ(ListDirectory(dir.path()), LongNames());
}

TEST(Faults, NonBlockingOutputWithASlowReaderIsWaitedFor) {
  TempDir dir;
  RunRequest request = LongNameRun(dir);
  request.beforeExec = [] {
    if (fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) != 0)
      _exit(125);
  };
  // The listing is more than the one-page pipe holds, so the tool meets a full pipe; nothing is
  // read until it waits there.
  bool waited = false;
  request.onFirstOutput = [&waited] { waited = WaitUntilBlockedWriting(RunningToolProcess()); };
  RunResult r = RunTool(request);
  EXPECT_TRUE(waited) << "the tool never waited for the full pipe";
  Names names = LongNames();
  EXPECT_EQ(r.out, Listing(names) + "20 files renamed.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (const std::string &n : names)
    EXPECT_EQ(ReadFileBytes(dir / NewName(n)), n);
}

} // namespace
