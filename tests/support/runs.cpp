#include "runs.h"

#include "command_line.h"
#include "confinement.h"
#include "files.h"
#include "terminal.h"

#include "rename/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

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

bool LocaleInstalled(const std::string &name) {
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  freelocale(locale);
  return true;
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

// The request's variables, or else the run's own directory for the record of the last run.
void SetToolEnvironment(const RunRequest &request, const std::string &stateDir) {
  std::vector<std::pair<std::string, std::string>> environment = request.environment;
  if (environment.empty() && !stateDir.empty() && request.target == Target::kLinux)
    environment = {{"XDG_STATE_HOME", stateDir}, {"HOME", stateDir}};
  if (environment.empty() && !stateDir.empty() && request.target == Target::kWindows)
    environment = {{"LOCALAPPDATA", WindowsPath(stateDir)}};
  for (const auto &[name, value] : environment) {
    // Wine sets LOCALAPPDATA from its own prefix, whatever the Linux one says.
    std::string set = request.target == Target::kWindows ? "CROPNAME_LAUNCH_" + name : name;
    setenv(set.c_str(), value.c_str(), 1);
  }
}

// Starts command in request.workDir with its changes confined there and to stateDir; a Windows
// program also reaches Wine's prefix and TMPDIR, all within the Wine root.
Child StartChild(const RunRequest &request, Command command, const std::string &stateDir = "") {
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
    SetToolEnvironment(request, stateDir);
    if (request.target == Target::kLinux) {
      ConfineChangesTo({request.workDir, stateDir});
    } else {
      ConfineChangesTo({request.workDir, WinePrefix(), WineTmp(), stateDir});
      SetWineEnvironment(request.wineLocale);
    }
    std::vector<char *> args;
    for (std::string &a : command.argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    if (request.programInChild)
      RunProgram(static_cast<int>(command.argv.size()), args.data());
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
int runningTool = -1;

RunResult DrainAndWait(const RunRequest &request, const Child &child) {
  runningTool = child.pid;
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
  runningTool = -1;
  return result;
}

} // namespace

std::string ProgramWord(Target target) {
  return target == Target::kWindows ? "CropName.exe" : "cropname";
}

namespace {

// The program's argv as typed, and the command that starts it: the Linux executable itself, or
// Wine's launcher with the same raw command line.
std::vector<std::string> ToolArgv(const RunRequest &request) {
  std::vector<std::string> argv;
  argv.push_back(request.program.empty() ? ProgramWord(request.target) : request.program);
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  return argv;
}

Command WineCommand(const std::vector<std::string> &launcherArgs) {
  Command command{"wine", {"wine", "Z:" + std::string(CROPNAME_WIN32_LAUNCHER)}};
  command.argv.insert(command.argv.end(), launcherArgs.begin(), launcherArgs.end());
  return command;
}

Command ToolCommand(const RunRequest &request, const std::vector<std::string> &argv) {
  if (request.programInChild)
    return Command{"", argv};
  if (request.target == Target::kLinux)
    return Command{request.program.find('/') == std::string::npos ? CROPNAME_EXE : request.program,
                   argv};
  std::string exe = !request.windowsExe.empty() ? request.windowsExe
                    : request.legacyExe           ? CROPNAME_WIN32_LEGACY_EXE
                                                  : CROPNAME_WIN32_EXE;
  return WineCommand({"Z:" + WineLineFile(RawCommandLine(argv)), "Z:" + exe});
}

RunResult RunUnchecked(const RunRequest &request) {
  if (!request.environment.empty())
    return DrainAndWait(request, StartChild(request, ToolCommand(request, ToolArgv(request))));
  TempDir state(request.target);
  // A run that drops from root to another user makes its record folder there as that user, as
  // /tmp lets every user make a file of their own; it would otherwise say that its run cannot
  // be undone.
  chmod(state.path().c_str(), 01777);
  return DrainAndWait(request,
                      StartChild(request, ToolCommand(request, ToolArgv(request)), state.path()));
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

int RunningToolProcess() { return runningTool; }

std::string WindowsPath(const std::string &path) {
  std::string windows = "Z:" + path;
  for (char &c : windows) {
    if (c == '/')
      c = '\\';
  }
  return windows;
}

bool WaitUntilBlockedWriting(int pid) {
  const long waits[] = {SYS_write, SYS_writev, SYS_ppoll,
#ifdef SYS_poll
                        SYS_poll,
#endif
  };
  std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (;;) {
    // The first field is the number of the call the process is blocked in; "running" while it
    // runs, and nothing once it has ended.
    std::ifstream file(path);
    std::string first;
    if (!(file >> first) || first == "-1")
      return false;
    if (first != "running") {
      long call = std::strtol(first.c_str(), nullptr, 10);
      for (long w : waits) {
        if (call == w)
          return true;
      }
    }
    char state = 'R';
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip;
    stat >> skip >> skip >> state;
    if (!stat || state == 'Z' || state == 'X')
      return false;
    usleep(1000);
  }
}

RunResult RunTool(const RunRequest &request) {
  std::vector<std::string> argv = ToolArgv(request);
  if (request.checkMask && !MaskConfined(argv, request.workDir, request.target)) {
    ADD_FAILURE() << "refusing to run: the mask could reach outside " << request.workDir << ": "
                  << RawCommandLine(argv);
    return RunResult();
  }
  if (request.programInChild && request.target != Target::kLinux) {
    ADD_FAILURE() << "only the Linux program's code runs in a child of the tests";
    return RunResult();
  }
  if (request.stdoutMode == Stdout::kTerminal && !TerminalMissing().empty()) {
    ADD_FAILURE() << "a test on a terminal skips where there is none (SKIP_WITHOUT_TERMINAL): "
                  << TerminalMissing();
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

namespace {

// A request for a second Windows process confined to workDir; false, with the test failed, where
// Windows programs cannot run here.
bool WineHelperRequest(const std::string &workDir, RunRequest &request) {
  request.target = Target::kWindows;
  request.workDir = workDir;
  std::string broken = TargetMissing(request.target) + TargetBroken(request.target);
  if (!broken.empty())
    ADD_FAILURE() << broken;
  return broken.empty();
}

} // namespace

int WineMoveFile(const std::string &workDir, const std::string &from, const std::string &to) {
  RunRequest request;
  if (!WineHelperRequest(workDir, request))
    return -1;
  return DrainAndWait(request, StartChild(request, WineCommand({"move", from, to}))).status;
}

WineHolder::WineHolder(const std::string &workDir, const std::string &file)
    : workDir_(workDir), heldMarker_(workDir + "/held"), releaseMarker_(workDir + "/release") {
  RunRequest request;
  if (!WineHelperRequest(workDir, request))
    return;
  Child child = StartChild(request, WineCommand({"hold", file, heldMarker_, releaseMarker_}));
  // Read only once it has ended: Wine may write a line or two meanwhile.
  out_ = child.out;
  err_ = child.err;
  pid_ = child.pid;
  // Until the marker says that it holds the file, or it has ended without holding it.
  struct stat info;
  while (!held_) {
    held_ = stat(heldMarker_.c_str(), &info) == 0;
    int wstatus = 0;
    if (!held_ && waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      pid_ = -1;
      close(out_);
      close(err_);
      return;
    }
    if (!held_)
      usleep(5000);
  }
}

WineHolder::~WineHolder() { Finish(); }

void WineHolder::Release() {
  int fd = open(releaseMarker_.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd >= 0)
    close(fd);
}

int WineHolder::Finish() {
  if (pid_ < 0)
    return status_;
  Release();
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  pid_ = -1;
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  unlink(heldMarker_.c_str());
  unlink(releaseMarker_.c_str());
  close(out_);
  close(err_);
  return status_;
}

namespace {

// The line end a run wrote: CR LF from Windows, LF from Linux; the preview must end its own alike.
std::string LineEndOf(const std::string &out) {
  size_t at = out.find('\n');
  return at != std::string::npos && at > 0 && out[at - 1] == '\r' ? "\r\n" : "\n";
}

} // namespace

std::string ListingOf(const std::string &out) {
  std::string ending = " files renamed." + LineEndOf(out);
  if (out.size() < ending.size() || out.compare(out.size() - ending.size(), ending.size(), ending) != 0)
    return out;
  size_t lineStart = out.rfind('\n', out.size() - ending.size());
  return lineStart == std::string::npos ? "" : out.substr(0, lineStart + 1);
}

void ExpectPreviewPredicts(const RunResult &preview, const RunResult &real) {
  EXPECT_EQ(preview.err, PredictedByPreview(real.err));
  EXPECT_EQ(preview.status, real.status);
  if (real.status == 1) { // refused: the usage text, or nothing
    EXPECT_EQ(preview.out, real.out);
    return;
  }
  // A run that renames all it lists ends with the count; one refused or stopped ends with its
  // listing, and so does the preview that foretells it.
  std::string listing = ListingOf(real.out);
  size_t lines = static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
  std::string summary = std::to_string(lines) + " files would be renamed." + LineEndOf(real.out);
  EXPECT_EQ(preview.out, listing == real.out ? listing : listing + summary);
}

RunResult PreviewThenRun(const RunRequest &request) {
  Contents before = Tree(request.workDir);
  RunRequest preview = request;
  preview.args.push_back("/L");
  RunResult predicted = RunTool(preview);
  EXPECT_EQ(Tree(request.workDir), before) << "the preview changed the directory";
  RunResult real = RunTool(request);
  ExpectPreviewPredicts(predicted, real);
  return real;
}

std::string PredictedByPreview(std::string err) {
  auto replace = [&err](const std::string &from, const std::string &to) {
    for (size_t at = err.find(from); at != std::string::npos; at = err.find(from, at + to.size()))
      err.replace(at, from.size(), to);
  };
  replace(": cannot rename ", ": would fail to rename ");
  replace(": skipped renaming ", ": would skip renaming ");
  replace(": skipped undoing ", ": would skip undoing ");
  replace(": nothing renamed: ", ": nothing would be renamed: ");
  replace("; /S renames the other ", "; /S would rename the other ");
  replace("; /S puts back the other ", "; /S would put back the other ");
  if (err.find(": would fail to rename ") != std::string::npos) {
    replace(" renamed, ", " would be renamed, ");
    replace("; nothing renamed", "; nothing would be renamed");
  }
  return err;
}
