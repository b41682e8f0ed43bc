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
#include <sys/ioctl.h>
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
#include <memory>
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

} // namespace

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

namespace {

// Components of path between separators, "." and ".." resolved as written: the tests make every
// directory a mask names, never a link. False when ".." climbs above the top.
bool ResolvedComponents(const std::string &path, bool (*separator)(char),
                        std::vector<std::string> &parts) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !separator(path[end]))
      ++end;
    std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (parts.empty())
        return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return true;
}

bool LinuxSeparator(char c) { return c == '/'; }
bool WindowsSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

bool MaskConfined(const std::vector<std::string> &argv, const std::string &root, Target target) {
  std::string line = RawCommandLine(argv);
  Str255 word = WordAt(FromCString(line.c_str()), 1);
  std::string mask(word.bytes, word.length);
  mask.erase(std::remove(mask.begin(), mask.end(), '"'), mask.end());
  bool (*separator)(char) = target == Target::kWindows ? WindowsSeparator : LinuxSeparator;
  // A drive names another root.
  if (target == Target::kWindows && mask.find(':') != std::string::npos)
    return false;
  // What the run may rename are the entries of the mask's directory, whatever its name part.
  size_t cut = mask.size();
  while (cut > 0 && !separator(mask[cut - 1]))
    --cut;
  std::string directory = mask.substr(0, cut);
  if (directory.empty() || !separator(directory[0]))
    directory = root + "/" + directory;
  std::vector<std::string> rootParts, parts;
  if (!ResolvedComponents(root, LinuxSeparator, rootParts) ||
      !ResolvedComponents(directory, separator, parts) || parts.size() < rootParts.size())
    return false;
  return std::equal(rootParts.begin(), rootParts.end(), parts.begin());
}

namespace {

// Everything a Windows run can change lies under one root in the build tree: Wine's prefix, its
// TMPDIR (where Debian's Wine keeps the server's socket directory, whose name it writes into the
// prefix) and every Windows case directory. The Wine server makes the renames for its clients, so
// it is confined to this root like them; otherwise a confined client could rename anything
// through it.
std::string WineRoot() { return CROPNAME_WINE_ROOT; }
std::string WinePrefix() { return WineRoot() + "/prefix"; }
std::string WineTmp() { return WineRoot() + "/tmp"; }
std::string WineCases() { return WineRoot() + "/cases"; }

void MakeWineRoot() {
  for (const std::string &path : {WineRoot(), WinePrefix(), WineTmp(), WineCases()}) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      std::abort();
  }
}

// In a child about to run a Wine program.
void SetWineEnvironment(const std::string &locale) {
  setenv("WINEPREFIX", WinePrefix().c_str(), 1);
  setenv("TMPDIR", WineTmp().c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("LC_ALL", locale.c_str(), 1);
}

// Runs a shell command confined to the Wine root, silently, and waits for it.
int RunConfinedToWineRoot(const std::string &command) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (!ConfineChangesTo({WineRoot()}))
      _exit(125);
    SetWineEnvironment("C.UTF-8");
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  int wstatus = 0;
  if (child < 0 || waitpid(child, &wstatus, 0) != child)
    return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Sets the prefix up once (several seconds), then keeps a server running between the test
// processes so that each run starts in well under a second. Every server starts confined: the one
// that wineboot starts too, and one that a client starts because none was running inherits the
// client's narrower confinement.
std::string StartWineServer() {
  if (!ConfinementAvailable())
    return "this kernel has no Landlock, so the Wine server cannot be confined";
  MakeWineRoot();
  std::string registry = WinePrefix() + "/system.reg";
  // The server writes the new prefix's registry only when it exits, so wait for that.
  if (access(registry.c_str(), F_OK) != 0)
    RunConfinedToWineRoot("wineboot -i && wineserver -w");
  if (access(registry.c_str(), F_OK) != 0)
    return "Wine could not set up its prefix " + WinePrefix();
  RunConfinedToWineRoot("wineserver -p30");
  return "";
}

// The raw command line goes to the launcher in a file outside every test directory, so that no
// search can find it.
std::string WineLineFile(const std::string &line) {
  static TempDir lines;
  static int count = 0;
  std::string path = lines / ("line" + std::to_string(++count));
  WriteFileBytes(path, line);
  return path;
}

// What a child executes: file, found on PATH unless it holds a slash, with argv as given.
struct Command {
  std::string file;
  std::vector<std::string> argv;
};

Command WineCommand(const std::vector<std::string> &launcherArgs);

std::string WineCanary();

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
  // Once per test process: the server may have changed since the last one.
  static const std::string broken = [] {
    std::string failed = StartWineServer();
    return failed.empty() ? WineCanary() : failed;
  }();
  return broken;
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    std::abort();
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 1000;
  ioctl(master_, TIOCSWINSZ, &size);
  path_ = ptsname(master_);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios mode;
  if (slave_ < 0 || tcgetattr(slave_, &mode) != 0)
    std::abort();
  cfmakeraw(&mode);
  tcsetattr(slave_, TCSANOW, &mode);
}

int PseudoTerminal::DuplicateReader() const { return fcntl(master_, F_DUPFD_CLOEXEC, 0); }

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0)
    close(slave_);
  close(master_);
}

std::string PseudoTerminal::ReadAll() {
  close(slave_);
  slave_ = -1;
  return ReadToEnd(master_);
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

TempDir::TempDir(Target target) {
  std::string base;
  if (target == Target::kWindows) {
    MakeWineRoot();
    base = WineCases();
  } else {
    const char *tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/crn.XXXXXX";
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

std::string ReadToEnd(int fd) {
  std::string all;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
      all.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return all;
  }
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

namespace {

// The child's standard output as the request asks; false when it cannot be set up.
bool SetChildStdout(Stdout mode, int capture, const PseudoTerminal *terminal) {
  switch (mode) {
  case Stdout::kCapture:
  case Stdout::kClosedEarly:
    return dup2(capture, STDOUT_FILENO) >= 0;
  case Stdout::kDevFull: {
    int full = open("/dev/full", O_WRONLY);
    bool ok = full >= 0 && dup2(full, STDOUT_FILENO) >= 0;
    close(full);
    return ok;
  }
  case Stdout::kClosedPipe: {
    int dead[2];
    if (pipe(dead) != 0)
      return false;
    close(dead[0]);
    bool ok = dup2(dead[1], STDOUT_FILENO) >= 0;
    close(dead[1]);
    return ok;
  }
  case Stdout::kClosed:
    close(STDOUT_FILENO);
    return true;
  case Stdout::kTerminal: {
    int own = open(terminal->path().c_str(), O_WRONLY | O_NOCTTY);
    bool ok = own >= 0 && dup2(own, STDOUT_FILENO) >= 0;
    close(own);
    return ok;
  }
  }
  return false;
}

struct Child {
  pid_t pid;
  int out; // reading ends of its standard output and standard error
  int err;
  // A pseudo-terminal standard output, held open to the end so that it never reads as hung up
  // while the child is still starting.
  std::shared_ptr<PseudoTerminal> terminal;
};

// Starts command in request.workDir with its changes confined there; a Windows program also
// reaches Wine's prefix and TMPDIR, all within the Wine root.
Child StartChild(const RunRequest &request, Command command) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    std::abort();
  if (request.onFirstOutput || request.stdoutMode == Stdout::kClosedEarly)
    fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
  std::shared_ptr<PseudoTerminal> terminal;
  if (request.stdoutMode == Stdout::kTerminal) {
    terminal = std::make_shared<PseudoTerminal>();
    close(outPipe[0]);
    outPipe[0] = terminal->DuplicateReader();
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(request.workDir.c_str()) != 0 ||
        !SetChildStdout(request.stdoutMode, outPipe[1], terminal.get()))
      _exit(126);
    dup2(request.stderrToTerminal && request.stdoutMode == Stdout::kTerminal ? STDOUT_FILENO
                                                                             : errPipe[1],
         STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      close(fd);
    if (request.beforeExec)
      request.beforeExec();
    if (request.target == Target::kLinux) {
      ConfineChangesTo({request.workDir});
    } else {
      ConfineChangesTo({request.workDir, WinePrefix(), WineTmp()});
      SetWineEnvironment(request.wineLocale);
    }
    std::vector<char *> args;
    for (std::string &a : command.argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execvp(command.file.c_str(), args.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  return Child{pid, outPipe[0], errPipe[0], terminal};
}

// Drains both pipes together, so that a large listing cannot block the child on either, and
// waits for the child. The end is the child's exit, not the pipes' end: Wine's helper processes
// inherit them and keep them open for seconds after the tool is done.
RunResult DrainAndWait(const RunRequest &request, const Child &child) {
  RunResult result;
  bool closeEarly = request.stdoutMode == Stdout::kClosedEarly;
  struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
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
      exited = waitpid(child.pid, &wstatus, WNOHANG) == child.pid;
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
      waitpid(child.pid, &wstatus, 0);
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

// The program's argv as typed, and the command that starts it: the Linux executable itself, or
// Wine's launcher with the same raw command line.
std::vector<std::string> ToolArgv(const RunRequest &request) {
  std::vector<std::string> argv;
  argv.push_back(request.program.empty() ? std::string(CROPNAME_EXE) : request.program);
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  return argv;
}

Command WineCommand(const std::vector<std::string> &launcherArgs) {
  Command command{"wine", {"wine", "Z:" + std::string(CROPNAME_WIN32_LAUNCHER)}};
  command.argv.insert(command.argv.end(), launcherArgs.begin(), launcherArgs.end());
  return command;
}

Command ToolCommand(const RunRequest &request, const std::vector<std::string> &argv) {
  if (request.target == Target::kLinux)
    return Command{CROPNAME_EXE, argv};
  std::string exe = request.legacyExe ? CROPNAME_WIN32_LEGACY_EXE : CROPNAME_WIN32_EXE;
  return WineCommand({"Z:" + WineLineFile(RawCommandLine(argv)), "Z:" + exe});
}

RunResult RunUnchecked(const RunRequest &request) {
  return DrainAndWait(request, StartChild(request, ToolCommand(request, ToolArgv(request))));
}

// A run whose mask lies outside the Wine root must fail to rename: if it renames, the server is
// not confined (one started by hand, or by an older harness), and no Windows run is safe.
std::string WineCanary() {
  TempDir outside;
  TempDir work(Target::kWindows);
  WriteFileBytes(outside / "xcanary", "canary");
  RunRequest request;
  request.target = Target::kWindows;
  request.workDir = work.path();
  request.args = {outside / "x*", "/F:1"};
  RunResult r = RunUnchecked(request);
  if (access((outside / "canary").c_str(), F_OK) == 0)
    return "the Wine server renamed a file outside " + WineRoot() +
           ": it runs unconfined (stop it with WINEPREFIX=" + WinePrefix() + " TMPDIR=" +
           WineTmp() + " wineserver -k), so no Windows test runs";
  if (r.out != "xcanary => canary\r\n" || r.status != 2)
    return "the confinement canary under Wine did not run as expected (status " +
           std::to_string(r.status) + "): " + r.out + r.err;
  return "";
}

} // namespace

RunResult RunTool(const RunRequest &request) {
  std::vector<std::string> argv = ToolArgv(request);
  if (request.checkMask && !MaskConfined(argv, request.workDir, request.target)) {
    ADD_FAILURE() << "refusing to run: the mask could reach outside " << request.workDir << ": "
                  << RawCommandLine(argv);
    return RunResult();
  }
  if (request.target == Target::kWindows) {
    std::string missing = TargetMissing(request.target) + TargetBroken(request.target);
    std::string cases = WineCases() + "/";
    if (missing.empty() && request.workDir.compare(0, cases.size(), cases) != 0)
      missing = "a Windows run's directory must be a TempDir(Target::kWindows): " + request.workDir;
    if (!missing.empty()) {
      ADD_FAILURE() << missing;
      return RunResult();
    }
  }
  return RunUnchecked(request);
}

int WineMoveFile(const std::string &workDir, const std::string &from, const std::string &to) {
  RunRequest request;
  request.target = Target::kWindows;
  request.workDir = workDir;
  std::string broken = TargetMissing(request.target) + TargetBroken(request.target);
  if (!broken.empty()) {
    ADD_FAILURE() << broken;
    return -1;
  }
  return DrainAndWait(request, StartChild(request, WineCommand({"move", from, to}))).status;
}

std::string PredictedByPreview(std::string err) {
  auto replace = [&err](const std::string &from, const std::string &to) {
    size_t at = err.find(from);
    if (at != std::string::npos)
      err.replace(at, from.size(), to);
  };
  replace("CropName: cannot rename ", "CropName: would fail to rename ");
  replace(" renamed, ", " would be renamed, ");
  return err;
}
