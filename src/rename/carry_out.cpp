#include "rename/carry_out.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "console/progress.h"
#include "platform/platform.h"
#include "rename/messages.h"
#include "rename/plan.h"

namespace {

// Braced, as the plans are: zero from the load. The plan's entries that /S renames, and the
// names' verdict on each entry of a plan.
RenamePlan allowed = {};
PlanVerdicts verdicts = {};

} // namespace

const RenamePlan *JudgeByNames(const RenamePlan &planned, const platform::SearchListing &listing,
                               const Str255 &directory,
                               const platform::DirectoryAnswers &answers,
                               const NamesJudgement &how) {
  int32_t refused = JudgePlanByNames(planned, listing, answers, verdicts);
  if (refused == 0 && how.refusedBefore == 0)
    return &planned;
  RefusalWording wording =
      how.skip ? (how.predicted ? RefusalWording::kPredictedSkipped : RefusalWording::kSkipped)
               : (how.predicted ? RefusalWording::kPredictedRefused : RefusalWording::kRefused);
  for (int32_t i = 0; i < planned.planCount; ++i) {
    if (verdicts.entries[i].refusal != Refusal::kNone)
      ReportRefusedEntry(wording, listing, directory, planned, i, verdicts.entries[i]);
  }
  if (!how.skip) {
    ReportRefusalEnd(how.predicted, how.undo, how.refusedBefore + refused,
                     how.refusedBefore + planned.planCount);
    return nullptr;
  }
  KeepAllowed(planned, verdicts, allowed);
  return &allowed;
}

unsigned EndRenames(const RenamePlan &planned, const Str255 &directory, int32_t failed) {
  if (failed >= 0) {
    const PlanEntry &entry = planned.slots[failed];
    ReportRenameFailure(directory, entry.oldName, entry.newName, LastIoErrorCode(),
                        LastRenameLeftovers(), failed, planned.planCount);
    return kExitIncomplete;
  }
  WriteInt(planned.planCount);
  WriteText(FromCString(" files renamed."));
  EndLine();
  if (TakeIoStatus() != 0) {
    ReportOutputFailureAfter(LastIoErrorCode(), planned.planCount);
    return kExitIncomplete;
  }
  return kExitDone;
}

int32_t RenamePlanned(const RenamePlan &planned, const platform::DirectoryAnswers &answers) {
  Progress progress = StartProgress(planned.planCount);
  for (int32_t i = 0; i < planned.planCount; ++i) {
    const PlanEntry &entry = planned.slots[i];
    uint32_t refused = 0;
    if (RefusedBeforeRename(entry, answers, refused))
      RefuseRename(refused);
    else
      RenameFile(entry.oldName, entry.newName);
    if (TakeIoStatus() != 0) {
      EndProgress(progress);
      return i;
    }
    ShowProgress(progress, i + 1);
  }
  EndProgress(progress);
  return -1;
}
