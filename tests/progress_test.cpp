// The progress line of a slow rename phase, as a terminal shows it. The program's own code runs in
// a forked child, confined to its temporary directory, whose renames are slowed through the
// system-call seam; its standard output and standard error share one pseudo-terminal, as they
// share a user's screen.
#include "expected_output.h"

#include "console/console.h"
#include "platform/platform.h"
#include "platform/posix_seam.h"
#include "rename/run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 40;
constexpr useconds_t kRenameDelay = 25000; // 40 renames: a second, twice the quiet half second

int SlowRenameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                  unsigned flags) {
  usleep(kRenameDelay);
  return platform::RealRenameCalls().renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

enum class Screen { kTerminal, kPipes };

struct Outcome {
  int status = -1;
  std::string terminal; // both streams, in the order they were written
  std::string out, err; // with Screen::kPipes
  long elapsedMs = 0;
};

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Runs the program's code on args in a child; slow renames when slow.
Outcome RunChild(const TempDir &dir, std::vector<std::string> args, bool slow, Screen screen) {
  Outcome outcome;
  // The bytes as the program writes them; Shown() below does what a terminal does with them.
  PseudoTerminal tty;
  int master = tty.DuplicateReader();
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    std::abort();
  args.insert(args.begin(), "cropname");
  long started = NowMs();
  pid_t child = fork();
  if (child == 0) {
    int slave = open(tty.path().c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
      _exit(126);
    dup2(screen == Screen::kTerminal ? slave : outPipe[1], STDOUT_FILENO);
    dup2(screen == Screen::kTerminal ? slave : errPipe[1], STDERR_FILENO);
    for (int fd : {slave, master, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      close(fd);
    if (chdir(dir.path().c_str()) != 0)
      _exit(126);
    ConfineChangesTo({dir.path()});
    if (slow)
      platform::RenameCalls().renameat2 = SlowRenameat2;
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    RunProgram(static_cast<int>(args.size()), argv.data());
  }
  close(outPipe[1]);
  close(errPipe[1]);
  struct pollfd fds[3] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string *sinks[3] = {&outcome.terminal, &outcome.out, &outcome.err};
  bool exited = false;
  int wstatus = 0;
  for (;;) {
    int ready = poll(fds, 3, exited ? 0 : 20);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      if (exited)
        break;
      if (waitpid(child, &wstatus, WNOHANG) == child) {
        exited = true;
        outcome.elapsedMs = NowMs() - started;
      }
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) { // a terminal whose other end closed gives EIO
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const struct pollfd &p : fds) {
    if (p.fd >= 0)
      close(p.fd);
  }
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return outcome;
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
    files.listing += std::string(name) + " => " + (name + 1) + "\r\n";
  }
  files.args = {dir / "x*", "/F:1"};
  std::vector<std::string> argv = {"cropname", files.args[0], files.args[1]};
  EXPECT_TRUE(MaskConfined(argv, dir.path()));
  return files;
}

TEST(Progress, SlowRunShowsItOnATerminalAndLeavesTheScreenAsAFastRunDoes) {
  struct Case {
    const char *what;
    bool lastTargetTaken; // so that the run ends with a message instead of the summary
  } cases[] = {{"all renamed", false}, {"the last rename fails", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Files files = MakeFiles(dir);
    std::string ending = std::to_string(kFiles) + " files renamed.\r\n";
    if (c.lastTargetTaken) {
      WriteFileBytes(dir / "39", "taken");
      ending = RenameFailureHead(dir / "x39", dir / "39") + "File exists" +
               RenameFailureCounts(39, 40) + "\n";
    }
    Outcome slow = RunChild(dir, files.args, true, Screen::kTerminal);
    EXPECT_EQ(slow.status, c.lastTargetTaken ? 2 : 0);
    EXPECT_EQ(Shown(slow.terminal), Shown(files.listing + ending));
    // The erasure comes before the last line, and only the listing precedes the first update.
    EXPECT_EQ(slow.terminal.substr(0, files.listing.size()), files.listing);
    ASSERT_GE(slow.terminal.size(), ending.size());
    EXPECT_EQ(slow.terminal.substr(slow.terminal.size() - ending.size()), ending);

    std::vector<int> counts = Updates(slow.terminal, kFiles);
    ASSERT_FALSE(counts.empty()) << "no progress line in a run of " << slow.elapsedMs << " ms";
    for (size_t i = 0; i < counts.size(); ++i) {
      EXPECT_GE(counts[i], i == 0 ? 1 : counts[i - 1] + 1) << "counts only grow";
      EXPECT_LE(counts[i], kFiles);
    }
    EXPECT_LE(static_cast<long>(counts.size()), slow.elapsedMs / 100 + 1)
        << "at most ten updates a second";
  }
}

TEST(Progress, NeverShownOnAFastRunOrWhenStandardErrorIsNoTerminal) {
  TempDir fastDir;
  Files fast = MakeFiles(fastDir);
  Outcome quick = RunChild(fastDir, fast.args, false, Screen::kTerminal);
  EXPECT_EQ(quick.status, 0);
  EXPECT_EQ(quick.terminal, fast.listing + "40 files renamed.\r\n");

  TempDir slowDir;
  Files slow = MakeFiles(slowDir);
  Outcome piped = RunChild(slowDir, slow.args, true, Screen::kPipes);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, slow.listing + "40 files renamed.\r\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_GT(piped.elapsedMs, 500) << "slow enough that a terminal would have shown progress";
}

} // namespace
