// The one self-overwriting line "renamed k of n" that a slow rename phase shows on a terminal.
//
// It appears only when standard error is a terminal (a console on Windows) and the phase has run
// for more than half a second, changes at most ten times a second, and is erased again before
// anything else is written, so that the screen ends as a fast run leaves it. Its writes bypass
// the pending I/O status: a progress line that cannot be written is no failure of the run.
#pragma once

#include <cstddef>
#include <cstdint>

struct Progress {
  bool terminal;
  int32_t total;
  uint32_t startedAt; // ticks
  uint32_t shownAt;
  size_t shownBytes; // of the line now on screen; 0 when none is
};

Progress StartProgress(int32_t total);
void ShowProgress(Progress &progress, int32_t done);
void EndProgress(Progress &progress);
