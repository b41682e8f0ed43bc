// Runs of the tool, confined to their directory, and what they wrote and returned.
#pragma once

#include "target.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// kClosedEarly: captured until the first bytes arrive, then the reading end is closed.
// kTerminal: a pseudo-terminal in raw mode, captured from its master side as the bytes were
// written (under Wine, a console).
enum class Stdout { kCapture, kDevFull, kClosedPipe, kClosed, kClosedEarly, kTerminal };

// Empty when target was built here, else why not: a reason to skip its tests.
std::string TargetMissing(Target target);
// Empty when a built target can run, else what failed: a reason to fail its tests.
std::string TargetBroken(Target target);

// Word 0 of a run's command line unless the request names a program: the name a user types, so
// that no command line depends on where the build tree lies (the whole line is at most 255 bytes).
std::string ProgramWord(Target target);

struct RunResult {
  int status = -1; // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

struct RunRequest {
  Target target = Target::kLinux;
  std::vector<std::string> args; // after the program path
  std::string workDir;           // the tool's current directory and the only place it may change
  Stdout stdoutMode = Stdout::kCapture;
  // With Stdout::kTerminal: standard error is that terminal too, so its bytes arrive in out.
  bool stderrToTerminal = false;
  // Word 0, the path as typed: the built executable runs under it, or where it holds a '/' the
  // file it names runs, as a shell would run it.
  std::string program;
  // Off only where the tool refuses the line before any search, or to test the confinement itself.
  bool checkMask = true;
  // Runs once when the first listing bytes arrive, before any is read. The capture pipe holds one
  // page, so a listing longer than that keeps the tool in its listing phase, short of any rename,
  // until the hook has returned: races with the rename phase become deterministic.
  std::function<void()> onFirstOutput;
  // Runs in the child once its standard streams are set up, just before it is confined and the
  // tool starts: for a resource limit, a descriptor flag, a further restriction, or with
  // programInChild a seam of the Linux layer (linux_seam.h).
  std::function<void()> beforeExec;
  // Linux: the program's own code (RunProgram) runs in a forked child of the test binary instead
  // of the built executable, with the same command line and the same confinement, so that
  // beforeExec can replace the system calls behind the platform calls.
  bool programInChild = false;
  // The locale Wine runs in, which sets the ANSI code page: C.UTF-8 gives 1252, ja_JP.UTF-8 932.
  std::string wineLocale = "C.UTF-8";
  // Windows: the build without the manifest, which runs in that ANSI code page and not in UTF-8.
  bool legacyExe = false;
  // Windows: another build of the program to run instead, one with a test double in it.
  std::string windowsExe;
  // Variables set for the tool (under Wine, by the launcher in the Windows process; an empty value
  // removes the variable there). Where there are none, XDG_STATE_HOME and HOME, or LOCALAPPDATA,
  // name a directory of the run's own that it may change, so that the record of the last run never
  // goes into the home of whoever runs the tests.
  std::vector<std::pair<std::string, std::string>> environment;
};

// A second Windows process, confined like a run to workDir, tries MoveFileA(from, to): 0 when it
// moved, else the system's error code (255 for one above that).
int WineMoveFile(const std::string &workDir, const std::string &from, const std::string &to);

// A second Windows process, confined like a run to workDir (where it keeps its handshake's two
// files: a directory of its own), that holds file open without delete sharing from its start
// until Release: a file that the tool's rename is refused for a while.
class WineHolder {
public:
  WineHolder(const std::string &workDir, const std::string &file);
  ~WineHolder();
  // Whether it holds the file; false when it could not open it.
  bool Held() const { return held_; }
  // Lets go of the file; may be called from another thread than the one that started it.
  void Release();
  // Releases and waits for it: 0 when it held the file and let go.
  int Finish();

private:
  std::string workDir_, heldMarker_, releaseMarker_;
  int pid_ = -1;
  int out_ = -1, err_ = -1;
  bool held_ = false;
  int status_ = -1;
};

// Whether the system has a locale, for tests that need Wine in that locale.
bool LocaleInstalled(const std::string &name);

// The path by which a Windows run names a Linux path (Wine's drive Z:).
std::string WindowsPath(const std::string &path);

// Runs the tool with changes confined to request.workDir (Landlock, where the kernel has it).
// Fails the current test instead of running when the mask, read by the tool's own word rule,
// could reach outside request.workDir.
RunResult RunTool(const RunRequest &request);

// The process of the run now in progress (for a hook such as onFirstOutput), or -1.
int RunningToolProcess();
// Waits until process pid is blocked writing, or waiting to write (a write on a full pipe, or the
// poll for a non-blocking one): true then, false when it ended first. A handshake, where a delay
// would let a slow machine pass the test without ever meeting the full pipe.
bool WaitUntilBlockedWriting(int pid);

// What a preview (/L) writes on standard error where the real run wrote err.
std::string PredictedByPreview(std::string err);
// A run's standard output without its summary line: the listing lines alone.
std::string ListingOf(const std::string &out);
// The preview lists what the real run lists, says how many lines that is, and predicts the real
// run's standard error and exit status; where the line was refused, it is refused alike.
void ExpectPreviewPredicts(const RunResult &preview, const RunResult &real);
// The preview of request (/L added last), then the real run: the preview changes nothing in
// request.workDir, and ExpectPreviewPredicts holds. Returns the real run.
RunResult PreviewThenRun(const RunRequest &request);
