#include "test_support.h"

#include "cmdline/words.h"
#include "platform/posix_seam.h"
#include "text/str255.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/landlock.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Older kernel headers lack the later access rights; the ABI version says which the kernel has.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  chmod(path, 0700);
  return remove(path);
}

// Keeps every change the child makes beneath root: a test fault, or a tool fault, cannot rename
// anything of the machine. Returns false where the kernel has no Landlock.
bool ConfineChangesTo(const std::string &root) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1)
    return false;
  __u64 handled = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                  LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                  LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2)
    handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3)
    handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
  struct landlock_ruleset_attr attr = {};
  attr.handled_access_fs = handled;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0)
    return false;
  struct landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = handled;
  beneath.parent_fd = open(root.c_str(), O_PATH | O_CLOEXEC);
  if (beneath.parent_fd < 0 ||
      syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
    _exit(125);
  close(beneath.parent_fd);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
    _exit(125);
  close(ruleset);
  return true;
}

} // namespace

std::string RawCommandLine(const std::vector<std::string> &argv) {
  std::vector<const char *> pointers;
  for (const std::string &a : argv)
    pointers.push_back(a.c_str());
  size_t length = platform::JoinCommandLine(static_cast<int>(pointers.size()), pointers.data(),
                                            nullptr, 0);
  std::string line(length + 1, '\0');
  platform::JoinCommandLine(static_cast<int>(pointers.size()), pointers.data(), line.data(),
                            line.size());
  line.resize(length);
  return line;
}

bool MaskConfined(const std::vector<std::string> &argv, const std::string &root) {
  std::string line = RawCommandLine(argv);
  Str255 word = WordAtIn(FromCString(line.c_str()), 1);
  std::string mask(word.bytes, word.length);
  mask.erase(std::remove(mask.begin(), mask.end(), '"'), mask.end());
  std::string prefix = root + "/";
  if (mask.compare(0, prefix.size(), prefix) != 0)
    return false;
  return mask.find("/..", prefix.size() - 1) == std::string::npos;
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/crn.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    std::abort();
  char *real = realpath(buffer.data(), nullptr);
  path_ = real;
  std::free(real);
}

TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void WriteFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void MakeDirectory(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

std::vector<std::string> ListDirectory(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr)
    return names;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunTool(const RunSpec &spec) {
  RunResult result;
  std::vector<std::string> argv;
  argv.push_back(spec.program.empty() ? std::string(CROPNAME_EXE) : spec.program);
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  if (!spec.refusalExpected && !MaskConfined(argv, spec.workDir)) {
    ADD_FAILURE() << "refusing to run: the mask could reach outside " << spec.workDir << ": "
                  << RawCommandLine(argv);
    return result;
  }

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    std::abort();
  bool closeEarly = spec.stdoutMode == Stdout::kClosedEarly;
  if (spec.onFirstOutput || closeEarly)
    fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(spec.workDir.c_str()) != 0)
      _exit(126);
    switch (spec.stdoutMode) {
    case Stdout::kCapture:
    case Stdout::kClosedEarly:
      dup2(outPipe[1], STDOUT_FILENO);
      break;
    case Stdout::kDevFull: {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      close(full);
      break;
    }
    case Stdout::kClosedPipe: {
      int dead[2];
      if (pipe(dead) != 0)
        _exit(126);
      close(dead[0]);
      dup2(dead[1], STDOUT_FILENO);
      close(dead[1]);
      break;
    }
    case Stdout::kClosed:
      close(STDOUT_FILENO);
      break;
    }
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    ConfineChangesTo(spec.workDir);
    std::vector<char *> args;
    for (std::string &a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execv(CROPNAME_EXE, args.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are drained together so that a large listing cannot block the child on either.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool hooked = false;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      if (i == 0 && spec.onFirstOutput && !hooked) {
        hooked = true;
        spec.onFirstOutput();
      }
      if (i == 0 && closeEarly) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}
