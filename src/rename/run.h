// The whole program: the command line read, then a run (search the mask, list and plan every
// rename, then have the plan checked and carried out in its order) or an undo.
#pragma once

#include <cstdint>

// What main runs, and all it runs: the platform and the console started, then the run.
[[noreturn]] void RunProgram(int argc, char **argv);
