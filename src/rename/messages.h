// The wording of the messages a run and an undo write on standard error, but for those that say
// what in a refused command line stands where it should not (refused_lines.h).
#pragma once

#include "platform/move_leftovers.h"
#include "platform/platform.h"
#include "platform/record_store.h"
#include "platform/search_listing.h"
#include "rename/plan.h"
#include "text/str255.h"

#include <cstddef>
#include <cstdint>

// What stopped the program before it renamed anything: "cannot <action> "<path>": <reason>;
// nothing renamed", path left out where it is nullptr.
void ReportNothingRenamed(const char *action, const Str255 *path, uint32_t code);
void ReportInexactCommandLine();
// A failure of standard output, and nothing more said: an answer to --help or --version.
void ReportOutputFailure(uint32_t code);
// One in a run or an undo: how many files it renamed, or that it renamed nothing.
void ReportOutputFailureAfter(uint32_t code, int32_t renamed);
// How a run that left names out is finished: the same command again, when cutAgain is nullptr;
// else that command would cut cutAgain, a new name, once more, and narrower, where it is not
// nullptr, is a mask that takes the rest and none of the new names.
void ReportLeftOut(int32_t leftOut, int32_t capacity, const Str255 &directory,
                   const Str255 *cutAgain, const Str255 *narrower);
void ReportSkipped(uint32_t skipped);
// renamed of planned were made before this one; the rest were not tried. left names what the
// failed rename could not set right.
void ReportRenameFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                         uint32_t code, const platform::MoveLeftovers &left, int32_t renamed,
                         int32_t planned);
// One entry that the names refuse: a run without /S refuses the whole plan for it, a run with /S
// skips it; predicted: a run that only looks says what the run would do; listing: what the search
// read of the directory.
enum class RefusalWording : uint8_t { kRefused, kPredictedRefused, kSkipped, kPredictedSkipped };
void ReportRefusedEntry(RefusalWording wording, const platform::SearchListing &listing,
                        const Str255 &directory, const RenamePlan &plan, int32_t index,
                        const Verdict &verdict);
// After the refused entries: nothing renamed, refused of planned are refused, and what /S would
// make of the others (putting back, for an undo).
void ReportRefusalEnd(bool predicted, bool undo, int32_t refused, int32_t planned);
// The same for a run that only looks: renamed of planned would be made before this one.
void ReportPredictedFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                            uint32_t code, int32_t renamed, int32_t planned);

// The undo: no run is recorded (or every file of it is back already), the record is no record,
// and the recorded directory or a recorded file is not what the record says.
void ReportNothingToUndo(bool recordRead);
void ReportRecordMalformed();
void ReportRecordedDirectoryChanged(const Str255 &directory);
// skipped: the undo goes on without this entry; predicted: a run that only looks.
void ReportRecordedFileGone(bool skipped, bool predicted, const Str255 &directory,
                            const Str255 &oldName, const Str255 &newName);
// Before anything else an undo writes: the directory it acts on.
void ReportUndoDirectory(const Str255 &directory);

// The record of the last run: this run cannot be recorded, and no record of an older run is left
// in its place either; a record that another user could have written; one of another version.
void ReportRunNotRecorded(uint32_t code);
// The same where the environment names no folder for the record: the variables are the reason.
void ReportRunNotRecordedForTheEnvironment();
void ReportRecordUntrusted(platform::RecordTrust trust);
void ReportRecordOfAnotherVersion(bool older);
