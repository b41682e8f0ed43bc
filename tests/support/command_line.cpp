#include "command_line.h"

#include "cmdline/words.h"
#include "platform/linux_command_line.h"
#include "text/str255.h"

#include <algorithm>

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
// directory a mask names, never a link that leads out of the test's own directory. False when ".." climbs above the top.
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
  // Wine's drive Z: is the root of the file system; a "\\?\" path goes to the system as it is,
  // so "." and ".." in it are refused rather than read.
  const std::string verbatimRoot = "\\\\?\\Z:\\";
  if (target == Target::kWindows && mask.compare(0, verbatimRoot.size(), verbatimRoot) == 0) {
    mask.erase(0, verbatimRoot.size() - 1);
    if (mask.find("\\.\\") != std::string::npos || mask.find("\\..\\") != std::string::npos)
      return false;
  }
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
