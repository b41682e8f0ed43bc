#pragma once

enum ExitStatus : unsigned {
  kExitDone = 0,
  kExitRefused = 1,   // the command line was refused; nothing was searched or renamed
  kExitIncomplete = 2 // a rename or an output failed, or names were left out
};
