// The wording of every message the run writes on standard error.
#pragma once

#include "platform/platform.h"
#include "text/str255.h"

#include <cstddef>
#include <cstdint>

void ReportNoCommandLine(uint32_t code);
void ReportInexactCommandLine();
void ReportOutputFailure(uint32_t code, bool nothingRenamed);
void ReportLeftOut(int32_t leftOut, int32_t capacity);
void ReportSkipped(uint32_t skipped);
void ReportSearchFailure(const Str255 &directory, uint32_t code);
// renamed of planned were made before this one; the rest were not tried. left names what the
// failed rename could not set right.
void ReportRenameFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                         uint32_t code, const platform::MoveLeftovers &left, int32_t renamed,
                         int32_t planned);
// The names alone refuse the plan at this entry, so that no rename is made (predicted: a run that
// only looks says that none would be).
void ReportPlanRefused(bool predicted, const Str255 &directory, const Str255 &oldName,
                       const Str255 &newName, uint32_t code);
// The same for a run that only looks: renamed of planned would be made before this one.
void ReportPredictedFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                            uint32_t code, int32_t renamed, int32_t planned);

// The undo: no run is recorded (or every file of it is back already), the record cannot be read
// or is no record, and the recorded directory or a recorded file is not what the record says.
void ReportNothingToUndo(bool recordRead);
void ReportRecordUnreadable(uint32_t code);
void ReportRecordMalformed();
void ReportRecordedDirectoryFailure(const Str255 &directory, uint32_t code);
void ReportRecordedDirectoryChanged(const Str255 &directory);
void ReportRecordedFileGone(const Str255 &directory, const Str255 &oldName, const Str255 &newName);
