// The Linux layer under the kernel32 names: command line, search and no-replace renames.
#include "platform/platform.h"
#include "platform/posix_command_line.h"
#include "platform/posix_seam.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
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

// The word rule has no escape for a double quote: in the program path each one goes in as another
// byte, so that the path stays word 0 at its own length and the mask stays word 1.
TEST(PosixCommandLine, ProgramPathIsOneWordWhateverItHolds) {
  EXPECT_EQ(Joined({"/tmp/q\"x\"/cropname", "*", "/F:1"}), "/tmp/q'x'/cropname * /F:1");
  EXPECT_EQ(Joined({"/my \"t\" dir/cropname", "*"}), "\"/my 't' dir/cropname\" *");
  EXPECT_EQ(Joined({"\"", "\"/C:a \""}), "' \"/C:a \"");
  EXPECT_EQ(Joined({"", "x"}), "\"\" x");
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
  static int RefuseEmptyPath(int a, const char *b, int c, const char *d, int flags) {
    if ((flags & AT_EMPTY_PATH) != 0) {
      errno = ENOENT;
      return -1;
    }
    return linkat(a, b, c, d, flags);
  }
  // Only the first removal fails; undoing the new link must still work.
  static int FailFirstUnlink(const char *path) {
    if (unlinkFailures++ == 0) {
      errno = EPERM;
      return -1;
    }
    return unlink(path);
  }
  static int unlinkFailures;

  TempDir dir;
};

int PosixMove::unlinkFailures = 0;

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
  // Linking by descriptor needs a capability or a recent kernel; elsewhere the file is linked
  // through /proc.
  for (bool byDescriptor : {true, false}) {
    SCOPED_TRACE(byDescriptor ? "by descriptor" : "through /proc");
    if (!byDescriptor)
      platform::RenameCalls().linkat = RefuseEmptyPath;
    for (const std::string &name : ListDirectory(dir.path()))
      unlink((dir / name).c_str());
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
  unlinkFailures = 0;
  platform::RenameCalls().unlink = FailFirstUnlink;
  WriteFileBytes(dir / "old", "O");
  EXPECT_FALSE(Move("old", "new"));
  EXPECT_EQ(platform::GetLastError(), static_cast<platform::DWORD>(EPERM));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"old"});
  EXPECT_EQ(ReadFileBytes(dir / "old"), "O");
}

// What a run that only looks learns of its directory, changing nothing there: a local disk that
// takes the flag and tells case apart, then the same with the flag refused as the seam refuses it.
TEST_F(PosixMove, DirectoryAnswersWhatItsRenamesWillMeet) {
  WriteFileBytes(dir / "Ab", "");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  platform::DirectoryAnswers local, refused;
  platform::AskDirectory("Ab", local);
  platform::RenameCalls().renameat2 = RefuseFlag;
  platform::AskDirectory(nullptr, refused);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_FALSE(local.ignoresCase);
  EXPECT_EQ(local.readOnly, 0u);
  EXPECT_EQ(local.unwritable, 0u) << "root may write anywhere the flags allow";
  EXPECT_EQ(local.directoryRefused, 0u);
  EXPECT_EQ(refused.directoryRefused, static_cast<platform::DWORD>(EINVAL));
  EXPECT_EQ(ListDirectory(dir.path()), Names{"Ab"});

  platform::DirectoryAnswers folding = {true, 0, 0, 0};
  EXPECT_TRUE(platform::SameEntryName(folding, "aB.txt", "Ab.TXT"));
  EXPECT_FALSE(platform::SameEntryName(folding, "a", "ab"));
  EXPECT_FALSE(platform::SameEntryName(folding, "\xC3\xA9", "\xC3\x89")) << "ASCII letters only";
  EXPECT_FALSE(platform::SameEntryName(local, "aB", "Ab"));
  EXPECT_TRUE(platform::SameEntryName(local, "aB", "aB"));
}

// Two runs on one directory of a file system without RENAME_NOREPLACE: the first plans
// "ab => a", the second "ab => b" and then "zab => ab", and makes both renames between two of the
// first one's system calls.
class PosixMoveRace : public PosixMove {
protected:
  void SetUp() override {
    race = this;
    calls = 0;
    platform::RenameCalls().renameat2 = RefuseFlag;
    platform::RenameCalls().linkat = [](int a, const char *b, int c, const char *d, int e) {
      int r = linkat(a, b, c, d, e);
      return Step(r);
    };
    platform::RenameCalls().rename = [](const char *a, const char *b) { return Step(rename(a, b)); };
    platform::RenameCalls().unlink = [](const char *a) { return Step(unlink(a)); };
  }

  // Counts the first run's calls that succeed (a link by descriptor may be refused before the
  // one that works), and keeps errno of the call it follows.
  static int Step(int result) {
    if (second || result != 0 || ++calls != race->secondAfter)
      return result;
    int saved = errno;
    second = true;
    race->Move("ab", "b");
    race->Move("zab", "ab");
    second = false;
    errno = saved;
    return result;
  }

  std::map<std::string, std::string> Held() const {
    std::map<std::string, std::string> held;
    for (const std::string &name : ListDirectory(dir.path()))
      held[name] = ReadFileBytes(dir / name);
    return held;
  }

  int secondAfter = 0;
  static PosixMoveRace *race;
  static int calls;
  static bool second;
};

PosixMoveRace *PosixMoveRace::race = nullptr;
int PosixMoveRace::calls = 0;
bool PosixMoveRace::second = false;

TEST_F(PosixMoveRace, SecondRunBetweenTheCallsLosesNoFile) {
  struct Case {
    int secondAfter; // the first run's call after which the second run renames
    bool firstMoves;
    std::map<std::string, std::string> expected;
  } cases[] = {
      // After the link: the old name now holds the other file, which goes back; the first
      // run's link is taken back, and the first file keeps the second run's name.
      {1, false, {{"ab", "zab's"}, {"b", "ab's"}}},
      // The old name is already private: the second run finds no "ab" to move.
      {2, true, {{"a", "ab's"}, {"ab", "zab's"}}},
      {3, true, {{"a", "ab's"}, {"ab", "zab's"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.secondAfter);
    for (const std::string &name : ListDirectory(dir.path()))
      unlink((dir / name).c_str());
    WriteFileBytes(dir / "ab", "ab's");
    WriteFileBytes(dir / "zab", "zab's");
    calls = 0;
    secondAfter = c.secondAfter;
    bool moved = Move("ab", "a");
    EXPECT_EQ(moved, c.firstMoves);
    if (!moved) {
      char reason[64];
      platform::ErrorText(platform::GetLastError(), reason, sizeof reason);
      EXPECT_STREQ(reason, "the file changed during the rename");
    }
    EXPECT_EQ(Held(), c.expected);
  }
}

// The child that renames, held between its link and the rest by the parent.
int heldPipe[2];
int goPipe[2];

int LinkThenWait(int a, const char *b, int c, const char *d, int e) {
  int r = linkat(a, b, c, d, e);
  if (r != 0)
    return r;
  char byte = 'h';
  if (write(heldPipe[1], &byte, 1) != 1 || read(goPipe[0], &byte, 1) != 1)
    _exit(120);
  return r;
}

TEST(PosixMoveSignals, StopSignalLetsTheFallbackFinishItsRename) {
  if (!ConfinementAvailable())
    GTEST_SKIP() << "this kernel has no Landlock, and the child must not act outside its directory";
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(stop));
    TempDir dir;
    WriteFileBytes(dir / "old", "O");
    ASSERT_EQ(pipe(heldPipe), 0);
    ASSERT_EQ(pipe(goPipe), 0);
    pid_t child = fork();
    if (child == 0) {
      struct rlimit noCore = {0, 0};
      if (setrlimit(RLIMIT_CORE, &noCore) != 0 || !ConfineChangesBeneath(dir.path()))
        _exit(121);
      platform::RenameCalls().renameat2 = [](int, const char *, int, const char *, unsigned) {
        errno = EINVAL;
        return -1;
      };
      platform::RenameCalls().linkat = LinkThenWait;
      platform::MoveFileA((dir / "old").c_str(), (dir / "new").c_str());
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(heldPipe[0], &byte, 1), 1);
    kill(child, stop);
    ASSERT_EQ(write(goPipe[1], &byte, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {heldPipe[0], heldPipe[1], goPipe[0], goPipe[1]})
      close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
    EXPECT_EQ(ListDirectory(dir.path()), Names{"new"}) << "one file, one name";
    EXPECT_EQ(ReadFileBytes(dir / "new"), "O");
  }
}

// Standard error shares a non-blocking standard output's description when the shell joins them;
// a full pipe must delay the message, not drop it.
TEST(PosixErrors, MessageToAFullNonBlockingPipeWaitsForTheReader) {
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
    platform::WriteErrorLine("CropName: late", 14);
    _exit(0);
  }
  close(p[1]);
  usleep(50 * 1000);
  std::string all = ReadToEnd(p[0]);
  close(p[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(all.size(), queued + 15);
  EXPECT_EQ(all.substr(queued), "CropName: late\n");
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
