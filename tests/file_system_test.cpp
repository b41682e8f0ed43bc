// /L against the real run where the directory answers otherwise than a local disk does: a FUSE file
// system that refuses RENAME_NOREPLACE (so the run links files and cannot move a directory), one
// that also ignores case, a directory the user cannot write, an immutable one and a read-only
// mount. The built executable runs both times; each preview must list what the run lists and
// predict its standard error and exit status.
#include "expected_output.h"
#include "platform/linux_seam.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef CROPNAME_FUSE
#define FUSE_USE_VERSION 31
#include <fuse.h>
#endif

namespace {

using Names = std::vector<std::string>;

// One case: the files (a name ending in '/' is a directory), what to run, and what the real run
// must then say and leave.
struct Case {
  const char *what;
  Names entries;
  std::vector<std::string> args; // after the mask, which is the directory's path and pattern
  const char *pattern;
  // "" for success, "old|new|reason|renamed|planned" for a rename that stops the run, or
  // "old|new|reason|planned" for a plan that its names refuse, so that nothing is renamed (in
  // that reason "@" stands for the directory's path and its separator)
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
  if (words.size() == 4) {
    std::string reason = words[2];
    for (size_t at = reason.find('@'); at != std::string::npos; at = reason.find('@', at))
      reason.replace(at, 1, directory + "/");
    return PlanRefusal(directory + "/" + words[0], directory + "/" + words[1], reason,
                       std::stoul(words[3]));
  }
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
  RunResult r = PreviewThenRun(request);
  EXPECT_EQ(r.err, ExpectedError(c, directory));
  EXPECT_EQ(r.status, c.failure.empty() ? 0 : 2);
  EXPECT_EQ(HeldIn(directory), c.after);
}

#ifdef CROPNAME_FUSE

// What the test file system does besides serving the backing directory by paths, as bindfs does.
struct FuseOptions {
  // Finds a name in any case of its ASCII letters, as vfat or a casefolded ext4 directory does.
  bool ignoreCase = false;
  // Lets the kernel keep every name and every file's attributes for a day: another program's
  // change beneath the mount is then seen through it only by a look that asks the server, never
  // by one the kernel answers from what it keeps, whatever the timing.
  bool cacheForever = false;
  // Refuses every link (EPERM) and gives every name an inode number of its own, its node's, as
  // fusefat and exfat-fuse do.
  bool asFat = false;
};

// A FUSE file system over a directory, served by a child process confined to that directory. Like
// bindfs and unionfs-fuse it refuses every rename flag, RENAME_NOREPLACE included.
class FuseMount {
public:
  FuseMount(const std::string &backing, const std::string &mountPoint, FuseOptions options)
      : mountPoint_(mountPoint) {
    int ready[2];
    if (pipe(ready) != 0)
      std::abort();
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      Serve(backing, mountPoint, options, ready[1]);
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
  static FuseOptions &Options() {
    static FuseOptions options;
    return options;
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
      if (Options().ignoreCase && lstat((resolved + "/" + part).c_str(), &info) != 0) {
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
    // A second name of a file shows its inode, as on the backing disk; or each name its node's.
    config->use_ino = Options().asFat ? 0 : 1;
    double timeout = Options().cacheForever ? 86400 : 0;
    config->entry_timeout = timeout;
    config->negative_timeout = 0;
    config->attr_timeout = timeout;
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
  static int Create(const char *path, mode_t mode, struct fuse_file_info *file) {
    int fd = open(Resolve(path).c_str(), file->flags, mode);
    if (fd < 0)
      return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
  }
  // The mode is read only where the flags create.
  static int Open(const char *path, struct fuse_file_info *file) { return Create(path, 0, file); }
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
    if (Options().asFat)
      return -EPERM;
    return Result(link(Resolve(from).c_str(), Resolve(to).c_str()));
  }
  static int Unlink(const char *path) { return Result(unlink(Resolve(path).c_str())); }
  static int RemoveDirectory(const char *path) { return Result(rmdir(Resolve(path).c_str())); }

  [[noreturn]] static void Serve(const std::string &backing, const std::string &mountPoint,
                                 FuseOptions options, int ready) {
    Backing() = backing;
    Options() = options;
    struct fuse_operations operations = {};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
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
    FuseOptions options;
    options.ignoreCase = ignoreCase;
    return Mount(options);
  }
  [[nodiscard]] bool Mount(FuseOptions options) {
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
    mount_ = std::make_unique<FuseMount>(backing, mnt, options);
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
       "xd|d|\"@d\" exists|1", {{"d", "content of d"}, {"xd", "dir"}}},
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
       "2A|A|\"@A\" is the new name of \"@1a\" too|3",
       {{"1a", "content of 1a"}, {"2A", "content of 2A"}, {"3b", "content of 3b"}}},
      {"a new name that an earlier rename frees in another case", {"Xab", "yXAB"}, {"/F:1"}, "*",
       "", {{"ab", "content of Xab"}, {"XAB", "content of yXAB"}}},
      {"a new name another file holds in another case", {"A", "xa"}, {"/F:1"}, "x*",
       "xa|a|\"@a\" exists|1", {{"A", "content of A"}, {"xa", "content of xa"}}},
  };
  for (const Case &c : cases)
    RunCase(mnt, backing, c);
}

// FAT and exFAT through FUSE: no rename flag and no link. A file is renamed over an empty file
// the run makes under the new name, which an existing name refuses; a directory stays; each
// spelling of a name has its own inode number, and case still makes two names one entry there.
std::string PrivateNamesIn(const std::string &path);

TEST_F(FuseDirectory, RunWithoutLinksRenamesOverItsOwnPlaceholder) {
  for (bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "ignoring case" : "telling case apart");
    FuseOptions options;
    options.asFat = true;
    options.ignoreCase = ignoreCase;
    mount_.reset();
    if (!Mount(options))
      return;
    std::vector<Case> cases = {
        {"files are renamed", {"xa", "xb", "xc"}, {"/F:1"}, "x*", "",
         {{"a", "content of xa"}, {"b", "content of xb"}, {"c", "content of xc"}}},
        {"a directory stays", {"xa", "xd/", "xe"}, {"/F:1"}, "x*", "xd|d|Invalid argument|1|3",
         {{"a", "content of xa"}, {"xd", "dir"}, {"xe", "content of xe"}}},
        {"an existing name refuses the plan first", {"d", "xd"}, {"/F:1"}, "x*",
         "xd|d|\"@d\" exists|1", {{"d", "content of d"}, {"xd", "content of xd"}}},
    };
    if (ignoreCase)
      cases.push_back({"a new name equal to an earlier one but for case", {"1a.JPG", "2A.jpg"},
                       {"/F:1"}, "*",
                       "2A.jpg|A.jpg|\"@A.jpg\" is the new name of \"@1a.JPG\" too|2",
                       {{"1a.JPG", "content of 1a.JPG"}, {"2A.jpg", "content of 2A.jpg"}}});
    for (const Case &c : cases)
      RunCase(mnt, backing, c);
    EXPECT_EQ(PrivateNamesIn(backing), "");
  }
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
      PreviewThenRun(request);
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


// The name /L asks in the other case to learn whether the directory ignores case may have a hard
// link: the answer must not depend on how many names its file has.
TEST_F(FuseDirectory, PreviewTellsCaseFoldingFromASampleWithAHardLink) {
  if (!Mount(true))
    return;
  const Case c = {"the sample has a second name", {"1a", "2A"}, {"/F:1"}, "*",
                  "2A|A|\"@A\" is the new name of \"@1a\" too|3",
                  {{"1a", "content of 1a"}, {"2A", "content of 2A"}, {"zz", "content of 1a"}}};
  RunCase(mnt, backing, c, [&](RunRequest &) {
    ASSERT_EQ(link((backing + "/1a").c_str(), (backing + "/zz").c_str()), 0);
  });
}

// ---------------------------------------------------------------------------------------------
// The fallback itself on the FUSE file system, where a look at an open file fails once the name
// it was opened by is gone (as on bindfs): runs held between their calls, many runs at once, and
// calls that the file system makes and then reports failed.

// A run of the program's own code in a child, held before one of its calls until the test lets
// it go on.
int holdPipe[2];
int goOnPipe[2];

void HoldHere() {
  char byte = 'h';
  if (write(holdPipe[1], &byte, 1) != 1 || read(goOnPipe[0], &byte, 1) != 1)
    _exit(120);
}

bool IsPrivatePath(const char *path) {
  const char *base = std::strrchr(path, '/');
  return std::strncmp(base == nullptr ? path : base + 1, ".cropname-", 10) == 0;
}

// Before the new name is linked: the first link to a name that is not a private one.
void HoldBeforeTheNewLink() {
  platform::RenameCalls().linkat = [](int a, const char *b, int c, const char *d, int e) {
    static bool held = false;
    if (!held && !IsPrivatePath(d)) {
      held = true;
      HoldHere();
    }
    return linkat(a, b, c, d, e);
  };
}

// Before old is taken: its move to the private name.
void HoldBeforeTheTake() {
  platform::RenameCalls().rename = [](const char *from, const char *to) {
    static bool held = false;
    if (!held && IsPrivatePath(to)) {
      held = true;
      HoldHere();
    }
    return rename(from, to);
  };
}

// Whether a process waits for a flock on the directory at path (as /proc/locks shows a waiter:
// "N: -> FLOCK ... maj:min:inode ...").
bool SomeoneWaitsToLock(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return false;
  std::string locks = ReadFileBytes("/proc/locks");
  std::string inode = ":" + std::to_string(info.st_ino) + " ";
  for (size_t start = 0, end; start < locks.size(); start = end + 1) {
    end = locks.find('\n', start);
    if (end == std::string::npos)
      end = locks.size();
    std::string line = locks.substr(start, end - start);
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
      return true;
  }
  return false;
}

std::string PrivateNamesIn(const std::string &path) {
  std::string found;
  for (const std::string &name : ListDirectory(path)) {
    if (name.compare(0, 10, ".cropname-") == 0)
      found += " " + name;
  }
  return found;
}

class FuseFallback : public FuseDirectory {
protected:
  void SetUp() override {
    if (!Mount(false))
      return;
    if (!ConfinementAvailable())
      GTEST_SKIP() << "this kernel has no Landlock, and the child must not act outside its directory";
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure() && mount_ != nullptr; }

  // Run A, the program's own code with hold set up in its child, is held; meanwhile other() runs;
  // then A goes on. A's result.
  RunResult HeldRun(std::vector<std::string> args, void (*hold)(),
                    const std::function<void()> &other) {
    if (pipe(holdPipe) != 0 || pipe(goOnPipe) != 0)
      std::abort();
    RunResult a;
    std::thread first([&] {
      RunRequest request;
      request.workDir = mnt;
      request.args = std::move(args);
      request.programInChild = true;
      request.beforeExec = hold;
      a = RunTool(request);
    });
    char byte = 0;
    bool held = read(holdPipe[0], &byte, 1) == 1;
    EXPECT_TRUE(held) << "the first run never reached the call it is held before";
    if (held)
      other();
    (void)!write(goOnPipe[1], &byte, 1);
    first.join();
    for (int fd : {holdPipe[0], holdPipe[1], goOnPipe[0], goOnPipe[1]})
      close(fd);
    return a;
  }
};

// The two held runs of the report: run A "__ab => __" is held, once before its new name is linked
// and once before it takes old, while the file is renamed to "__b": by another run of this program
// (which waits for A's lock and then finds no "__ab"), by another program through the mount, or
// by one in the directory beneath it (the mount then no longer knows the name A opened the file
// by). Every time the file ends under one ordinary name, no private name is left, and A's message
// names where the file is.
TEST_F(FuseFallback, HeldRunsNeitherDoubleNorHideTheFile) {
  if (!Ready())
    return;
  enum class By { kRun, kProgram, kProgramBeneath };
  struct Row {
    const char *what;
    void (*hold)();
    By by;
  } rows[] = {
      {"held before the new link, another run", HoldBeforeTheNewLink, By::kRun},
      {"held before the take, another run", HoldBeforeTheTake, By::kRun},
      {"held before the new link, another program", HoldBeforeTheNewLink, By::kProgram},
      {"held before the take, another program", HoldBeforeTheTake, By::kProgram},
      {"held before the new link, beneath the mount", HoldBeforeTheNewLink, By::kProgramBeneath},
      {"held before the take, beneath the mount", HoldBeforeTheTake, By::kProgramBeneath},
  };
  // The other run is let go only once /proc/locks shows it waiting for the lock.
  bool locksShown = access("/proc/locks", R_OK) == 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.by == By::kRun && !locksShown)
      continue;
    for (const std::string &name : ListDirectory(backing))
      unlink((backing + "/" + name).c_str());
    WriteFileBytes(backing + "/__ab", "F");
    RunResult other;
    RunResult a = HeldRun({mnt + "/__ab", "/C:ab"}, row.hold, [&] {
      if (row.by == By::kProgram) {
        EXPECT_EQ(rename((mnt + "/__ab").c_str(), (mnt + "/__b").c_str()), 0);
      } else if (row.by == By::kProgramBeneath) {
        EXPECT_EQ(rename((backing + "/__ab").c_str(), (backing + "/__b").c_str()), 0);
      } else {
        std::thread second([&] {
          RunRequest request;
          request.workDir = mnt;
          request.args = {mnt + "/__ab", "/C:a"};
          other = RunTool(request);
        });
        // Not a timed wait: the other run must come to wait for A's lock, and the loop only
        // gives up (and the test fails) if it never does.
        bool waits = false;
        for (int i = 0; i < 20000 && !(waits = SomeoneWaitsToLock(mnt)); ++i)
          usleep(1000);
        EXPECT_TRUE(waits) << "the other run does not wait for the first one's lock";
        (void)!write(goOnPipe[1], "g", 1);
        second.join();
      }
    });
    Contents held = HeldIn(mnt);
    EXPECT_EQ(PrivateNamesIn(backing), "");
    ASSERT_EQ(held.size(), 1u) << "one file, one name";
    std::string name = held.begin()->first;
    EXPECT_EQ(held.begin()->second, "F");
    if (row.by == By::kRun) {
      // A ran first, whole; the other run then found no "__ab".
      EXPECT_EQ(name, "__");
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(other.status, 2) << other.err;
      EXPECT_EQ(other.err, RenameFailureHead(mnt + "/__ab", mnt + "/__b") +
                               "No such file or directory" + RenameFailureCounts(0, 1) + "\n");
      continue;
    }
    EXPECT_EQ(name, "__b");
    EXPECT_EQ(a.status, 2);
    EXPECT_TRUE(StartsWith(a.err, RenameFailureHead(mnt + "/__ab", mnt + "/__"))) << a.err;
    EXPECT_TRUE(EndsWith(a.err, "; the file is now named \"" + mnt + "/__b\"" +
                                    RenameFailureCounts(0, 1) + "\n"))
        << a.err;
  }
  if (!locksShown)
    GTEST_SKIP() << "no /proc/locks here: the runs held against another run were not tried";
}

// Runs at once on one directory, with masks that overlap, cutting names that others are renaming
// or have just made, and in half the rounds another program renaming files to fresh names
// meanwhile, through the mount and beneath it: no file lost, none under a private name alone, and
// no private name left once every run has ended. A file is under two names only where the other
// program renamed both its old name and a run's new link of it, names that no run made and so
// never removes: a run's message then names both.
TEST_F(FuseFallback, ConcurrentRunsLoseAndHideNothingAndNameEveryDouble) {
  if (!Ready())
    return;
  const std::vector<std::vector<std::string>> runs = {
      {"/*ab*", "/C:a"}, {"/*ab*", "/C:b"}, {"/_*", "/F:1"}, {"/*b*", "/F:2"},
      {"/*", "/C:_"},    {"/?a*", "/C:a"},  {"/*", "/F:1"},  {"/*b?", "/C:b"},
  };
  const int rounds = 40;
  const int files = 12;
  int lost = 0, doubled = 0, hidden = 0, privateLeft = 0, failedRuns = 0, renames = 0;
  int otherRenames = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string &name : ListDirectory(backing))
      unlink((backing + "/" + name).c_str());
    for (int i = 0; i < files; ++i) {
      std::string name = std::string(static_cast<size_t>(1 + i % 3), '_') + "ab" +
                         static_cast<char>('a' + i);
      WriteFileBytes(backing + "/" + name, "file " + std::to_string(i));
    }
    // The other program's names ("o" and a number) are ones no run's cut makes.
    std::atomic<bool> running{true};
    std::thread other;
    if (round % 2 == 1) {
      other = std::thread([&] {
        for (int n = 0; running; ++n) {
          const std::string &root = n % 2 == 0 ? backing : mnt;
          for (const std::string &name : ListDirectory(backing)) {
            if (name.compare(0, 10, ".cropname-") == 0 || name[0] == 'o')
              continue;
            std::string fresh = "o" + std::to_string(round) + "-" + std::to_string(n);
            if (rename((root + "/" + name).c_str(), (root + "/" + fresh).c_str()) == 0)
              ++otherRenames;
            break;
          }
          usleep(500); // pacing only: the runs must get some renames done between
        }
      });
    }
    std::vector<RunResult> results(runs.size());
    std::vector<std::thread> threads;
    for (size_t r = 0; r < runs.size(); ++r) {
      threads.emplace_back([&, r] {
        RunRequest request;
        request.workDir = mnt;
        request.args = {mnt + runs[r][0], runs[r][1]};
        results[r] = RunTool(request);
      });
    }
    for (std::thread &t : threads)
      t.join();
    running = false;
    if (other.joinable())
      other.join();
    for (const RunResult &result : results) {
      failedRuns += result.status != 0;
      for (size_t at = result.out.find(" => "); at != std::string::npos;
           at = result.out.find(" => ", at + 4))
        ++renames;
      EXPECT_TRUE(result.status == 0 || result.status == 2) << result.err;
    }
    std::map<std::string, int> ordinary, underPrivate;
    for (const auto &[name, content] : HeldIn(backing)) {
      if (name.compare(0, 10, ".cropname-") == 0) {
        ++underPrivate[content];
        ++privateLeft;
      } else {
        ++ordinary[content];
      }
    }
    for (int i = 0; i < files; ++i) {
      std::string content = "file " + std::to_string(i);
      int names = ordinary[content];
      lost += names == 0 && underPrivate[content] == 0;
      hidden += names == 0 && underPrivate[content] > 0;
      doubled += names > 1;
      std::string said, where;
      bool allSaid = true;
      for (const RunResult &result : results)
        said += result.out + result.err;
      for (const auto &[name, held] : HeldIn(backing)) {
        if (held != content)
          continue;
        where += " " + name;
        allSaid = allSaid && said.find("\"" + mnt + "/" + name + "\"") != std::string::npos;
      }
      if (names == 0 || (names > 1 && !allSaid))
        ADD_FAILURE() << "round " << round << ": " << content << " is named" << where
                      << "; the runs said:\n" << said;
    }
  }
  RecordProperty("runs", rounds * static_cast<int>(runs.size()));
  RecordProperty("renamesListed", renames);
  RecordProperty("runsThatFailedARename", failedRuns);
  std::cout << "[ FIGURES  ] " << rounds * runs.size() << " runs, " << rounds * files
            << " files, " << renames << " renames listed, " << otherRenames
            << " renames by the other program, " << failedRuns
            << " runs stopped by a taken, missing or changed name; lost " << lost
            << ", doubled " << doubled << ", hidden " << hidden << ", private names left "
            << privateLeft << "\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(privateLeft, 0);
}

// The two reports of another program working beneath a bindfs mount while a run renames through
// it, on a mount whose kernel keeps every answer: the kernel still shows "A.JPG" as the file X it
// was when looked at, while beneath it "A.JPG" is a new file Y (X keeping a second name, "MG.JPG",
// or renamed to "Z"). The run renames what is under "A.JPG" now: nothing lost, nothing doubled.
TEST_F(FuseDirectory, ProgramBeneathACachingMountLosesAndDoublesNothing) {
  FuseOptions options;
  options.cacheForever = true;
  if (!Mount(options))
    return;
  struct Row {
    const char *what;
    std::function<void()> beneath; // after "A.JPG" is looked at through the mount
    Contents after;                // beneath the mount: X moved nowhere, Y to "A"
  } rows[] = {
      {"X linked as MG.JPG and looked at, A.JPG removed and made anew",
       [&] {
         ASSERT_EQ(link((backing + "/A.JPG").c_str(), (backing + "/MG.JPG").c_str()), 0);
         struct stat info;
         ASSERT_EQ(lstat((mnt + "/MG.JPG").c_str(), &info), 0);
         ASSERT_EQ(unlink((backing + "/A.JPG").c_str()), 0);
         WriteFileBytes(backing + "/A.JPG", "Y");
       },
       {{"0", "Q"}, {"A", "Y"}, {"MG.JPG", "X"}}},
      {"X renamed to Z, A.JPG made anew",
       [&] {
         ASSERT_EQ(rename((backing + "/A.JPG").c_str(), (backing + "/Z").c_str()), 0);
         WriteFileBytes(backing + "/A.JPG", "Y");
       },
       {{"0", "Q"}, {"A", "Y"}, {"Z", "X"}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    mount_.reset();
    if (!Mount(options))
      return;
    WriteFileBytes(backing + "/0.JPG", "Q");
    WriteFileBytes(backing + "/A.JPG", "X");
    struct stat cached, now;
    ASSERT_EQ(lstat((mnt + "/A.JPG").c_str(), &cached), 0);
    row.beneath();
    // The set-up holds only while the kernel answers from what it keeps.
    ASSERT_EQ(lstat((mnt + "/A.JPG").c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, cached.st_ino) << "the kernel asked the server: nothing is cached";
    RunRequest request;
    request.workDir = mnt;
    request.args = {mnt + "/?.JPG", "/C:.JPG"};
    RunResult r = RunTool(request);
    EXPECT_EQ(r.out, "0.JPG => 0\nA.JPG => A\n2 files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(HeldIn(backing), row.after) << "lost, doubled or moved";
  }
}

// Which call the made-then-failed injection reports failed, shared with the child.
struct MadeThenFailed {
  int failAt; // among the calls that change a name (link, rename, unlink), counted from 1
  int calls;
  int error;
};
MadeThenFailed *madeThenFailed = nullptr;

template <typename Real, typename... Args> int MadeButFailed(Real real, Args... args) {
  int r = real(args...);
  if (r == 0 && ++madeThenFailed->calls == madeThenFailed->failAt) {
    errno = madeThenFailed->error;
    return -1;
  }
  return r;
}

void ReportMadeCallsFailed() {
  platform::LinuxRenameCalls &calls = platform::RenameCalls();
  calls.linkat = [](int a, const char *b, int c, const char *d, int e) {
    return MadeButFailed(linkat, a, b, c, d, e);
  };
  calls.rename = [](const char *a, const char *b) { return MadeButFailed(rename, a, b); };
  calls.unlink = [](const char *a) { return MadeButFailed(unlink, a); };
}

// Every call that changes a name is made by the file system and then reported failed (EIO, or
// EEXIST for a link, as a retried NFS call is), in turn: the message names every name a file is
// left with where that is not its old name alone, and every other file is where the run says.
TEST_F(FuseFallback, CallsMadeThenReportedFailedAreNamed) {
  if (!Ready())
    return;
  void *shared = mmap(nullptr, sizeof(MadeThenFailed), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  madeThenFailed = static_cast<MadeThenFailed *>(shared);
  const Names oldNames = {"xa", "xb", "xc"};
  auto run = [&](int failAt, int error) {
    for (const std::string &name : ListDirectory(backing))
      unlink((backing + "/" + name).c_str());
    for (const std::string &name : oldNames)
      WriteFileBytes(backing + "/" + name, name);
    *madeThenFailed = MadeThenFailed{failAt, 0, error};
    RunRequest request;
    request.workDir = mnt;
    request.args = {mnt + "/x*", "/F:1"};
    request.programInChild = true;
    request.beforeExec = ReportMadeCallsFailed;
    return RunTool(request);
  };
  RunResult clean = run(0, EIO);
  ASSERT_EQ(clean.status, 0) << clean.err;
  int calls = madeThenFailed->calls;
  int named = 0;
  for (int error : {EIO, EEXIST}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(std::string(error == EIO ? "EIO" : "EEXIST") + " after call " +
                   std::to_string(at));
      RunResult r = run(at, error);
      ASSERT_EQ(r.status, 2) << r.err;
      size_t failed = 0;
      while (failed < oldNames.size() &&
             !StartsWith(r.err, RenameFailureHead(mnt + "/" + oldNames[failed],
                                                  mnt + "/" + oldNames[failed].substr(1))))
        ++failed;
      ASSERT_LT(failed, oldNames.size()) << r.err;
      std::map<std::string, std::set<std::string>> namesOf;
      for (const auto &[name, content] : HeldIn(mnt))
        namesOf[content].insert(mnt + "/" + name);
      std::set<std::string> said;
      for (size_t open = r.err.find("; the file "); open != std::string::npos;) {
        size_t quote = r.err.find('"', open);
        size_t close = r.err.find('"', quote + 1);
        if (quote == std::string::npos || close == std::string::npos)
          break;
        said.insert(r.err.substr(quote + 1, close - quote - 1));
        open = r.err.find(", \"", close) == close + 1 ? close + 1 : std::string::npos;
      }
      for (size_t i = 0; i < oldNames.size(); ++i) {
        const std::string &file = oldNames[i];
        if (i != failed || said.empty()) {
          std::string where = mnt + "/" + (i < failed ? file.substr(1) : file);
          EXPECT_EQ(namesOf[file], std::set<std::string>{where}) << file << ": " << r.err;
          continue;
        }
        ++named;
        EXPECT_EQ(said, namesOf[file]) << "the message names every name the file has: " << r.err;
      }
      EXPECT_EQ(PrivateNamesIn(backing), "");
    }
  }
  RecordProperty("named", named);
  munmap(shared, sizeof(MadeThenFailed));
  madeThenFailed = nullptr;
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
    return SetFileFlag(path, 'i');
  case Lock::kAppendOnly:
    return SetFileFlag(path, 'a');
  case Lock::kReadOnlyMount:
    return mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  return false;
}

void ClearLock(Lock lock, const std::string &path) {
  chmod(path.c_str(), 0755);
  if (lock == Lock::kImmutable || lock == Lock::kAppendOnly)
    ClearFileFlags(path);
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
        {"the first target is taken", {"a", "xa"}, {"/F:1"}, "x*", "xa|a|\"@a\" exists|1",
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

// /L where who owns an entry decides: a sticky directory (as /tmp) lets a user rename only their
// own entries, unless they own the directory. The run drops to another user, from a copy of the
// executable in the test's own directory, which that user can reach wherever the build lives.
TEST(StickyDirectory, PreviewPredictsThatAnotherUsersFileCannotBeRenamed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the test gives files to another user and runs as that user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0) << "the other user must reach the directory";
  if (!NobodyReaches(dir.path()))
    GTEST_SKIP() << "the other user (uid 65534) cannot reach " << dir.path()
                 << ": a directory above it is private; set TMPDIR to a directory it can reach";
  std::string program = CopyToolFor(dir);
  ASSERT_FALSE(program.empty()) << "the tool cannot be copied for the other user";
  std::string sticky = dir / "sticky";
  MakeDirectory(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const uid_t nobody = 65534;
  struct Row {
    Case c;
    Names own;            // the entries the other user owns; root owns the rest
    uid_t directoryOwner; // root, or the other user
  } rows[] = {
      {{"another user's file after one's own", {"xa", "xb"}, {"/F:1"}, "x*",
        "xb|b|Operation not permitted|1|2", {{"a", "content of xa"}, {"xb", "content of xb"}}},
       {"xa"},
       0},
      {{"another user's file first", {"xa", "xb"}, {"/F:1"}, "x*",
        "xa|a|Operation not permitted|0|2", {{"xa", "content of xa"}, {"xb", "content of xb"}}},
       {"xb"},
       0},
      {{"the user owns the directory", {"xa", "xb"}, {"/F:1"}, "x*", "",
        {{"a", "content of xa"}, {"b", "content of xb"}}},
       {},
       nobody},
  };
  for (const Row &row : rows) {
    ASSERT_EQ(chown(sticky.c_str(), row.directoryOwner, row.directoryOwner), 0);
    RunCase(sticky, sticky, row.c, [&](RunRequest &request) {
      for (const std::string &name : row.own)
        ASSERT_EQ(chown((sticky + "/" + name).c_str(), nobody, nobody), 0);
      request.program = program;
      request.beforeExec = BecomeNobody;
    });
  }
}

// ntfs3 mounted with windows_names refuses, at each create and rename, a name Windows refuses:
// /L and the plan check refuse such a new name before any rename. No ntfs3 volume can be mounted
// here, so the run (the program's own code in a child) is shown one: its statfs says NTFS, and its
// mount table holds one line for the directory's device, with or without windows_names.
std::string shownMountTable;

void ShowNtfs3() {
  platform::VolumeCalls().statfs = [](const char *path, struct statfs *info) {
    int r = statfs(path, info);
    info->f_type = 0x7366746e;
    return r;
  };
  platform::VolumeCalls().mountTable = shownMountTable.c_str();
}

TEST(Ntfs3WindowsNames, PreviewAndPlanCheckRefuseWhatTheVolumeRefuses) {
  if (!ConfinementAvailable())
    GTEST_SKIP() << "this kernel has no Landlock, and the child must not act outside its directory";
  TempDir dir;
  std::string work = dir / "work";
  MakeDirectory(work);
  struct stat info;
  ASSERT_EQ(stat(work.c_str(), &info), 0);
  std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  const std::string refusedByVolume = "the system cannot make that name";
  const Case refused[] = {
      {"a trailing dot", {"xa.", "xb"}, {"/F:1"}, "x*", "xa.|a.|" + refusedByVolume + "|2",
       {{"xa.", "content of xa."}, {"xb", "content of xb"}}},
      {"a trailing blank", {"xb", "xa "}, {"/F:1"}, "x*", "xa |a |" + refusedByVolume + "|2",
       {{"xa ", "content of xa "}, {"xb", "content of xb"}}},
      {"a character Windows forbids", {"xa:b"}, {"/F:1"}, "x*",
       "xa:b|a:b|" + refusedByVolume + "|1", {{"xa:b", "content of xa:b"}}},
      {"a device name", {"xCon"}, {"/F:1"}, "x*", "xCon|Con|the new name is a device name|1",
       {{"xCon", "content of xCon"}}},
      {"a device name with an extension", {"xlpt9.txt"}, {"/F:1"}, "x*",
       "xlpt9.txt|lpt9.txt|the new name is a device name|1",
       {{"xlpt9.txt", "content of xlpt9.txt"}}},
      {"names Windows takes", {"xcom0", "xconsole", "xa.b"}, {"/F:1"}, "x*", "",
       {{"a.b", "content of xa.b"},
        {"com0", "content of xcom0"},
        {"console", "content of xconsole"}}},
  };
  for (bool windowsNames : {true, false}) {
    SCOPED_TRACE(windowsNames ? "windows_names" : "without windows_names");
    shownMountTable = dir / "mountinfo";
    WriteFileBytes(shownMountTable,
                   "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "99 21 " + device + " / " + work + " rw,relatime - ntfs3 /dev/sdz1 rw,uid=0," +
                       (windowsNames ? "windows_names," : "") + "iocharset=utf8\n");
    for (Case c : refused) {
      if (!windowsNames) {
        c.failure = "";
        c.after.clear();
        for (const std::string &entry : c.entries)
          c.after[entry.substr(1)] = "content of " + entry;
      }
      RunCase(work, work, c, [](RunRequest &request) {
        request.programInChild = true;
        request.beforeExec = ShowNtfs3;
      });
    }
  }
}

// overlayfs moves a directory of its lower layer only where it may redirect it: elsewhere the
// rename fails with EXDEV, and /L, which cannot tell a lower directory from an upper one, says so.
TEST(OverlayDirectory, PreviewPredictsThatALowerDirectoryCannotMove) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting an overlay takes root";
  TempDir dir;
  for (const char *part : {"lower", "upper", "work", "merged"})
    MakeDirectory(dir / part);
  MakeDirectory(dir / "lower/xdir");
  WriteFileBytes(dir / "lower/xf", "xf's");
  std::string options = "lowerdir=" + dir / "lower" + ",upperdir=" + dir / "upper" +
                        ",workdir=" + dir / "work";
  std::string merged = dir / "merged";
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "overlayfs cannot be mounted here: " << std::strerror(errno);
  std::string mounts = ReadFileBytes("/proc/self/mountinfo");
  size_t line = mounts.find(" " + merged + " ");
  bool redirects = line != std::string::npos &&
                   mounts.substr(line, mounts.find('\n', line) - line).find("redirect_dir=on") !=
                       std::string::npos;
  RunRequest request;
  request.workDir = merged;
  request.args = {merged + "/x*", "/F:1"};
  RunResult r = PreviewThenRun(request);
  if (redirects) {
    EXPECT_EQ(r.status, 0) << r.err;
  } else {
    EXPECT_EQ(r.err, RenameFailureHead(merged + "/xdir", merged + "/dir") +
                         "Invalid cross-device link" + RenameFailureCounts(0, 2) + "\n");
    EXPECT_EQ(HeldIn(merged), (Contents{{"xdir", "dir"}, {"xf", "xf's"}}));
  }
  umount2(merged.c_str(), MNT_DETACH);
}

} // namespace
