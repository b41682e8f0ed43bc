// Pseudo-terminals, for what the tool shows on a terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Empty when this machine can open a pseudo-terminal, else why not (no /dev/ptmx, or no devpts
// mounted in a container): a reason to skip the tests that need one, which each ask first.
std::string TerminalMissing();

// A pseudo-terminal in raw mode, so that what is written to it arrives unchanged, and wide
// enough that no listing line wraps.
// Where TerminalMissing gives a reason, it holds no terminal and its path is empty.
class PseudoTerminal {
public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;
  // The terminal's own end, which a process opens as its standard output.
  const std::string &path() const { return path_; }
  // A new descriptor of the reading side, for reading while a process writes; it reads as ended
  // (EIO) once no process holds the terminal's own end and ReadAll has let go of it.
  int DuplicateReader() const;
  // All that was written, once every process has closed the terminal's own end.
  std::string ReadAll();

private:
  int master_;
  int slave_; // held until ReadAll, so that the terminal keeps its mode
  std::string path_;
};

// Ends the calling test as skipped where no pseudo-terminal can be had. A macro, because only a
// skip in the test's own body ends the test.
#define SKIP_WITHOUT_TERMINAL()                                                                    \
  if (const std::string terminalMissing = TerminalMissing(); !terminalMissing.empty())             \
  GTEST_SKIP() << terminalMissing
