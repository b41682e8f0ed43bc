// The whole program: search the mask, list and plan every rename, then rename in plan order.
#pragma once

#include "rename/plan.h"

#include <cstdint>

// What main runs, and all it runs: the platform and the console started, then the run.
[[noreturn]] void RunProgram(int argc, char **argv);

// What a run and an undo do with a plan once it is listed, in three steps, with their own between
// them: kExitIncomplete, and the message, where the plan's names already show that a rename cannot
// be made, so that nothing is renamed; else kExitDone.
unsigned RefusePlanByNames(const RenamePlan &planned, const Str255 &directory);
// Renames the plan's entries in order, with the progress shown, up to the first that fails: its
// index, or -1 when every one was renamed.
int32_t RenamePlanned(const RenamePlan &planned);
// The message on the rename that failed, or the summary when none did; the exit status.
unsigned EndRenames(const RenamePlan &planned, const Str255 &directory, int32_t failed);
