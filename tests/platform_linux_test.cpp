// The Linux layer under the kernel32 names: command line, search and messages.
#include "platform/linux_command_line.h"
#include "platform/linux_found_names.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
#include "platform/seen_names.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Joined(std::vector<const char *> argv) {
  char line[512];
  size_t length = platform::JoinCommandLine(static_cast<int>(argv.size()), argv.data(), line,
                                            sizeof line);
  EXPECT_EQ(length, std::string(line).size());
  return line;
}

TEST(LinuxCommandLine, QuotesOnlyWhatTheWordRuleWouldSplit) {
  EXPECT_EQ(Joined({"cropname", "*.txt", "/F:2"}), "cropname *.txt /F:2");
  EXPECT_EQ(Joined({"cropname", "*.txt", "/C:part "}), "cropname *.txt \"/C:part \"");
  EXPECT_EQ(Joined({"cropname", "\"/C:ab\"cd"}), "cropname \"/C:ab\"cd");
  EXPECT_EQ(Joined({"cropname", "a \"b"}), "cropname a \"b");
  EXPECT_EQ(Joined({"my tools/cropname", "", "x"}), "\"my tools/cropname\" \"\" x");
  EXPECT_EQ(Joined({"cropname", "a\tb"}), "cropname a\tb");
}

// The word rule has no escape for a double quote: in the program path each one goes in as another
// byte, so that the path stays word 0 at its own length and the mask stays word 1.
TEST(LinuxCommandLine, ProgramPathIsOneWordWhateverItHolds) {
  EXPECT_EQ(Joined({"/tmp/q\"x\"/cropname", "*", "/F:1"}), "/tmp/q'x'/cropname * /F:1");
  EXPECT_EQ(Joined({"/my \"t\" dir/cropname", "*"}), "\"/my 't' dir/cropname\" *");
  EXPECT_EQ(Joined({"\"", "\"/C:a \""}), "' \"/C:a \"");
  EXPECT_EQ(Joined({"", "x"}), "\"\" x");
}

TEST(LinuxCommandLine, ReportsFullLengthWhenCut) {
  std::vector<const char *> argv = {"cropname", "abcdef"};
  char line[6];
  EXPECT_EQ(platform::JoinCommandLine(2, argv.data(), line, sizeof line), 15u);
  EXPECT_STREQ(line, "cropn");
}

// What a search that has begun into record yields, to its end; then it is closed.
std::vector<std::string> Yielded(platform::HANDLE search, platform::WIN32_FIND_DATAA &record) {
  std::vector<std::string> names;
  if (search == platform::InvalidHandleValue())
    return names;
  do
    names.push_back(record.cFileName);
  while (platform::FindNextFileA(search, &record));
  platform::FindClose(search);
  return names;
}

std::vector<std::string> Found(const std::string &mask) {
  platform::WIN32_FIND_DATAA record;
  return Yielded(platform::FindFirstFileA(mask.c_str(), &record), record);
}

using Names = std::vector<std::string>;

TEST(LinuxSearch, MatchesWildcardsInByteOrder) {
  TempDir dir;
  for (const char *name : {"b.txt", "a.txt", "B.TXT", ".hidden.txt", "ab1.txt", "readme",
                           "\xE9t\xE9.txt", "x.txt.bak"})
    WriteFileBytes(dir / name, name);
  MakeDirectory(dir / "sub.txt");
  symlink("nowhere", (dir / "link.txt").c_str());
  std::string d = dir.path() + "/";
  struct Case {
    std::string pattern;
    Names expected;
  } cases[] = {
      // A dot name only for a mask that starts with a literal dot; "." and ".." never.
      {"*.txt", {"a.txt", "ab1.txt", "b.txt", "link.txt", "sub.txt", "\xE9t\xE9.txt"}},
      {".*", {".hidden.txt"}},
      {"?hidden.txt", {}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"*.TXT", {"B.TXT"}},
      {"a*", {"a.txt", "ab1.txt"}},
      {"readme", {"readme"}},
      {"*e*e*", {"readme"}},
      {"*.*", {"B.TXT", "a.txt", "ab1.txt", "b.txt", "link.txt", "sub.txt", "x.txt.bak",
               "\xE9t\xE9.txt"}},
      {"*.", {}},
      {".", {}},
      {"..", {}},
      {"nothing*", {}},
      {"sub.txt", {"sub.txt"}},
      {"sub.txt/", {}},
      {"", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Found(d + c.pattern), c.expected) << c.pattern;
}

// Names are UTF-8: '?' is one character, and a literal matches whole characters only.
TEST(LinuxSearch, WildcardsMatchWholeCharacters) {
  TempDir dir;
  const char *names[] = {"ax", "abx", "\xC3\xA9x", "\xE6\x97\xA5x", "\xF0\x9F\x98\x80x",
                         "\xE6\x97x", "\xA9x", "\xFFx", "x\xC3\xA9", "x\xA9"};
  for (const char *name : names)
    WriteFileBytes(dir / name, name);
  std::string d = dir.path() + "/";
  struct Case {
    std::string pattern;
    Names expected;
  } cases[] = {
      {"?x", {"ax", "\xA9x", "\xC3\xA9x", "\xE6\x97x", "\xE6\x97\xA5x", "\xF0\x9F\x98\x80x",
              "\xFFx"}},
      {"??x", {"abx"}},
      {"x?", {"x\xA9", "x\xC3\xA9"}},
      {"*\xA9", {"x\xA9"}},                // not the last byte of the e with acute
      {"*\xA9*", {"x\xA9", "\xA9x"}},
      {"\xE6*", {}},                        // a lone lead byte is no part of either name
      {"\xE6\x97*", {"\xE6\x97x"}},      // the truncated sequence, whole
      {"*\x97\xA5x", {}},
      {"\xE6\x97\xA5?", {"\xE6\x97\xA5x"}},
      {"*\x98\x80*", {}},
      {"\xF0\x9F\x98\x80*", {"\xF0\x9F\x98\x80x"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Found(d + c.pattern), c.expected) << ::testing::PrintToString(c.pattern);
}

TEST(LinuxSearch, RelativeMaskSearchesTheCurrentDirectory) {
  TempDir dir;
  WriteFileBytes(dir / "one", "");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Names found = Found("o*");
  Names missing = Found("no-such-dir/*");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(found, Names{"one"});
  EXPECT_EQ(missing, Names{});
}

TEST(LinuxSearch, StarsDoNotBacktrackExponentially) {
  TempDir dir;
  WriteFileBytes(dir / std::string(200, 'a'), "");
  EXPECT_EQ(Found(dir / (std::string(40, '*') + std::string(30, 'a') + "b")), Names{});
  EXPECT_EQ(Found(dir / "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a"), Names{std::string(200, 'a')});

  std::string sun; // 85 characters of three bytes
  for (int i = 0; i < 85; ++i)
    sun += "\xE6\x97\xA5";
  WriteFileBytes(dir / sun, "");
  EXPECT_EQ(Found(dir / (std::string(40, '*') + sun.substr(0, 90) + "b")), Names{});
}

Names FoundUnder(uint32_t bound, const Names &arriving, uint32_t &notKept) {
  platform::SearchRequest request = {bound, nullptr};
  platform::NamesNotKept left = {};
  platform::FoundNames list;
  platform::StartFoundNames(list, request, left);
  for (const std::string &name : arriving)
    EXPECT_TRUE(platform::AddFoundName(list, name.c_str(), name.size()));
  EXPECT_TRUE(platform::SortFoundNames(list));
  Names kept;
  while (const char *name = platform::NextFoundName(list))
    kept.push_back(name);
  platform::FreeFoundNames(list);
  notKept = left.count;
  return kept;
}

// Long names in descending order, as tmpfs lists names made in ascending order: every name
// pushes out the greatest kept one, and the text they leave is given back as it piles up.
TEST(FoundNames, ABoundKeepsTheFirstNamesInByteOrderWhateverOrderTheyArrive) {
  Names ascending = {" c", "!a", "!b"};
  for (int i = 0; i < 400; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    ascending.push_back(number + std::string(200, 'x'));
  }
  Names descending(ascending.rbegin(), ascending.rend());
  Names shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(25));
  // The program never plans "." and "..": they must not take a place that a name it plans would.
  for (const Names &arriving : {ascending, descending, shuffled}) {
    Names names = arriving;
    names.insert(names.begin() + 100, "..");
    names.push_back(".");
    uint32_t notKept = 0;
    EXPECT_EQ(FoundUnder(3, names, notKept), (Names{" c", "!a", "!b", ".", ".."}));
    EXPECT_EQ(notKept, 400u);
    EXPECT_EQ(FoundUnder(5, names, notKept),
              (Names{" c", "!a", "!b", ".", "..", ascending[3], ascending[4]}));
    EXPECT_EQ(notKept, 398u);
    Names all = FoundUnder(0, names, notKept);
    EXPECT_EQ(all.size(), 405u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(notKept, 0u);
  }
}

// A record's length gives its name's length but for the last few bytes: every remainder.
TEST(LinuxSearch, NamesOfEveryLengthComeBackWhole) {
  TempDir dir;
  Names names;
  for (size_t length = 1; length <= 40; ++length)
    names.push_back(std::string(length, 'n'));
  names.push_back(std::string(255, 'n'));
  for (const std::string &name : names)
    WriteFileBytes(dir / name, "");
  EXPECT_EQ(Found(dir / "n*"), names);
}

Names FoundListed(const std::string &mask, const platform::SearchRequest &request,
                  platform::SearchListing &listing) {
  platform::WIN32_FIND_DATAA record;
  return Yielded(platform::FindFirstListed(mask.c_str(), request, listing, &record), record);
}

TEST(LinuxSearch, ABoundedSearchYieldsTheFirstNamesAndCountsTheRest) {
  TempDir dir;
  for (const char *name : {"n3", "n1", "n44", "n2", "other"})
    WriteFileBytes(dir / name, "");
  platform::SearchListing listing = {};
  EXPECT_EQ(FoundListed(dir / "n*", {2, nullptr}, listing), (Names{"n1", "n2"}));
  EXPECT_EQ(listing.notKept.count, 2u);
  EXPECT_EQ(std::string(listing.notKept.prefix, listing.notKept.prefixLength), "n");
  EXPECT_EQ(listing.notKept.shortest, 2u);
  // A second search into the same listing tells only what it found itself.
  EXPECT_EQ(FoundListed(dir / "z*", {2, nullptr}, listing), Names{});
  EXPECT_EQ(listing.notKept.count, 0u);
  EXPECT_EQ(listing.notKept.prefixLength, 0u);
  platform::ReleaseListing(listing);
}

// The listing knows every entry the search read, matched or not; a listing that no search filled,
// or whose search could not read the directory, knows none and so may have seen every name, and
// the undo and the plan check then look each one up.
TEST(LinuxSearch, ListingSaysWhatTheSearchReadAndNoSearchKnowsNoName) {
  TempDir dir;
  WriteFileBytes(dir / "kept.txt", "");
  WriteFileBytes(dir / "Other", "");
  platform::SearchListing listing = {};
  EXPECT_TRUE(platform::SearchMayHaveSeen(listing, "absent", 6));
  EXPECT_EQ(FoundListed(dir / "*.txt", {0, nullptr}, listing), Names{"kept.txt"});
  EXPECT_TRUE(platform::SearchMayHaveSeen(listing, "other", 5)) << "ASCII case is folded";
  EXPECT_TRUE(platform::SearchMayHaveSeen(listing, "..", 2));
  int unseen = 0;
  for (int i = 0; i < 100; ++i) {
    std::string name = "absent" + std::to_string(i);
    unseen += platform::SearchMayHaveSeen(listing, name.data(), name.size()) ? 0 : 1;
  }
  EXPECT_GT(unseen, 90);
  EXPECT_EQ(FoundListed(dir / "missing/*", {0, nullptr}, listing), Names{});
  for (int i = 0; i < 100; ++i) {
    std::string name = "absent" + std::to_string(i);
    EXPECT_TRUE(platform::SearchMayHaveSeen(listing, name.data(), name.size())) << name;
  }
  platform::ReleaseListing(listing);
}

// Standard error shares a non-blocking standard output's description when the shell joins them;
// a full pipe must delay the message, not drop it.
TEST(LinuxErrors, MessageToAFullNonBlockingPipeWaitsForTheReader) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::string filler(4096, 'f');
  size_t queued = 0;
  for (ssize_t n; (n = write(p[1], filler.data(), filler.size())) > 0;)
    queued += static_cast<size_t>(n);
  ASSERT_EQ(errno, EAGAIN);
  pid_t child = fork();
  if (child == 0) {
    dup2(p[1], STDERR_FILENO);
    platform::WriteErrorLine("cropname: late", 14);
    _exit(0);
  }
  close(p[1]);
  EXPECT_TRUE(WaitUntilBlockedWriting(child)) << "the message never waited for the full pipe";
  std::string all = ReadToEnd(p[0]);
  close(p[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(all.size(), queued + 15);
  EXPECT_EQ(all.substr(queued), "cropname: late\n");
}

TEST(LinuxErrors, ReasonAndDirectoryPart) {
  char text[64];
  platform::ErrorText(EEXIST, text, sizeof text);
  EXPECT_STREQ(text, "File exists");
  platform::ErrorText(ENOSPC, text, 6);
  EXPECT_STREQ(text, "No sp");
  EXPECT_EQ(platform::DirectoryPartLength("sub/a*", 6), 4u);
  EXPECT_EQ(platform::DirectoryPartLength("/x*", 3), 1u);
  EXPECT_EQ(platform::DirectoryPartLength("a/b/", 4), 4u);
  EXPECT_EQ(platform::DirectoryPartLength("*.txt", 5), 0u);
}

// The record of a search's names never forgets one, in any case of its ASCII letters, and tells
// nearly every other name apart, short and long alike.
TEST(SeenNames, EveryNameNotedIsSeenAndFewOthersAre) {
  for (platform::SeenFolding folding :
       {platform::SeenFolding::kAsciiLetters, platform::SeenFolding::kAllLetters}) {
    platform::SeenNames seen = {};
    platform::StartSeenNames(seen, folding);
    std::vector<std::string> noted;
    for (int i = 0; i < 5000; ++i)
      noted.push_back((i % 2 ? "IMG_" : "a") + std::to_string(i) + (i % 3 ? ".jpg" : ""));
    for (const std::string &name : noted)
      platform::NoteSeenName(seen, name.data(), name.size());
    platform::SealSeenNames(seen);
    auto mayHaveSeen = [&seen](const std::string &name) {
      return platform::MayHaveSeen(seen, platform::SeenNameHash(seen, name.data(), name.size()));
    };
    int others = 0;
    for (std::string name : noted) {
      EXPECT_TRUE(mayHaveSeen(name)) << name;
      for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(mayHaveSeen(name)) << name;
      name += "x";
      others += mayHaveSeen(name) ? 1 : 0;
    }
    EXPECT_LT(others, 250) << "a name not noted is taken for one noted too often";
    platform::ReleaseSeenNames(seen);
  }
}

} // namespace
