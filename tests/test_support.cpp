#include "test_support.h"

#include "cmdline/words.h"
#include "platform/posix_command_line.h"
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
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale.h>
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

long LandlockAbi() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Keeps every change the child makes beneath roots: a test fault, or a tool fault, cannot rename
// anything of the machine. Returns false where the kernel has no Landlock.
bool ConfineChangesTo(const std::vector<std::string> &roots) {
  long abi = LandlockAbi();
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
  for (const std::string &root : roots) {
    struct landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = handled;
    beneath.parent_fd = open(root.c_str(), O_PATH | O_CLOEXEC);
    if (beneath.parent_fd < 0 && errno == ENOENT)
      continue;
    if (beneath.parent_fd < 0 ||
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
      _exit(125);
    close(beneath.parent_fd);
  }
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
  Str255 word = WordAt(FromCString(line.c_str()), 1);
  std::string mask(word.bytes, word.length);
  mask.erase(std::remove(mask.begin(), mask.end(), '"'), mask.end());
  std::string prefix = root + "/";
  if (mask.compare(0, prefix.size(), prefix) != 0)
    return false;
  return mask.find("/..", prefix.size() - 1) == std::string::npos;
}

namespace {

std::string WinePrefix() { return CROPNAME_WINEPREFIX; }

// The raw command line goes to the launcher in a file outside every test directory, so that no
// search can find it.
std::string WineLineFile(const std::string &line) {
  static TempDir lines;
  static int count = 0;
  std::string path = lines / ("line" + std::to_string(++count));
  WriteFileBytes(path, line);
  return path;
}

// Sets the prefix up once (several seconds), then keeps a server running between the test
// processes so that each run starts in well under a second.
bool StartWineServer() {
  std::string environment = "WINEPREFIX='" + WinePrefix() + "' WINEDEBUG=-all ";
  std::string registry = WinePrefix() + "/system.reg";
  // The server writes the new prefix's registry only when it exits, so wait for that.
  if (access(registry.c_str(), F_OK) != 0)
    std::system((environment + "sh -c 'wineboot -i && wineserver -w' >/dev/null 2>&1").c_str());
  std::system((environment + "wineserver -p30 >/dev/null 2>&1").c_str());
  return access(registry.c_str(), F_OK) == 0;
}

} // namespace

std::string TargetMissing(Target target) {
  if (target == Target::kLinux)
    return "";
  if (std::string(CROPNAME_WIN32_EXE).empty())
    return "CropName.exe was not built: the MinGW cross compiler or Wine was not found";
  return "";
}

std::string TargetBroken(Target target) {
  if (target == Target::kLinux)
    return "";
  static const bool started = StartWineServer();
  if (!started)
    return "Wine could not set up its prefix " + WinePrefix();
  return "";
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    std::abort();
  path_ = ptsname(master_);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios mode;
  if (slave_ < 0 || tcgetattr(slave_, &mode) != 0)
    std::abort();
  cfmakeraw(&mode);
  tcsetattr(slave_, TCSANOW, &mode);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0)
    close(slave_);
  close(master_);
}

std::string PseudoTerminal::ReadAll() {
  close(slave_);
  slave_ = -1;
  std::string all;
  char buffer[4096];
  // The master reads what is left, then fails with EIO: no process holds the other end.
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0)
      all.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return all;
  }
}

bool ConfinementAvailable() { return LandlockAbi() >= 1; }

bool ConfineChangesBeneath(const std::string &root) { return ConfineChangesTo({root}); }

bool LocaleInstalled(const std::string &name) {
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  freelocale(locale);
  return true;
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

RunResult RunTool(const RunRequest &request) {
  RunResult result;
  std::vector<std::string> argv;
  argv.push_back(request.program.empty() ? std::string(CROPNAME_EXE) : request.program);
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  if (request.checkMask && !MaskConfined(argv, request.workDir)) {
    ADD_FAILURE() << "refusing to run: the mask could reach outside " << request.workDir << ": "
                  << RawCommandLine(argv);
    return result;
  }

  std::string lineFile;
  if (request.target == Target::kWindows) {
    std::string missing = TargetMissing(request.target) + TargetBroken(request.target);
    if (!missing.empty()) {
      ADD_FAILURE() << missing;
      return result;
    }
    lineFile = WineLineFile(RawCommandLine(argv));
  }

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    std::abort();
  bool closeEarly = request.stdoutMode == Stdout::kClosedEarly;
  if (request.onFirstOutput || closeEarly)
    fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(request.workDir.c_str()) != 0)
      _exit(126);
    switch (request.stdoutMode) {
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
    if (request.beforeExec)
      request.beforeExec();
    if (request.target == Target::kLinux) {
      ConfineChangesTo({request.workDir});
      std::vector<char *> args;
      for (std::string &a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      execv(CROPNAME_EXE, args.data());
    } else {
      // Wine keeps its state in its prefix, and its server's socket in a directory of its own.
      ConfineChangesTo({request.workDir, WinePrefix(), "/tmp/.wine-" + std::to_string(getuid())});
      setenv("WINEPREFIX", WinePrefix().c_str(), 1);
      setenv("WINEDEBUG", "-all", 1);
      setenv("LC_ALL", request.wineLocale.c_str(), 1);
      std::string line = "Z:" + lineFile;
      std::string launcher = "Z:" + std::string(CROPNAME_WIN32_LAUNCHER);
      std::string exe = "Z:" + std::string(CROPNAME_WIN32_EXE);
      execlp("wine", "wine", launcher.c_str(), line.c_str(), exe.c_str(), nullptr);
    }
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are drained together so that a large listing cannot block the child on either.
  // The end is the child's exit, not the pipes' end: Wine's helper processes inherit them and
  // keep them open for seconds after the tool is done.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  bool hooked = false;
  bool exited = false;
  int wstatus = 0;
  for (;;) {
    int ready = poll(fds, 2, exited ? 0 : 20);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      if (exited)
        break;
      exited = waitpid(child, &wstatus, WNOHANG) == child;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      if (i == 0 && request.onFirstOutput && !hooked) {
        hooked = true;
        request.onFirstOutput();
      }
      if (i == 0 && closeEarly) {
        close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[0].fd < 0 && fds[1].fd < 0 && !exited) {
      waitpid(child, &wstatus, 0);
      exited = true;
    }
  }
  for (const struct pollfd &p : fds) {
    if (p.fd >= 0)
      close(p.fd);
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}
