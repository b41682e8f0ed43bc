// MoveFileA on Linux: the no-replace rename, and the link-and-check fallback where the file system
// refuses RENAME_NOREPLACE, driven through the system-call seam: races with another run between its
// calls, a file system whose links do not share the file's inode, and failing calls after the
// link, under the whole program's run.
#include "expected_output.h"
#include "platform/platform.h"
#include "platform/directory_answers.h"
#include "platform/linux_seam.h"
#include "platform/move_leftovers.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

int RefuseFlag(int, const char *, int, const char *, unsigned) {
  errno = EINVAL;
  return -1;
}

bool IsPrivate(const std::string &name) {
  return name.size() == 26 && name.compare(0, 10, ".cropname-") == 0 &&
         name.find_first_not_of("0123456789abcdef", 10) == std::string::npos;
}

// Every name in dir with its content, private names included.
std::map<std::string, std::string> Held(const TempDir &dir) {
  std::map<std::string, std::string> held;
  for (const std::string &name : ListDirectory(dir.path()))
    held[name] = ReadFileBytes(dir / name);
  return held;
}

std::string Reason(platform::DWORD code) {
  char reason[128];
  platform::ErrorText(code, reason, sizeof reason);
  return reason;
}

class LinuxMove : public ::testing::Test {
protected:
  void SetUp() override { platform::ForgetRunKnowledge(); }
  void TearDown() override {
    platform::RenameCalls() = platform::RealRenameCalls();
    platform::ForgetRunKnowledge();
  }

  bool Move(const std::string &from, const std::string &to) {
    return platform::MoveFileLeaving((dir / from).c_str(), (dir / to).c_str(), left) != 0;
  }

  // What the latest Move left that it could not set right.
  platform::MoveLeftovers left = {};

  static int RefuseEmptyPath(int a, const char *b, int c, const char *d, int flags) {
    if ((flags & AT_EMPTY_PATH) != 0) {
      errno = ENOENT;
      return -1;
    }
    return linkat(a, b, c, d, flags);
  }
  // Only the first removal after the probe's two fails; undoing the new link must still work.
  static int FailFirstUnlink(const char *path) {
    if (unlinkFailures++ == 2) {
      errno = EPERM;
      return -1;
    }
    return unlink(path);
  }
  static int unlinkFailures;

  TempDir dir;
};

int LinuxMove::unlinkFailures = 0;

TEST_F(LinuxMove, RenamesAndNeverReplaces) {
  WriteFileBytes(dir / "a", "A");
  WriteFileBytes(dir / "b", "B");
  EXPECT_TRUE(Move("a", "c"));
  EXPECT_FALSE(Move("c", "b"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EEXIST));
  EXPECT_FALSE(Move("missing", "d"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(ENOENT));
  EXPECT_FALSE(Move("c", ""));
  EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
  EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"b", "c"}));
}

TEST_F(LinuxMove, FallbackLinksFilesAndKeepsTargets) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  // Linking by descriptor needs a capability or a recent kernel; elsewhere the file is linked
  // through /proc.
  for (bool byDescriptor : {true, false}) {
    SCOPED_TRACE(byDescriptor ? "by descriptor" : "through /proc");
    if (!byDescriptor)
      platform::RenameCalls().linkat = RefuseEmptyPath;
    for (const std::string &name : ListDirectory(dir.path()))
      unlink((dir / name).c_str());
    WriteFileBytes(dir / "a", "A");
    WriteFileBytes(dir / "b", "B");
    symlink("a", (dir / "link").c_str());
    EXPECT_TRUE(Move("a", "c"));
    EXPECT_FALSE(Move("c", "b"));
    EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EEXIST));
    EXPECT_TRUE(Move("link", "link2"));
    struct stat info;
    ASSERT_EQ(lstat((dir / "link2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself moves, not its target";
    EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
    EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"b", "c", "link2"}));
  }
}

TEST_F(LinuxMove, FallbackLeavesDirectoriesWhereTheyAre) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  MakeDirectory(dir / "d");
  EXPECT_FALSE(Move("d", "e"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EINVAL));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"d"});
}

TEST_F(LinuxMove, FallbackUndoesTheLinkWhenUnlinkFails) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  unlinkFailures = 0;
  platform::RenameCalls().unlink = FailFirstUnlink;
  WriteFileBytes(dir / "old", "O");
  EXPECT_FALSE(Move("old", "new"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EPERM));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"old"});
  EXPECT_EQ(ReadFileBytes(dir / "old"), "O");
}

// Names a file had before the call (a hard link, a private name a killed run left) are not
// reported as left by a rename that fails for a taken name.
TEST_F(LinuxMove, FallbackFailingForATakenNameNamesNothingElse) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  WriteFileBytes(dir / "a", "A");
  WriteFileBytes(dir / "b", "B");
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "h").c_str()), 0);
  ASSERT_EQ(link((dir / "a").c_str(), (dir / ".cropname-0123456789abcdef").c_str()), 0);
  EXPECT_FALSE(Move("a", "b"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EEXIST));
  EXPECT_EQ(left.file.count + left.other.count, 0u);
  EXPECT_EQ(Held(dir), (std::map<std::string, std::string>{
                           {".cropname-0123456789abcdef", "A"}, {"a", "A"}, {"b", "B"}, {"h", "A"}}));
}

// What a run that only looks learns of its directory, changing nothing there: a local disk that
// takes the flag and tells case apart, then the same with the flag refused as the seam refuses it.
TEST_F(LinuxMove, DirectoryAnswersWhatItsRenamesWillMeet) {
  WriteFileBytes(dir / "Ab", "");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  platform::DirectoryAnswers local, refused;
  platform::AskDirectory("Ab", local);
  platform::RenameCalls().renameat2 = RefuseFlag;
  platform::AskDirectory(nullptr, refused);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_FALSE(local.ignoresCase);
  EXPECT_EQ(local.readOnly, 0u);
  EXPECT_EQ(local.unwritable, 0u) << "root may write anywhere the flags allow";
  EXPECT_EQ(local.directoryRefused, 0u);
  EXPECT_EQ(refused.directoryRefused, static_cast<platform::DWORD>(EINVAL));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"Ab"});

  platform::DirectoryAnswers folding = {true, 0, 0, 0};
  EXPECT_TRUE(platform::SameEntryName(folding, "aB.txt", "Ab.TXT"));
  EXPECT_FALSE(platform::SameEntryName(folding, "a", "ab"));
  EXPECT_FALSE(platform::SameEntryName(folding, "\xC3\xA9", "\xC3\x89")) << "ASCII letters only";
  EXPECT_FALSE(platform::SameEntryName(local, "aB", "Ab"));
  EXPECT_TRUE(platform::SameEntryName(local, "aB", "aB"));
}

// A file system that gives every name an inode of its own (unionfs-fuse does), as the checks see
// it: a name's inode number is its own, and the open file's is that of the name it was opened by.
int InodePerName(int dirfd, const char *path, int flags, unsigned mask, struct statx *info) {
  if (statx(dirfd, path, flags, mask, info) != 0)
    return -1;
  std::string name = path;
  if (name.empty()) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, target, sizeof target);
    name.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  info->stx_ino = std::hash<std::string>{}(name.substr(name.rfind('/') + 1));
  return 0;
}

TEST_F(LinuxMove, LinksWithoutTheFilesInodeFailTheRenameBeforeAnyChange) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  platform::RenameCalls().statx = InodePerName;
  WriteFileBytes(dir / "old", "O");
  EXPECT_FALSE(Move("old", "new"));
  EXPECT_EQ(Reason(platform::GetLastError()), "this file system cannot rename without replacing");
  EXPECT_EQ(left.file.count, 0u);
  EXPECT_EQ(left.other.count, 0u);
  EXPECT_EQ(Held(dir), (std::map<std::string, std::string>{{"old", "O"}}));
}

// Another run on the same directory, which renames between two of the first run's system calls:
// the first run's calls that succeed are counted (a link by descriptor may be refused before the
// one that works), and after the one numbered n the other run's moves at[n] run, through the same
// calls but uncounted.
struct Interleaving {
  std::map<int, std::function<void()>> at;
  int calls = 0;
  bool inOther = false;
};
Interleaving interleaving;

// Keeps errno of the call it follows.
int Step(int result) {
  Interleaving &il = interleaving;
  if (il.inOther || result != 0)
    return result;
  auto other = il.at.find(++il.calls);
  if (other == il.at.end())
    return result;
  int saved = errno;
  il.inOther = true;
  other->second();
  il.inOther = false;
  errno = saved;
  return result;
}

void Interleave() {
  platform::LinuxRenameCalls &calls = platform::RenameCalls();
  calls.renameat2 = RefuseFlag;
  calls.linkat = [](int a, const char *b, int c, const char *d, int e) {
    return Step(linkat(a, b, c, d, e));
  };
  calls.rename = [](const char *a, const char *b) { return Step(rename(a, b)); };
  calls.unlink = [](const char *a) { return Step(unlink(a)); };
  calls.statx = [](int a, const char *b, int c, unsigned d, struct statx *e) {
    return Step(statx(a, b, c, d, e));
  };
  calls.openat = [](int a, const char *b, int c, mode_t d) {
    int fd = openat(a, b, c, d);
    return Step(fd < 0 ? fd : 0) == 0 ? fd : -1;
  };
}

// The first rename's calls in a directory: look at the open file; the run's one probe (make an
// empty file under the private name, look at it, link it under the next private name, look at
// that, look again and remove it, look again at the first and remove it); link the new name, check
// it, take old, check what arrived, check the new name again, remove the private name.
constexpr int kCalls = 15;
constexpr int kTake = 12;

// Another program, which renames with the plain call (as mv does where the flag is refused) and
// takes no lock; another run of this program waits for the rename in hand (see the tests on the
// FUSE file system).
void Other(const std::string &from, const std::string &to) { rename(from.c_str(), to.c_str()); }

class LinuxMoveRace : public LinuxMove {
protected:
  void SetUp() override { Interleave(); }

  // Each round a new run, which probes the directory again.
  void Start(const std::map<std::string, std::string> &files,
             std::map<int, std::function<void()>> at) {
    for (const std::string &name : ListDirectory(dir.path()))
      unlink((dir / name).c_str());
    for (const auto &[name, content] : files)
      WriteFileBytes(dir / name, content);
    interleaving = Interleaving{};
    interleaving.at = std::move(at);
    platform::ForgetRunKnowledge();
  }

  // The first run's rename: the file changed, or it moved.
  void ExpectMove(const std::string &from, const std::string &to, bool moves) {
    bool moved = Move(from, to);
    EXPECT_EQ(moved, moves);
    if (!moved)
      EXPECT_EQ(Reason(platform::GetLastError()), "the file changed during the rename");
  }
};

// The first run plans "ab => a"; another program renames "ab" to "b" and then "zab" to "ab".
TEST_F(LinuxMoveRace, OtherProgramTakingTheOldNameLosesNoFile) {
  const std::map<std::string, std::string> moved = {{"a", "ab's"}, {"ab", "zab's"}};
  const std::map<std::string, std::string> kept = {{"ab", "zab's"}, {"b", "ab's"}};
  for (int after = 1; after <= kCalls; ++after) {
    SCOPED_TRACE(after);
    Start({{"ab", "ab's"}, {"zab", "zab's"}}, {{after, [this] {
                                                  Other(dir / "ab", dir / "b");
                                                  Other(dir / "zab", dir / "ab");
                                                }}});
    // Until old is taken the take brings the other file, which gets "ab" back, and the first
    // run, finding its file under "b", takes its new name back; once old is taken the other
    // program finds no "ab" to move.
    bool firstMoves = after >= kTake;
    ExpectMove("ab", "a", firstMoves);
    EXPECT_EQ(Held(dir), firstMoves ? moved : kept);
    EXPECT_EQ(left.other.count, 0u);
    ASSERT_EQ(left.file.count, firstMoves ? 0u : 1u) << "the file is named where it went";
    if (!firstMoves)
      EXPECT_EQ(left.file.names[0], dir / "b");
  }
}

// A program that lists the first run's private name (no run of this one does) and renames it to a
// visible name: the file is left under that one name, whenever it happens.
TEST_F(LinuxMoveRace, OtherProgramRenamingThePrivateNameLeavesTheFileUnderOneName) {
  auto renamePrivate = [this] {
    for (const std::string &name : ListDirectory(dir.path())) {
      if (IsPrivate(name))
        Other(dir / name, dir / name.substr(1));
    }
  };
  for (int after = 1; after <= kCalls; ++after) {
    SCOPED_TRACE(after);
    Start({{"xab", "F"}, {"zz", "Z"}}, {{after, renamePrivate}});
    // The probe's empty files have private names after calls 2 to 8: the probe fails or not, and
    // they are left where the other program put them; the file has the private name after the
    // take and the look at what arrived.
    bool renamedProbe = after >= 2 && after <= 8;
    bool renamedPrivate = after >= kTake && after <= kTake + 2;
    bool moved = Move("xab", "ab");
    if (!renamedProbe)
      EXPECT_EQ(moved, !renamedPrivate);
    std::map<std::string, std::string> held = Held(dir);
    EXPECT_EQ(held["zz"], "Z");
    int named = 0;
    for (const auto &[name, content] : held) {
      if (name == "zz")
        continue;
      if (content.empty()) {
        EXPECT_TRUE(renamedProbe) << name;
        EXPECT_EQ(name.compare(0, 9, "cropname-"), 0) << name;
        continue;
      }
      ++named;
      EXPECT_EQ(content, "F");
      if (renamedPrivate)
        EXPECT_EQ(name.compare(0, 9, "cropname-"), 0) << name;
      else
        EXPECT_EQ(name, moved ? "ab" : "xab");
    }
    EXPECT_EQ(named, 1) << "one file, one name";
  }
}

int RefuseLinks(int, const char *, int, const char *, int) {
  errno = EPERM;
  return -1;
}

// Where no link can be made the file is renamed over an empty file made under the new name. The
// calls: look at the open file; the probe (make its file, look, link refused, look again and
// remove it); make the placeholder, look at it, look again, rename over it, look at what arrived.
// Another program that replaces the placeholder before the look just before the rename keeps its
// file, and the run renames nothing; one that takes the old name meanwhile keeps that file too,
// and the placeholder goes again.
TEST_F(LinuxMoveRace, PlaceholderTakenByAnotherProgramIsLeftAlone) {
  struct Row {
    const char *what;
    int after;
    std::function<void()> other;
    bool moves;
    std::map<std::string, std::string> held;
  } rows[] = {
      {"nobody meddles", 0, nullptr, true, {{"a", "F"}, {"z", "Z"}}},
      {"the placeholder replaced", 7, [this] { Other(dir / "z", dir / "a"); }, false,
       {{"a", "Z"}, {"ab", "F"}}},
      {"the placeholder removed", 7, [this] { unlink((dir / "a").c_str()); }, false,
       {{"ab", "F"}, {"z", "Z"}}},
      {"the old name taken", 8, [this] { Other(dir / "ab", dir / "b"); }, false,
       {{"b", "F"}, {"z", "Z"}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::map<int, std::function<void()>> at;
    if (row.other)
      at[row.after] = row.other;
    Start({{"ab", "F"}, {"z", "Z"}}, at);
    platform::RenameCalls().linkat = RefuseLinks;
    ExpectMove("ab", "a", row.moves);
    EXPECT_EQ(Held(dir), row.held);
  }
}

// The child that renames, held between its first link and the rest by the parent.
int heldPipe[2];
int goPipe[2];

int LinkThenWait(int a, const char *b, int c, const char *d, int e) {
  static bool held = false;
  int r = linkat(a, b, c, d, e);
  if (r != 0 || held)
    return r;
  held = true;
  char byte = 'h';
  if (write(heldPipe[1], &byte, 1) != 1 || read(goPipe[0], &byte, 1) != 1)
    _exit(120);
  return r;
}

TEST(LinuxMoveSignals, StopSignalLetsTheFallbackFinishItsRename) {
  if (!ConfinementAvailable())
    GTEST_SKIP() << "this kernel has no Landlock, and the child must not act outside its directory";
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(stop));
    TempDir dir;
    WriteFileBytes(dir / "old", "O");
    ASSERT_EQ(pipe(heldPipe), 0);
    ASSERT_EQ(pipe(goPipe), 0);
    pid_t child = fork();
    if (child == 0) {
      struct rlimit noCore = {0, 0};
      if (setrlimit(RLIMIT_CORE, &noCore) != 0 || !ConfineChangesBeneath(dir.path()))
        _exit(121);
      platform::RenameCalls().renameat2 = RefuseFlag;
      platform::RenameCalls().linkat = LinkThenWait;
      platform::MoveFileA((dir / "old").c_str(), (dir / "new").c_str());
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(heldPipe[0], &byte, 1), 1);
    kill(child, stop);
    ASSERT_EQ(write(goPipe[1], &byte, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {heldPipe[0], heldPipe[1], goPipe[0], goPipe[1]})
      close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
    EXPECT_EQ(ListDirectory(dir.path()), Names{"new"}) << "one file, one name";
    EXPECT_EQ(ReadFileBytes(dir / "new"), "O");
  }
}

// ---------------------------------------------------------------------------------------------
// Failing calls under the whole run, in a forked child confined to its directory: the message
// must say what the directory then holds.

enum Call : char {
  kRenameat2 = 'R',
  kLink = 'L',
  kRename = 'r',
  kUnlink = 'u',
  kStat = 's',
  kCreate = 'c'
};

// Shared with the child, which counts its calls and fails the chosen ones.
struct Injection {
  int failAt; // the number of the first call to fail; 0 for none
  int error;  // EIO fails that call only, ENOSPC every call that adds a name until one is
              // removed, EROFS every call that changes anything
  bool failing;
  int calls;
  char trace[512]; // the kinds of the calls made, in order
};
Injection *injection = nullptr;

bool Fails(Call call) {
  Injection &in = *injection;
  int n = ++in.calls;
  if (n <= static_cast<int>(sizeof in.trace))
    in.trace[n - 1] = call;
  if (n == in.failAt)
    in.failing = true;
  if (!in.failing)
    return false;
  switch (in.error) {
  case EIO:
    in.failing = false;
    return true;
  case ENOSPC:
    if (call == kUnlink)
      in.failing = false;
    return call == kLink || call == kRename || call == kCreate;
  default:
    return call != kStat;
  }
}

template <typename Real, typename... Args> int Injected(Call call, Real real, Args... args) {
  if (Fails(call)) {
    errno = injection->error;
    return -1;
  }
  return real(args...);
}

void InjectFaults() {
  platform::LinuxRenameCalls &calls = platform::RenameCalls();
  calls.renameat2 = [](int a, const char *b, int c, const char *d, unsigned) {
    return Injected(kRenameat2, RefuseFlag, a, b, c, d, 0u);
  };
  calls.linkat = [](int a, const char *b, int c, const char *d, int e) {
    return Injected(kLink, linkat, a, b, c, d, e);
  };
  calls.rename = [](const char *a, const char *b) { return Injected(kRename, rename, a, b); };
  calls.unlink = [](const char *a) { return Injected(kUnlink, unlink, a); };
  calls.statx = [](int a, const char *b, int c, unsigned d, struct statx *e) {
    return Injected(kStat, statx, a, b, c, d, e);
  };
  calls.openat = [](int a, const char *b, int c, mode_t d) {
    return Injected(kCreate, openat, a, b, c, d);
  };
}

// The program's own code on args, in a child confined to dir, after setUp has replaced calls.
RunResult RunProgram(const TempDir &dir, std::vector<std::string> args, void (*setUp)()) {
  RunRequest request;
  request.args = std::move(args);
  request.workDir = dir.path();
  request.programInChild = true;
  request.beforeExec = setUp;
  return RunTool(request);
}

// The quoted names in text, in order.
Names Quoted(const std::string &text) {
  Names names;
  for (size_t open = text.find('"'); open != std::string::npos;) {
    size_t close = text.find('"', open + 1);
    names.push_back(text.substr(open + 1, close - open - 1));
    open = text.find('"', close + 1);
  }
  return names;
}

class LinuxFallbackRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ConfinementAvailable())
      GTEST_SKIP() << "this kernel has no Landlock, and the child must not act outside its directory";
    void *shared = mmap(nullptr, sizeof(Injection), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    injection = static_cast<Injection *>(shared);
  }
  void TearDown() override {
    if (injection != nullptr)
      munmap(injection, sizeof(Injection));
    injection = nullptr;
  }

  // Three files, each holding its own name, cut by one character.
  const Names oldNames = {"xa", "xb", "xc"};
  RunResult RunInjected(const TempDir &dir, int failAt, int error) {
    for (const std::string &name : oldNames)
      WriteFileBytes(dir / name, name);
    *injection = Injection{};
    injection->failAt = failAt;
    injection->error = error;
    return RunProgram(dir, {dir / "x*", "/F:1"}, InjectFaults);
  }
};

const char *ErrorName(int error) {
  return error == EIO ? "EIO" : error == ENOSPC ? "ENOSPC" : "EROFS";
}

// Every call of a clean run fails in turn, as a disk fails it: once (EIO), for adding names until
// a name is removed (ENOSPC), or for good (EROFS). However the run ends, the message says it: the
// renames it counts are made, the failed one and those after it are not, and every name a file
// was left with besides its one is named.
TEST_F(LinuxFallbackRun, FailingCallsAfterTheLinkLeaveWhatTheMessageSays) {
  TempDir clean;
  RunResult baseline = RunInjected(clean, 0, EIO);
  ASSERT_EQ(baseline.err, "");
  ASSERT_EQ(baseline.out, "xa => a\nxb => b\nxc => c\n3 files renamed.\n");
  ASSERT_LE(static_cast<size_t>(injection->calls), sizeof injection->trace);
  std::string trace(injection->trace, static_cast<size_t>(injection->calls));

  int leftOver = 0;
  for (int error : {EIO, ENOSPC, EROFS}) {
    for (size_t at = 1; at <= trace.size(); ++at) {
      Call call = static_cast<Call>(trace[at - 1]);
      if ((error == ENOSPC && call != kLink && call != kRename && call != kCreate) ||
          (error == EROFS && call == kStat))
        continue; // no such failure of that call
      SCOPED_TRACE(std::string(ErrorName(error)) + " at call " + std::to_string(at) + " '" +
                   trace[at - 1] + "' of " + trace);
      TempDir dir;
      RunResult r = RunInjected(dir, static_cast<int>(at), error);
      ASSERT_EQ(r.status, 2) << r.err;
      ASSERT_EQ(r.out, "xa => a\nxb => b\nxc => c\n");

      // Which rename failed, and what the message says of it.
      size_t failed = 0;
      while (failed < oldNames.size() &&
             !StartsWith(r.err, RenameFailureHead(dir / oldNames[failed],
                                                  dir / oldNames[failed].substr(1))))
        ++failed;
      ASSERT_LT(failed, oldNames.size()) << r.err;
      std::string head = RenameFailureHead(dir / oldNames[failed], dir / oldNames[failed].substr(1));
      std::string counts = RenameFailureCounts(failed, oldNames.size()) + "\n";
      ASSERT_TRUE(EndsWith(r.err, counts));
      std::string said = r.err.substr(head.size(), r.err.size() - head.size() - counts.size());
      std::string reason = Reason(static_cast<platform::DWORD>(error));
      ASSERT_TRUE(StartsWith(said, reason)) << "the reason is the system's, not a changed file";
      std::string rest = said.substr(reason.size());
      EXPECT_EQ(rest.find("the file found under"), std::string::npos);
      // The probe's own empty files, where they could not be removed, are named apart.
      std::set<std::string> ownSaid, ownLeft;
      size_t own = rest.find("; an empty file the rename made is left as ");
      if (own == std::string::npos)
        own = rest.find("; empty files the rename made are left as ");
      if (own != std::string::npos) {
        for (const std::string &name : Quoted(rest.substr(own)))
          ownSaid.insert(name);
        rest.erase(own);
      }
      for (const auto &[name, content] : Held(dir)) {
        if (IsPrivate(name) && content.empty())
          ownLeft.insert(dir / name);
      }
      EXPECT_EQ(ownSaid, ownLeft) << "every empty file the run made and left is named";
      if (error == EIO)
        EXPECT_TRUE(ownLeft.empty()) << "a single failing call is always repaired";

      // Where each file is now.
      std::map<std::string, Names> namesOf;
      for (const auto &[name, content] : Held(dir))
        namesOf[content].push_back(dir / name);
      for (size_t i = 0; i < oldNames.size(); ++i) {
        const std::string &file = oldNames[i];
        std::string where = dir / (i < failed ? file.substr(1) : file);
        if (i != failed || rest.empty()) {
          EXPECT_EQ(namesOf[file], Names{where}) << file;
          continue;
        }
        ++leftOver;
        Names said = Quoted(rest);
        EXPECT_EQ(std::set<std::string>(said.begin(), said.end()),
                  std::set<std::string>(namesOf[file].begin(), namesOf[file].end()))
            << "the message names every name the file has: " << rest;
        EXPECT_GE(said.size(), 2u);
      }
      if (error == EIO)
        EXPECT_EQ(rest, "") << "a single failing call is always repaired";
    }
  }
  RecordProperty("leftOver", leftOver);
}

TEST_F(LinuxFallbackRun, LinksWithoutTheFilesInodeFailTheRunWithOneLine) {
  TempDir dir;
  WriteFileBytes(dir / "xa", "xa");
  WriteFileBytes(dir / "xb", "xb");
  RunResult r = RunProgram(dir, {dir / "x*", "/F:1"}, [] {
    platform::RenameCalls().renameat2 = RefuseFlag;
    platform::RenameCalls().statx = InodePerName;
  });
  EXPECT_EQ(r.out, "xa => a\nxb => b\n");
  EXPECT_EQ(r.err, RenameFailureHead(dir / "xa", dir / "a") +
                       "this file system cannot rename without replacing" +
                       RenameFailureCounts(0, 2) + "\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(dir), (std::map<std::string, std::string>{{"xa", "xa"}, {"xb", "xb"}}));
}

// Other programs between the calls of the whole run, where what they do cannot be set right: the
// message says where the files are.
TEST_F(LinuxFallbackRun, NamesThatCannotBeSetRightAreNamed) {
  struct Row {
    const char *what;
    std::map<std::string, std::string> files;
    std::map<int, std::function<void()>> at;
    std::string said; // after the reason, D/ standing for the directory and "private" for a
                      // private name
    std::map<std::string, std::string> held;
  } rows[] = {
      {"another file swapped in under the old name, which is taken yet again",
       {{"ab", "ab's"}, {"yab", "yab's"}, {"zab", "zab's"}},
       {{kTake - 1,
         [] {
           Other("ab", "b");
           Other("zab", "ab");
         }},
        {kTake + 3, [] { Other("yab", "ab"); }}},
       "; the file is now named \"D/b\"; the file found under \"D/ab\" meanwhile is now named "
       "\"D/private\"",
       {{"ab", "yab's"}, {"b", "ab's"}, {"private", "zab's"}}},
      {"the old name removed by another program",
       {{"ab", "ab's"}},
       {{kTake - 1, [] { unlink("ab"); }}},
       "; the file is now named \"D/a\"",
       {{"a", "ab's"}}},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    for (const auto &[name, content] : row.files)
      WriteFileBytes(dir / name, content);
    interleaving = Interleaving{};
    interleaving.at = row.at;
    RunResult r = RunProgram(dir, {dir / "ab", "/C:b"}, Interleave);
    std::string err = r.err;
    std::map<std::string, std::string> held;
    for (const auto &[name, content] : Held(dir)) {
      std::string shown = IsPrivate(name) ? "private" : name;
      held[shown] = content;
      for (size_t at; (at = err.find(name)) != std::string::npos && IsPrivate(name);)
        err.replace(at, name.size(), "private");
    }
    std::string d = dir.path() + "/";
    std::string said = row.said;
    for (size_t at; (at = said.find("\"D/")) != std::string::npos;)
      said.replace(at + 1, 2, d);
    EXPECT_EQ(err, RenameFailureHead(d + "ab", d + "a") + "the file changed during the rename" +
                       said + RenameFailureCounts(0, 1) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(held, row.held);
  }
}

} // namespace
