// The progress line of a slow rename phase, as a terminal shows it. The program's own code runs in
// a forked child, confined to its temporary directory, on a clock faked through the system-call
// seam, which only the renames move on: a slow run takes no time. Its standard output and
// standard error share one pseudo-terminal, as they share a user's screen.
#include "expected_output.h"

#include "platform/linux_seam.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 40;
// On the faked clock each rename of a slow run takes this long.
constexpr long kRenameMs = 25;
constexpr long kSlowRunMs = kFiles * kRenameMs;
static_assert(kSlowRunMs >= 2 * 500, "a slow run lasts twice the quiet half second");

// It starts just short of where the 32-bit tick count wraps (4294967296 ms), so that a slow run
// crosses the wrap.
struct timespec fakeNow = {4294967, 0};

int FakeClock(clockid_t, struct timespec *now) {
  *now = fakeNow;
  return 0;
}

int SlowRenameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                  unsigned flags) {
  fakeNow.tv_nsec += kRenameMs * 1000000;
  fakeNow.tv_sec += fakeNow.tv_nsec / 1000000000;
  fakeNow.tv_nsec %= 1000000000;
  return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// The last rename meets what no check of the names foresees, as a permission of the file's own.
int SlowRenameat2FailingLast(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                             unsigned flags) {
  if (std::strcmp(oldpath, "x39") == 0) {
    errno = EACCES;
    return -1;
  }
  return SlowRenameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

enum class Speed { kFast, kSlow, kSlowFailingLast };
enum class Screen { kTerminal, kPipes };

// Runs the program's code on args in a child, on the faked clock.
RunResult RunChild(const TempDir &dir, const std::vector<std::string> &args, Speed speed,
                   Screen screen) {
  RunRequest request;
  request.workDir = dir.path();
  request.args = args;
  request.programInChild = true;
  if (screen == Screen::kTerminal) {
    request.stdoutMode = Stdout::kTerminal;
    request.stderrToTerminal = true;
  }
  request.beforeExec = [speed] {
    platform::ClockCalls().clock_gettime = FakeClock;
    if (speed == Speed::kSlow)
      platform::RenameCalls().renameat2 = SlowRenameat2;
    if (speed == Speed::kSlowFailingLast)
      platform::RenameCalls().renameat2 = SlowRenameat2FailingLast;
  };
  return RunTool(request);
}

// What stays on a terminal after bytes: a carriage return goes back to the line's start, a line
// feed starts a new line (the terminal adds the return), any other byte overwrites the one under
// the cursor. Blanks at a line's end do not show.
std::string Shown(const std::string &bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string &line = lines.back();
      if (line.size() <= column)
        line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string shown;
  for (std::string &line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    shown += line + "\n";
  }
  return shown;
}

// The counts of every "renamed k of n" the bytes hold, in order.
std::vector<int> Updates(const std::string &bytes, int total) {
  std::vector<int> counts;
  std::string tail = " of " + std::to_string(total);
  for (size_t at = bytes.find("\rrenamed "); at != std::string::npos;
       at = bytes.find("\rrenamed ", at + 1)) {
    int count = std::atoi(bytes.c_str() + at + 9);
    size_t of = bytes.find(tail, at);
    EXPECT_EQ(of, at + 9 + std::to_string(count).size()) << "a progress line of its own shape";
    counts.push_back(count);
  }
  return counts;
}

struct Files {
  std::string listing; // as the run lists it
  std::vector<std::string> args;
};

// kFiles names "x00" .. that each lose their first byte.
Files MakeFiles(const TempDir &dir) {
  Files files;
  for (int i = 0; i < kFiles; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "x%02d", i);
    WriteFileBytes(dir / name, name);
    files.listing += std::string(name) + " => " + (name + 1) + "\n";
  }
  files.args = {dir / "x*", "/F:1"};
  return files;
}

TEST(Progress, SlowRunShowsItOnATerminalAndLeavesTheScreenAsAFastRunDoes) {
  SKIP_WITHOUT_TERMINAL();
  struct Case {
    const char *what;
    bool lastFails; // so that the run ends with a message instead of the summary
  } cases[] = {{"all renamed", false}, {"the last rename fails", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Files files = MakeFiles(dir);
    std::string ending = std::to_string(kFiles) + " files renamed.\n";
    if (c.lastFails)
      ending = RenameFailureHead(dir / "x39", dir / "39") + "Permission denied" +
               RenameFailureCounts(39, 40) + "\n";
    RunResult slow = RunChild(dir, files.args, c.lastFails ? Speed::kSlowFailingLast : Speed::kSlow,
                              Screen::kTerminal);
    EXPECT_EQ(slow.status, c.lastFails ? 2 : 0);
    EXPECT_EQ(Shown(slow.out), Shown(files.listing + ending));
    // The erasure comes before the last line, and only the listing precedes the first update.
    EXPECT_EQ(slow.out.substr(0, files.listing.size()), files.listing);
    ASSERT_GE(slow.out.size(), ending.size());
    EXPECT_EQ(slow.out.substr(slow.out.size() - ending.size()), ending);

    std::vector<int> counts = Updates(slow.out, kFiles);
    ASSERT_FALSE(counts.empty()) << "no progress line in a run of " << kSlowRunMs << " ms";
    for (size_t i = 0; i < counts.size(); ++i) {
      EXPECT_GE(counts[i], i == 0 ? 1 : counts[i - 1] + 1) << "counts only grow";
      EXPECT_LE(counts[i], kFiles);
    }
    EXPECT_LE(static_cast<long>(counts.size()), kSlowRunMs / 100 + 1)
        << "at most ten updates a second";
    // The first once more than half a second has passed (525 ms, after the 21st rename), then
    // one whenever 100 ms more have.
    EXPECT_EQ(counts, (std::vector<int>{21, 25, 29, 33, 37}));
  }
}

TEST(Progress, NeverShownOnAFastRunOrWhenStandardErrorIsNoTerminal) {
  SKIP_WITHOUT_TERMINAL();
  TempDir fastDir;
  Files fast = MakeFiles(fastDir);
  RunResult quick = RunChild(fastDir, fast.args, Speed::kFast, Screen::kTerminal);
  EXPECT_EQ(quick.status, 0);
  EXPECT_EQ(quick.out, fast.listing + "40 files renamed.\n");

  // As slow as the runs above that show progress on a terminal.
  TempDir slowDir;
  Files slow = MakeFiles(slowDir);
  RunResult piped = RunChild(slowDir, slow.args, Speed::kSlow, Screen::kPipes);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, slow.listing + "40 files renamed.\n");
  EXPECT_EQ(piped.err, "");
}

} // namespace
