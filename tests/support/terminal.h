// Pseudo-terminals, for what the tool shows on a terminal.
#pragma once

#include <string>

// A pseudo-terminal in raw mode, so that what is written to it arrives unchanged, and wide
// enough that no listing line wraps.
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
