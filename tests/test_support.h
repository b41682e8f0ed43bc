// Temporary directories on the real file system, and runs of the built executable inside them.
#pragma once

#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
void MakeDirectory(const std::string &path);
// Names in the directory, "." and ".." left out, sorted.
std::vector<std::string> ListDirectory(const std::string &path);

enum class Stdout { kCapture, kDevFull, kClosedPipe, kClosed };

struct RunResult {
  int status = -1; // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

struct RunSpec {
  std::vector<std::string> args; // after the program path
  std::string workDir;           // the tool's current directory and the only place it may change
  Stdout stdoutMode = Stdout::kCapture;
  std::string program;           // path as typed, word 0; the built executable by default
  bool refusalExpected = false;  // the tool must refuse the line, so its mask need not be confined
};

// Runs the tool with changes confined to spec.workDir (Landlock, where the kernel has it).
// Fails the current test instead of running when the mask, read by the tool's own word rule,
// could reach outside spec.workDir.
RunResult RunTool(const RunSpec &spec);
