// Temporary directories on the real file system, and the files in them.
#pragma once

#include "target.h"

#include <map>
#include <string>
#include <vector>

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
// The lines of text, each without its line end: LF, or CR LF as a Windows document or program
// ends them; a last line without one is a line too.
std::vector<std::string> SplitLines(const std::string &text);
// All that fd gives until its end, or until it fails (a terminal whose other side is closed gives
// EIO); fd stays open.
std::string ReadToEnd(int fd);
void MakeDirectory(const std::string &path);
// Names in the directory, "." and ".." left out, sorted.
std::vector<std::string> ListDirectory(const std::string &path);
// Removes the files that path holds, for a table's next case in the same directory.
void RemoveFilesIn(const std::string &path);

// name -> what is there: a file's content, "dir" for a directory.
using Contents = std::map<std::string, std::string>;
// Every entry of the directory, not below it, so that a test can tell where each file went.
Contents HeldIn(const std::string &path);
// Every entry beneath path by its path there: its kind, and a file's content or a link's target
// ("file:...", "dir", "link:...").
Contents Tree(const std::string &path);

// Sets a file flag of chattr's ('i' immutable, 'a' append-only) on path; false where the file
// system refuses it, or the user may not set it. ClearFileFlags takes both away again.
bool SetFileFlag(const std::string &path, char flag);
void ClearFileFlags(const std::string &path);

// A file flag set on path while it lives, where it could be set: root ignores permissions, but not
// the immutable flag, which no plan check foresees.
class FileFlag {
public:
  FileFlag(const std::string &path, char flag) : path_(path), set_(SetFileFlag(path, flag)) {}
  ~FileFlag() {
    if (set_)
      ClearFileFlags(path_);
  }
  FileFlag(const FileFlag &) = delete;
  FileFlag &operator=(const FileFlag &) = delete;
  bool set() const { return set_; }

private:
  std::string path_;
  bool set_;
};
