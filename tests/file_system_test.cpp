// /L against the real run where the directory answers otherwise than a local disk does: a FUSE file
// system that refuses RENAME_NOREPLACE (so the run links files and cannot move a directory), one
// that also ignores case, a directory the user cannot write, an immutable one and a read-only
// mount. The built executable runs both times; each preview must list what the run lists and
// predict its standard error and exit status.
#include "expected_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef CROPNAME_FUSE
#define FUSE_USE_VERSION 31
#include <fuse.h>
#endif

namespace {

using Names = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

Contents HeldIn(const std::string &path) {
  Contents held;
  for (const std::string &name : ListDirectory(path)) {
    struct stat info;
    std::string full = path + "/" + name;
    if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      held[name] = "dir";
    else
      held[name] = ReadFileBytes(full);
  }
  return held;
}

// The preview of request, then the real run: the preview changes nothing, lists the run's lines
// and predicts its standard error and exit status. Returns the real run.
RunResult PreviewThenRun(const RunRequest &request, const std::string &directory) {
  Contents before = HeldIn(directory);
  RunRequest preview = request;
  preview.args.push_back("/L");
  RunResult predicted = RunTool(preview);
  EXPECT_EQ(HeldIn(directory), before) << "the preview changed the directory";
  RunResult real = RunTool(request);
  ExpectPreviewPredicts(predicted, real);
  return real;
}

// One case: the files (a name ending in '/' is a directory), what to run, and what the real run
// must then say and leave.
struct Case {
  const char *what;
  Names entries;
  std::vector<std::string> args; // after the mask, which is the directory's path and pattern
  const char *pattern;
  // "" for success, "old|new|reason|renamed|planned" for a rename that stops the run, or
  // "old|new|reason" for a plan that its names refuse, so that nothing is renamed
  std::string failure;
  Contents after;
};

void MakeEntries(const std::string &directory, const Names &entries) {
  for (const std::string &entry : entries) {
    if (!entry.empty() && entry.back() == '/')
      MakeDirectory(directory + "/" + entry.substr(0, entry.size() - 1));
    else
      WriteFileBytes(directory + "/" + entry, "content of " + entry);
  }
}

// The real run's message for c.failure, in directory.
std::string ExpectedError(const Case &c, const std::string &directory) {
  if (c.failure.empty())
    return "";
  std::vector<std::string> words;
  for (size_t start = 0, end; start <= c.failure.size(); start = end + 1) {
    end = c.failure.find('|', start);
    if (end == std::string::npos)
      end = c.failure.size();
    words.push_back(c.failure.substr(start, end - start));
  }
  if (words.size() == 3)
    return PlanRefusal(directory + "/" + words[0], directory + "/" + words[1], words[2]);
  return RenameFailureHead(directory + "/" + words[0], directory + "/" + words[1]) + words[2] +
         RenameFailureCounts(std::stoul(words[3]), std::stoul(words[4])) + "\n";
}

// Empties setup (where the entries are made; the run's directory itself, or what a mount shows
// there), makes the case's entries, lets prepare lock the directory or change the request, and
// runs the preview and the real run in directory.
void RunCase(const std::string &directory, const std::string &setup, const Case &c,
             const std::function<void(RunRequest &)> &prepare = nullptr) {
  SCOPED_TRACE(c.what);
  for (const std::string &name : ListDirectory(setup)) {
    std::string full = setup + "/" + name;
    if (unlink(full.c_str()) != 0)
      ASSERT_EQ(rmdir(full.c_str()), 0) << full;
  }
  MakeEntries(setup, c.entries);
  RunRequest request;
  request.workDir = directory;
  request.args = {directory + "/" + c.pattern};
  request.args.insert(request.args.end(), c.args.begin(), c.args.end());
  if (prepare)
    prepare(request);
  RunResult r = PreviewThenRun(request, directory);
  EXPECT_EQ(r.err, ExpectedError(c, directory));
  EXPECT_EQ(r.status, c.failure.empty() ? 0 : 2);
  EXPECT_EQ(HeldIn(directory), c.after);
}

#ifdef CROPNAME_FUSE

// A FUSE file system over a directory, served by a child process confined to that directory. Like
// bindfs and unionfs-fuse it refuses every rename flag, RENAME_NOREPLACE included; with ignoreCase
// it finds a name in any case of its ASCII letters, as vfat or a casefolded ext4 directory does.
class FuseMount {
public:
  FuseMount(const std::string &backing, const std::string &mountPoint, bool ignoreCase)
      : mountPoint_(mountPoint) {
    int ready[2];
    if (pipe(ready) != 0)
      std::abort();
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      Serve(backing, mountPoint, ignoreCase, ready[1]);
    }
    close(ready[1]);
    char answer[256] = {};
    ssize_t n = read(ready[0], answer, sizeof answer - 1);
    close(ready[0]);
    if (n != 1 || answer[0] != '+') {
      failure_ = n > 0 ? std::string(answer, static_cast<size_t>(n)) : "the server did not start";
      Reap();
    }
  }
  ~FuseMount() {
    if (server_ <= 0)
      return;
    if (umount2(mountPoint_.c_str(), 0) != 0)
      umount2(mountPoint_.c_str(), MNT_DETACH);
    Reap();
  }
  FuseMount(const FuseMount &) = delete;
  FuseMount &operator=(const FuseMount &) = delete;
  // Empty when mounted, else why not.
  const std::string &failure() const { return failure_; }

private:
  void Reap() {
    int status = 0;
    waitpid(server_, &status, 0);
    server_ = -1;
  }

  static std::string &Backing() {
    static std::string backing;
    return backing;
  }
  static bool &IgnoreCase() {
    static bool ignore = false;
    return ignore;
  }

  // The backing path of a path in the mount: each component as it is there, or, ignoring case,
  // the first entry equal to it but for case; a component found in neither way stays as given.
  static std::string Resolve(const char *path) {
    std::string resolved = Backing();
    std::string rest = path;
    size_t start = 1;
    while (start < rest.size()) {
      size_t end = rest.find('/', start);
      if (end == std::string::npos)
        end = rest.size();
      std::string part = rest.substr(start, end - start);
      struct stat info;
      if (IgnoreCase() && lstat((resolved + "/" + part).c_str(), &info) != 0) {
        if (DIR *dir = opendir(resolved.c_str())) {
          while (struct dirent *entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, part.c_str()) == 0) {
              part = entry->d_name;
              break;
            }
          }
          closedir(dir);
        }
      }
      resolved += "/" + part;
      start = end + 1;
    }
    return resolved;
  }

  static int Result(int r) { return r == 0 ? 0 : -errno; }

  static void *Init(struct fuse_conn_info *, struct fuse_config *config) {
    config->use_ino = 1; // a second name of a file shows its inode, as on the backing disk
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    return nullptr;
  }
  static int GetAttr(const char *path, struct stat *info, struct fuse_file_info *) {
    return Result(lstat(Resolve(path).c_str(), info));
  }
  static int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t,
                     struct fuse_file_info *, enum fuse_readdir_flags) {
    DIR *dir = opendir(Resolve(path).c_str());
    if (dir == nullptr)
      return -errno;
    while (struct dirent *entry = readdir(dir))
      fill(buffer, entry->d_name, nullptr, 0, static_cast<enum fuse_fill_dir_flags>(0));
    closedir(dir);
    return 0;
  }
  static int Open(const char *path, struct fuse_file_info *file) {
    int fd = open(Resolve(path).c_str(), file->flags);
    if (fd < 0)
      return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
  }
  static int Read(const char *, char *buffer, size_t size, off_t offset,
                  struct fuse_file_info *file) {
    ssize_t n = pread(static_cast<int>(file->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
  }
  static int Release(const char *, struct fuse_file_info *file) {
    close(static_cast<int>(file->fh));
    return 0;
  }
  static int Rename(const char *from, const char *to, unsigned int flags) {
    if (flags != 0)
      return -EINVAL;
    return Result(rename(Resolve(from).c_str(), Resolve(to).c_str()));
  }
  static int Link(const char *from, const char *to) {
    return Result(link(Resolve(from).c_str(), Resolve(to).c_str()));
  }
  static int Unlink(const char *path) { return Result(unlink(Resolve(path).c_str())); }
  static int RemoveDirectory(const char *path) { return Result(rmdir(Resolve(path).c_str())); }

  [[noreturn]] static void Serve(const std::string &backing, const std::string &mountPoint,
                                 bool ignoreCase, int ready) {
    Backing() = backing;
    IgnoreCase() = ignoreCase;
    struct fuse_operations operations = {};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;
    operations.rename = Rename;
    operations.link = Link;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDirectory;
    char program[] = "cropname-test-fs";
    char *argv[] = {program, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    struct fuse *fuse = fuse_new(&args, &operations, sizeof operations, nullptr);
    if (fuse == nullptr || fuse_mount(fuse, mountPoint.c_str()) != 0) {
      const char why[] = "FUSE cannot mount here (no /dev/fuse, or no right to mount)";
      (void)!write(ready, why, sizeof why - 1);
      _exit(0);
    }
    // Mounted, and /dev/fuse open: from here on the server changes nothing but the backing
    // directory.
    if (!ConfineChangesBeneath(backing) && ConfinementAvailable())
      _exit(125);
    (void)!write(ready, "+", 1);
    close(ready);
    fuse_loop(fuse);
    _exit(0);
  }

  std::string mountPoint_;
  pid_t server_ = -1;
  std::string failure_;
};

class FuseDirectory : public ::testing::Test {
protected:
  // False, with the test marked skipped, where no FUSE file system can be mounted here; the
  // caller returns then, since a skip in a helper does not end the test.
  [[nodiscard]] bool Mount(bool ignoreCase) {
    if (geteuid() != 0) {
      MarkSkipped("mounting a FUSE file system here takes root");
      return false;
    }
    // A fresh pair each time, so that one test can mount again in another mode.
    ++mounts_;
    backing = dir / ("backing" + std::to_string(mounts_));
    mnt = dir / ("mnt" + std::to_string(mounts_));
    MakeDirectory(backing);
    MakeDirectory(mnt);
    mount_ = std::make_unique<FuseMount>(backing, mnt, ignoreCase);
    if (!mount_->failure().empty()) {
      MarkSkipped(mount_->failure());
      return false;
    }
    return true;
  }
  void TearDown() override { mount_.reset(); }
  static void MarkSkipped(const std::string &why) { GTEST_SKIP() << why; }

  TempDir dir;
  std::string backing, mnt; // of the latest mount
  std::unique_ptr<FuseMount> mount_;
  int mounts_ = 0;
};

TEST_F(FuseDirectory, PreviewPredictsARunThatCannotRenameWithoutReplacing) {
  if (!Mount(false))
    return;
  const Case cases[] = {
      {"files are linked under their new names", {"xa", "xb"}, {"/F:1"}, "x*", "",
       {{"a", "content of xa"}, {"b", "content of xb"}}},
      {"a directory cannot be moved", {"xa", "xd/", "xe"}, {"/F:1"}, "x*",
       "xd|d|Invalid argument|1|3",
       {{"a", "content of xa"}, {"xd", "dir"}, {"xe", "content of xe"}}},
      {"an existing name refuses the plan first", {"d", "xd/"}, {"/F:1"}, "x*",
       "xd|d|File exists", {{"d", "content of d"}, {"xd", "dir"}}},
      {"a name the first rename frees", {"bc", "cbc"}, {"/F:1"}, "*", "",
       {{"c", "content of bc"}, {"bc", "content of cbc"}}},
  };
  for (const Case &c : cases)
    RunCase(mnt, backing, c);
}

TEST_F(FuseDirectory, PreviewComparesNamesAsADirectoryThatIgnoresCase) {
  if (!Mount(true))
    return;
  const Case cases[] = {
      {"a new name equal to an earlier one but for case", {"1a", "2A", "3b"}, {"/F:1"}, "*",
       "2A|A|File exists",
       {{"1a", "content of 1a"}, {"2A", "content of 2A"}, {"3b", "content of 3b"}}},
      {"a new name that an earlier rename frees in another case", {"Xab", "yXAB"}, {"/F:1"}, "*",
       "", {{"ab", "content of Xab"}, {"XAB", "content of yXAB"}}},
      {"a new name another file holds in another case", {"A", "xa"}, {"/F:1"}, "x*",
       "xa|a|File exists", {{"A", "content of A"}, {"xa", "content of xa"}}},
  };
  for (const Case &c : cases)
    RunCase(mnt, backing, c);
}

// Generated trees of files and directories whose names differ in case, cut so that new names
// meet old ones: wherever the run stops, the preview must have said so, and no file is lost.
TEST_F(FuseDirectory, PreviewAgreesWithTheRunOnGeneratedTrees) {
  for (bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "ignoring case" : "telling case apart");
    mount_.reset();
    if (!Mount(ignoreCase))
      return;
    std::mt19937 random(ignoreCase ? 2 : 1);
    auto below = [&random](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const char *pieces[] = {"a", "A", "b", "B", "x", "X", "ab", "1"};
    const char *options[] = {"/F:1", "/F:2", "/C:a", "/C:A", "/C:x", "/C:b"};
    const char *patterns[] = {"*", "x*", "?*", "*b*"};
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (const std::string &name : ListDirectory(backing)) {
        std::string full = backing + "/" + name;
        if (unlink(full.c_str()) != 0)
          ASSERT_EQ(rmdir(full.c_str()), 0);
      }
      Names entries;
      std::multiset<std::string> lower; // a directory that ignores case holds one of each
      for (size_t count = 2 + below(6); entries.size() < count;) {
        std::string name;
        for (size_t n = 1 + below(3); n > 0; --n)
          name += pieces[below(sizeof pieces / sizeof *pieces)];
        std::string folded = name;
        for (char &c : folded)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.count(folded) > 0)
          continue;
        lower.insert(folded);
        entries.push_back(below(4) == 0 ? name + "/" : name);
      }
      MakeEntries(backing, entries);
      Contents before = HeldIn(mnt);
      RunRequest request;
      request.workDir = mnt;
      request.args = {mnt + "/" + patterns[below(sizeof patterns / sizeof *patterns)],
                      options[below(sizeof options / sizeof *options)]};
      PreviewThenRun(request, mnt);
      std::multiset<std::string> kept, had;
      for (const auto &entry : HeldIn(mnt))
        kept.insert(entry.second);
      for (const auto &entry : before)
        had.insert(entry.second);
      EXPECT_EQ(kept, had) << "every file and directory is there once";
      if (HasFailure())
        return;
    }
  }
}

#else

TEST(FuseDirectory, PreviewPredictsARunThatCannotRenameWithoutReplacing) {
  GTEST_SKIP() << "built without libfuse3 (libfuse3-dev), so no test file system can be served";
}

#endif

// A user without the right to write the directory (root ignores permission bits, so the run drops
// to another user), and what stops root as well: the immutable and the append-only flags, and a
// read-only mount. The first rename fails, after the lookups that find a taken name, except on a
// read-only mount, which refuses before looking.
enum class Lock { kNoWriteAccess, kImmutable, kAppendOnly, kReadOnlyMount };

void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
    _exit(125);
}

// Whether the other user can reach path: a test directory under a private TMPDIR (a 0700
// mktemp -d) is out of its reach, whatever the test does inside it.
bool NobodyReaches(const std::string &path) {
  pid_t child = fork();
  if (child == 0) {
    BecomeNobody();
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A copy of the tool that the other user can run: the build tree may lie where only root can
// reach it (a checkout under /root, or under a 0700 mktemp -d). Empty when it cannot be made.
std::string CopyToolFor(const TempDir &dir) {
  std::string bin = dir / "bin";
  MakeDirectory(bin);
  std::string copy = bin + "/cropname";
  WriteFileBytes(copy, ReadFileBytes(CROPNAME_EXE));
  if (chmod(bin.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0)
    return "";
  return copy;
}

// Sets the lock on path; false when this machine cannot.
bool SetLock(Lock lock, const std::string &path) {
  switch (lock) {
  case Lock::kNoWriteAccess:
    return chmod(path.c_str(), 0555) == 0;
  case Lock::kImmutable:
    return std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
  case Lock::kAppendOnly:
    return std::system(("chattr +a '" + path + "' 2>/dev/null").c_str()) == 0;
  case Lock::kReadOnlyMount:
    return mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  return false;
}

void ClearLock(Lock lock, const std::string &path) {
  chmod(path.c_str(), 0755);
  if (lock == Lock::kImmutable || lock == Lock::kAppendOnly)
    std::system(("chattr -i -a '" + path + "'").c_str());
  if (lock == Lock::kReadOnlyMount)
    umount2(path.c_str(), MNT_DETACH);
}

TEST(LockedDirectory, PreviewPredictsThatTheFirstRenameFails) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the test sets file flags, mounts, and drops from root to another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0) << "the other user must reach the directory";
  if (!NobodyReaches(dir.path()))
    GTEST_SKIP() << "the other user (uid 65534) cannot reach " << dir.path()
                 << ": a directory above it is private; set TMPDIR to a directory it can reach";
  std::string tool = CopyToolFor(dir);
  ASSERT_FALSE(tool.empty()) << "the tool cannot be copied for the other user";
  std::string locked = dir / "locked";
  MakeDirectory(locked);
  struct LockedCase {
    Lock lock;
    const char *reason; // of the first rename, whose target is free
  } locks[] = {
      {Lock::kNoWriteAccess, "Permission denied"},
      {Lock::kImmutable, "Operation not permitted"},
      {Lock::kAppendOnly, "Operation not permitted"},
      {Lock::kReadOnlyMount, "Read-only file system"},
  };
  std::string probe = dir / "probe";
  MakeDirectory(probe);
  std::string cannot;
  for (const LockedCase &l : locks) {
    SCOPED_TRACE(l.reason);
    bool settable = SetLock(l.lock, probe);
    ClearLock(l.lock, probe);
    if (!settable) {
      cannot += std::string(cannot.empty() ? "" : ", ") + l.reason;
      continue;
    }
    const Case cases[] = {
        {"the first target is free", {"xa", "xb"}, {"/F:1"}, "x*",
         std::string("xa|a|") + l.reason + "|0|2",
         {{"xa", "content of xa"}, {"xb", "content of xb"}}},
        // The names refuse the plan before any lock is met.
        {"the first target is taken", {"a", "xa"}, {"/F:1"}, "x*", "xa|a|File exists",
         {{"a", "content of a"}, {"xa", "content of xa"}}},
    };
    for (const Case &c : cases) {
      RunCase(locked, locked, c, [&](RunRequest &request) {
        ASSERT_TRUE(SetLock(l.lock, locked));
        request.program = tool;
        if (l.lock == Lock::kNoWriteAccess)
          request.beforeExec = BecomeNobody;
      });
      ClearLock(l.lock, locked);
    }
  }
  if (!cannot.empty())
    GTEST_SKIP() << "this machine cannot lock a directory for: " << cannot;
}

// What a file's own flags refuse follows from no name, so it does not refuse the plan: the run
// renames up to that file and stops there, as before.
TEST(LockedFile, SecondFileThatRefusesItsRenameStopsTheRunAfterTheFirst) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the test sets file flags";
  for (Lock lock : {Lock::kImmutable, Lock::kAppendOnly}) {
    SCOPED_TRACE(lock == Lock::kImmutable ? "immutable" : "append-only");
    TempDir dir;
    MakeEntries(dir.path(), {"xa", "xb", "xc"});
    if (!SetLock(lock, dir / "xb"))
      GTEST_SKIP() << "this file system refuses file flags";
    RunRequest request;
    request.workDir = dir.path();
    request.args = {dir / "x*", "/F:1"};
    RunResult r = RunTool(request);
    ClearLock(lock, dir / "xb");
    EXPECT_EQ(r.out, "xa => a\nxb => b\nxc => c\n");
    EXPECT_EQ(r.err, RenameFailureHead(dir / "xb", dir / "b") + "Operation not permitted" +
                         RenameFailureCounts(1, 3) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(HeldIn(dir.path()), (Contents{{"a", "content of xa"},
                                            {"xb", "content of xb"},
                                            {"xc", "content of xc"}}));
  }
}

} // namespace
