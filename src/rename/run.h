// The whole program: search the mask, list and plan every rename, then rename in plan order.
#pragma once

#include "platform/search_listing.h"
#include "rename/plan.h"

#include <cstdint>

// What main runs, and all it runs: the platform and the console started, then the run.
[[noreturn]] void RunProgram(int argc, char **argv);

// How the names' refusals are taken: skip (/S) goes on without the refused entries, else one
// refuses the whole plan; predicted (/L) words it as what would happen; undo words the closing
// line for an undo; refusedBefore entries the caller refused itself, already reported.
struct NamesJudgement {
  bool skip;
  bool predicted;
  bool undo;
  int32_t refusedBefore;
};

// What a run and an undo do with a plan once it is listed, in three steps, with their own between
// them. The plan to carry out, each entry that the names refuse reported: planned itself where
// none is, the others where how.skip allows it, else nullptr, nothing being renamed.
const RenamePlan *JudgeByNames(const RenamePlan &planned, const platform::SearchListing &listing,
                               const Str255 &directory,
                               const platform::DirectoryAnswers &answers,
                               const NamesJudgement &how);
// Renames the plan's entries in order, with the progress shown, up to the first that fails: its
// index, or -1 when every one was renamed. An entry the run refuses itself in the directory that
// answers so fails without being tried.
int32_t RenamePlanned(const RenamePlan &planned, const platform::DirectoryAnswers &answers);
// The message on the rename that failed, or the summary when none did; the exit status.
unsigned EndRenames(const RenamePlan &planned, const Str255 &directory, int32_t failed);
