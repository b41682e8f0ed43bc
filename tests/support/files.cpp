#include "files.h"

#include "confinement.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  chmod(path, 0700);
  return remove(path);
}

} // namespace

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

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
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

void RemoveFilesIn(const std::string &path) {
  for (const std::string &name : ListDirectory(path))
    ASSERT_EQ(unlink((path + "/" + name).c_str()), 0) << path << "/" << name;
}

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

namespace {

void Walk(const std::string &path, const std::string &prefix, Contents &tree) {
  for (const std::string &name : ListDirectory(path)) {
    std::string full = path + "/" + name;
    struct stat info;
    if (lstat(full.c_str(), &info) != 0) {
      tree[prefix + name] = "gone";
    } else if (S_ISDIR(info.st_mode)) {
      tree[prefix + name] = "dir";
      Walk(full, prefix + name + "/", tree);
    } else if (S_ISLNK(info.st_mode)) {
      char target[512];
      ssize_t n = readlink(full.c_str(), target, sizeof target);
      tree[prefix + name] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      tree[prefix + name] = "file:" + ReadFileBytes(full);
    }
  }
}

} // namespace

Contents Tree(const std::string &path) {
  Contents tree;
  Walk(path, "", tree);
  return tree;
}

bool SetFileFlag(const std::string &path, char flag) {
  std::string command = std::string("chattr +") + flag + " '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

void ClearFileFlags(const std::string &path) {
  std::string command = "chattr -i -a '" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    ADD_FAILURE() << "cannot clear the file flags of " << path;
}
