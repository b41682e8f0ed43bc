// README's commands, run as a reader would run them: what each prints is what README shows.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// README's first command, the one a new user runs first: the listing README shows must be what
// the tool prints for that invocation on a fresh copy of the sample folder.
namespace readme {

using Lines = std::vector<std::string>;

const std::string kSampleInBuild = "build/release/sample";

// README's fenced blocks, in order, each as its lines.
std::vector<Lines> FencedBlocks(const std::string &text) {
  std::vector<Lines> blocks;
  bool inside = false;
  for (const std::string &line : SplitLines(text)) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside;
      if (inside)
        blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// Splits a command as the shell would, for the forms a README command may use: blanks, and
// single quotes. Anything the shell would expand or treat specially fails the test instead.
Lines ShellWords(const std::string &command) {
  Lines words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : command) {
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == ' ') {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    } else if (std::string("\"\\$`*?[;|&<>()~").find(c) != std::string::npos) {
      ADD_FAILURE() << "README's command holds a byte the shell would treat specially: " << c;
    } else {
      word += c;
      inWord = true;
    }
  }
  EXPECT_FALSE(quoted) << "README's command leaves a quote open";
  if (inWord)
    words.push_back(word);
  return words;
}

} // namespace readme

TEST(Readme, FirstCommandPrintsTheSampleListingItShows) {
  std::string source = CROPNAME_SOURCE_DIR;
  std::vector<readme::Lines> blocks = readme::FencedBlocks(ReadFileBytes(source + "/README.md"));
  ASSERT_GE(blocks.size(), 2u) << "README begins with its commands, then the first one's output";
  ASSERT_FALSE(blocks[0].empty());
  const std::string &first = blocks[0][0];
  size_t run = first.rfind("&& ");
  ASSERT_NE(run, std::string::npos) << "the first command builds, then runs: " << first;
  readme::Lines words = readme::ShellWords(first.substr(run + 3));
  ASSERT_GE(words.size(), 2u) << first;
  EXPECT_EQ(words[0], "./build/release/cropname");
  ASSERT_TRUE(StartsWith(words[1], readme::kSampleInBuild + "/"));

  TempDir dir;
  Contents expected;
  for (const std::string &name : ListDirectory(source + "/sample")) {
    expected[name] = ReadFileBytes(source + "/sample/" + name);
    WriteFileBytes(dir / name, expected[name]);
  }
  RunRequest request;
  request.args.assign(words.begin() + 1, words.end());
  request.args[0] = dir.path() + request.args[0].substr(readme::kSampleInBuild.size());
  request.workDir = dir.path();
  RunResult r = RunTool(request);

  std::string shown;
  for (const std::string &line : blocks[1]) {
    shown += line + "\n";
    if (line.find(" => ") == std::string::npos)
      continue;
    std::string oldName = Listed(line).from;
    ASSERT_EQ(expected.count(oldName), 1u) << "not in the sample: " << oldName;
    RenameListed(expected, line);
  }
  EXPECT_EQ(r.out, shown);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(HeldIn(dir.path()), expected) << "each listed file carries its new name and its own content";
}

// README's examples that follow an `ls` of the files they act on: each, run on those files, prints
// what README shows, its messages included, so that a message changed since cannot stay there.
TEST(Readme, ExamplesAfterAListingPrintWhatTheyShow) {
  std::string source = CROPNAME_SOURCE_DIR;
  const std::string prompt = "$ ";
  int checked = 0;
  for (const readme::Lines &block : readme::FencedBlocks(ReadFileBytes(source + "/README.md"))) {
    Names listed;
    for (size_t at = 0; at < block.size(); ++at) {
      const std::string &line = block[at];
      if (line == "$ ls" || line == "$ ls -A") {
        listed.clear();
        if (at + 1 < block.size())
          for (const std::string &name : readme::ShellWords(block[at + 1]))
            listed.push_back(name);
        continue;
      }
      if (line.rfind(prompt + "cropname ", 0) != 0)
        continue;
      std::string command = line.substr(prompt.size(), line.find("  #") - prompt.size());
      std::string out, err;
      bool onListedFiles = !listed.empty();
      for (size_t next = at + 1; next < block.size() && !block[next].empty() &&
                                 block[next].rfind(prompt, 0) != 0;
           ++next) {
        const std::string &shown = block[next];
        (shown.rfind("cropname: ", 0) == 0 ? err : out) += shown + "\n";
        size_t arrow = shown.find(" => ");
        if (arrow != std::string::npos &&
            std::find(listed.begin(), listed.end(), shown.substr(0, arrow)) == listed.end())
          onListedFiles = false;
      }
      // An example whose files README does not list ("photos/") is not replayed.
      if (!onListedFiles)
        continue;
      SCOPED_TRACE(command);
      TempDir dir;
      for (const std::string &name : listed)
        WriteFileBytes(dir / name, "");
      readme::Lines words = readme::ShellWords(command);
      RunRequest request;
      request.args.assign(words.begin() + 1, words.end());
      request.workDir = dir.path();
      RunResult r = RunTool(request);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, err);
      ++checked;
    }
  }
  EXPECT_GE(checked, 3) << "README's examples after an `ls` were not found";
}

} // namespace
