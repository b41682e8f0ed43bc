// Temporary directories on the real file system, and runs of the built executable inside them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The Linux executable, or the Windows one under Wine; both get the same raw command line.
enum class Target { kLinux, kWindows };

// A fresh directory, removed with all it holds: under the system's temporary directory, or for a
// Windows run under the one root that Wine and its server are confined to.
class TempDir {
public:
  explicit TempDir(Target target = Target::kLinux);
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
// All that fd gives until its end, or until it fails (a terminal whose other side is closed gives
// EIO); fd stays open.
std::string ReadToEnd(int fd);
void MakeDirectory(const std::string &path);
// Names in the directory, "." and ".." left out, sorted.
std::vector<std::string> ListDirectory(const std::string &path);

// The raw command line that the Linux layer builds from argv.
std::string RawCommandLine(const std::vector<std::string> &argv);
// Whether the directory of the mask that the tool will search for argv (word 1, quotes dropped,
// a relative one read from root, separators as target reads them) lies at or beneath root.
bool MaskConfined(const std::vector<std::string> &argv, const std::string &root,
                  Target target = Target::kLinux);

// kClosedEarly: captured until the first bytes arrive, then the reading end is closed.
// kTerminal: a pseudo-terminal in raw mode, captured from its master side as the bytes were
// written (under Wine, a console).
enum class Stdout { kCapture, kDevFull, kClosedPipe, kClosed, kClosedEarly, kTerminal };

// Empty when target was built here, else why not: a reason to skip its tests.
std::string TargetMissing(Target target);
// Empty when a built target can run, else what failed: a reason to fail its tests.
std::string TargetBroken(Target target);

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
  std::string program;           // path as typed, word 0; the built executable by default
  // Off only where the tool refuses the line before any search, or to test the confinement itself.
  bool checkMask = true;
  // Runs once when the first listing bytes arrive, before any is read. The capture pipe holds one
  // page, so a listing longer than that keeps the tool in its listing phase, short of any rename,
  // until the hook has returned: races with the rename phase become deterministic.
  std::function<void()> onFirstOutput;
  // Runs in the child once its standard streams are set up, just before it is confined and the
  // tool starts: for a resource limit, a descriptor flag or a further restriction.
  std::function<void()> beforeExec;
  // The locale Wine runs in, which sets the ANSI code page: C.UTF-8 gives 1252, ja_JP.UTF-8 932.
  std::string wineLocale = "C.UTF-8";
  // Windows: the build without the manifest, which runs in that ANSI code page and not in UTF-8.
  bool legacyExe = false;
};

// A second Windows process, confined like a run to workDir, tries MoveFileA(from, to): 0 when it
// moved, else the system's error code (255 for one above that).
int WineMoveFile(const std::string &workDir, const std::string &from, const std::string &to);

// A pseudo-terminal in raw mode, so that what is written to it arrives unchanged, and wide
// enough that no listing line wraps.
class PseudoTerminal {
public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;
  // The terminal's own end, which a process opens as its standard output.
  const std::string &path() const { return path_; }
  // A new descriptor of the reading side, for reading while a process writes; it reads as ended
  // (EIO) once no process holds the terminal's own end and ReadAll has let go of it.
  int DuplicateReader() const;
  // All that was written, once every process has closed the terminal's own end.
  std::string ReadAll();

private:
  int master_;
  int slave_; // held until ReadAll, so that the terminal keeps its mode
  std::string path_;
};

// Whether this kernel can confine a run's changes (Landlock).
bool ConfinementAvailable();
// In a child process about to run the tool: keeps every change it makes beneath roots, so that a
// test fault, or a tool fault, cannot rename anything of the machine. False where the kernel has
// no Landlock; ends the child with status 125 where it has but the rules cannot be set.
bool ConfineChangesTo(const std::vector<std::string> &roots);

// Confines every later change of the calling process, a child forked by a test, to root as
// RunTool confines the tool; false where the kernel has no Landlock.
bool ConfineChangesBeneath(const std::string &root);

// Whether the system has a locale, for tests that need Wine in that locale.
bool LocaleInstalled(const std::string &name);

// Runs the tool with changes confined to request.workDir (Landlock, where the kernel has it).
// Fails the current test instead of running when the mask, read by the tool's own word rule,
// could reach outside request.workDir.
RunResult RunTool(const RunRequest &request);

// What a preview (/L) writes on standard error where the real run wrote err.
std::string PredictedByPreview(std::string err);
