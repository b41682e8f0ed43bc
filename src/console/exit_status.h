#pragma once

enum ExitStatus : unsigned {
  kExitDone = 0,
  kExitRefused = 1, // the command line was refused; nothing was searched or renamed
  // Not all that was asked is done: a search, an output or a rename failed (with /L: would fail),
  // the names refused the plan, names were left out or skipped, or an undo found no record it
  // could use, or nothing to undo.
  kExitIncomplete = 2
};
