// The whole program: search the mask, list and plan every rename, then rename in plan order.
#pragma once

#include "rename/plan.h"

#include <cstdint>

// What main runs, and all it runs: the platform and the console started, then the run.
[[noreturn]] void RunProgram(int argc, char **argv);

// Renames the plan's entries in order, with the progress shown, up to the first that fails: its
// index, or -1 when every one was renamed. The undo puts files back by the same loop.
int32_t RenamePlanned(const RenamePlan &planned);
