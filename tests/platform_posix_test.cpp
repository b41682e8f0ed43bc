// The Linux layer under the kernel32 names: command line, search and no-replace renames.
#include "platform/platform.h"
#include "platform/posix_command_line.h"
#include "platform/posix_seam.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

TEST(PosixCommandLine, QuotesOnlyWhatTheWordRuleWouldSplit) {
  EXPECT_EQ(Joined({"cropname", "*.txt", "/F:2"}), "cropname *.txt /F:2");
  EXPECT_EQ(Joined({"cropname", "*.txt", "/C:part "}), "cropname *.txt \"/C:part \"");
  EXPECT_EQ(Joined({"cropname", "\"/C:ab\"cd"}), "cropname \"/C:ab\"cd");
  EXPECT_EQ(Joined({"cropname", "a \"b"}), "cropname a \"b");
  EXPECT_EQ(Joined({"my tools/cropname", "", "x"}), "\"my tools/cropname\" \"\" x");
  EXPECT_EQ(Joined({"cropname", "a\tb"}), "cropname a\tb");
}

TEST(PosixCommandLine, ReportsFullLengthWhenCut) {
  std::vector<const char *> argv = {"cropname", "abcdef"};
  char line[6];
  EXPECT_EQ(platform::JoinCommandLine(2, argv.data(), line, sizeof line), 15u);
  EXPECT_STREQ(line, "cropn");
}

std::vector<std::string> Found(const std::string &mask) {
  std::vector<std::string> names;
  platform::WIN32_FIND_DATAA record;
  platform::HANDLE search = platform::FindFirstFileA(mask.c_str(), &record);
  if (search == platform::InvalidHandleValue())
    return names;
  do
    names.push_back(record.cFileName);
  while (platform::FindNextFileA(search, &record));
  platform::FindClose(search);
  return names;
}

using Names = std::vector<std::string>;

TEST(PosixSearch, MatchesWildcardsInByteOrder) {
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
      {"*.txt", {".hidden.txt", "a.txt", "ab1.txt", "b.txt", "link.txt", "sub.txt",
                 "\xE9t\xE9.txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"*.TXT", {"B.TXT"}},
      {"a*", {"a.txt", "ab1.txt"}},
      {"readme", {"readme"}},
      {"*e*e*", {"readme"}},
      {"*.*", {".", "..", ".hidden.txt", "B.TXT", "a.txt", "ab1.txt", "b.txt", "link.txt",
               "readme", "sub.txt", "x.txt.bak", "\xE9t\xE9.txt"}},
      {"*.", {".", ".."}},
      {"nothing*", {}},
      {"sub.txt", {"sub.txt"}},
      {"sub.txt/", {}},
      {"", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Found(d + c.pattern), c.expected) << c.pattern;
}

// Names are UTF-8: '?' is one character, and a literal matches whole characters only.
TEST(PosixSearch, WildcardsMatchWholeCharacters) {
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

TEST(PosixSearch, RelativeMaskSearchesTheCurrentDirectory) {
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

TEST(PosixSearch, StarsDoNotBacktrackExponentially) {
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

class PosixMove : public ::testing::Test {
protected:
  void TearDown() override { platform::RenameCalls() = platform::RealRenameCalls(); }

  bool Move(const std::string &from, const std::string &to) {
    return platform::MoveFileA((dir / from).c_str(), (dir / to).c_str()) != 0;
  }

  static int RefuseFlag(int, const char *, int, const char *, unsigned) {
    errno = EINVAL;
    return -1;
  }
  static int FailUnlink(const char *path) {
    // Only the old name fails; undoing the new link must still work.
    if (std::string(path).find("/old") != std::string::npos) {
      errno = EPERM;
      return -1;
    }
    return unlink(path);
  }

  TempDir dir;
};

TEST_F(PosixMove, RenamesAndNeverReplaces) {
  WriteFileBytes(dir / "a", "A");
  WriteFileBytes(dir / "b", "B");
  EXPECT_TRUE(Move("a", "c"));
  EXPECT_FALSE(Move("c", "b"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EEXIST));
  EXPECT_FALSE(Move("missing", "d"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(ENOENT));
  EXPECT_FALSE(Move("c", ""));
  EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
  EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"b", "c"}));
}

TEST_F(PosixMove, FallbackLinksFilesAndKeepsTargets) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  WriteFileBytes(dir / "a", "A");
  WriteFileBytes(dir / "b", "B");
  symlink("a", (dir / "link").c_str());
  EXPECT_TRUE(Move("a", "c"));
  EXPECT_FALSE(Move("c", "b"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EEXIST));
  EXPECT_TRUE(Move("link", "link2"));
  struct stat info;
  ASSERT_EQ(lstat((dir / "link2").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself moves, not its target";
  EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
  EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
  EXPECT_EQ(ListDirectory(dir.path()), (Names{"b", "c", "link2"}));
}

TEST_F(PosixMove, FallbackLeavesDirectoriesWhereTheyAre) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  MakeDirectory(dir / "d");
  EXPECT_FALSE(Move("d", "e"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EINVAL));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"d"});
}

TEST_F(PosixMove, FallbackUndoesTheLinkWhenUnlinkFails) {
  platform::RenameCalls().renameat2 = RefuseFlag;
  platform::RenameCalls().unlink = FailUnlink;
  WriteFileBytes(dir / "old", "O");
  EXPECT_FALSE(Move("old", "new"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EPERM));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"old"});
  EXPECT_EQ(ReadFileBytes(dir / "old"), "O");
}

TEST(PosixErrors, ReasonAndDirectoryPart) {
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

} // namespace
