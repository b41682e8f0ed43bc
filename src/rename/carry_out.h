// What a run and an undo do with a plan once it is listed, in three steps, with their own between
// them: the plan checked against the directory's names, carried out, and its end reported.
#pragma once

#include "platform/directory_answers.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
#include "rename/plan.h"
#include "text/str255.h"

#include <cstdint>

// How the names' refusals are taken: skip (/S) goes on without the refused entries, else one
// refuses the whole plan; predicted (/L) words it as what would happen; undo words the closing
// line for an undo; refusedBefore entries the caller refused itself, already reported.
struct NamesJudgement {
  bool skip;
  bool predicted;
  bool undo;
  int32_t refusedBefore;
};

// The plan to carry out, each entry that the names refuse reported: planned itself where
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
