#include "rename/preview.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "rename/messages.h"

namespace {

// Whether a name is there just before an entry's rename, every earlier entry having succeeded.
struct Presence {
  bool present;
  uint32_t lookupError; // nonzero when the file system could not tell
};

bool SameName(const Str255 &a, const Str255 &b) {
  char textA[kStrBound + 1];
  char textB[kStrBound + 1];
  ToCString(a, textA);
  ToCString(b, textB);
  return platform::SameEntryName(textA, textB);
}

// The file system answers for the names it holds now; the earlier entries of the plan answer for
// what they would have freed or created by then.
Presence PresenceBefore(const RenamePlan &plan, int32_t entry, const Str255 &name) {
  char text[kStrBound + 1];
  ToCString(name, text);
  Presence presence = {true, 0};
  if (platform::GetFileAttributesA(text) == platform::INVALID_FILE_ATTRIBUTES) {
    platform::DWORD code = platform::GetLastError();
    presence = {false, platform::NoSuchEntry(code) ? 0 : code};
  }
  for (int32_t j = 0; j < entry; ++j) {
    if (SameName(plan.slots[j].oldName, name))
      presence = {false, 0};
    if (SameName(plan.slots[j].newName, name))
      presence = {true, 0};
  }
  return presence;
}

// Zero when the rename would succeed. The checks follow the order in which the system meets the
// names: the source is looked up before the target.
uint32_t PredictedFailure(const RenamePlan &plan, int32_t i) {
  const PlanEntry &entry = plan.slots[i];
  uint32_t refused = 0;
  if (RefusedBeforeRename(entry, refused))
    return refused;
  // The system looks up no entry for an empty name: it fails before any lookup could say.
  if (entry.newName.length == 0)
    return platform::kErrorEmptyName;
  Presence source = PresenceBefore(plan, i, entry.oldName);
  if (source.lookupError != 0)
    return source.lookupError;
  if (!source.present)
    return platform::kErrorNoSource;
  // "." and ".." are there as the directory and its parent, and refused as existing targets.
  Presence target = PresenceBefore(plan, i, entry.newName);
  if (target.lookupError != 0)
    return target.lookupError;
  if (target.present)
    return platform::kErrorTargetExists;
  return 0;
}

} // namespace

int32_t FirstFailingEntry(const RenamePlan &plan, uint32_t &code) {
  for (int32_t i = 0; i < plan.planCount; ++i) {
    code = PredictedFailure(plan, i);
    if (code != 0)
      return i;
  }
  code = 0;
  return -1;
}

void FinishPreview(const RenamePlan &plan, const Str255 &directory, bool incomplete) {
  uint32_t code = 0;
  int32_t failing = FirstFailingEntry(plan, code);
  WriteInt(plan.planCount);
  WriteText(FromCString(" files would be renamed."));
  EndLine();
  bool outputFailed = TakeIoStatus() != 0;
  if (outputFailed)
    ReportOutputFailure(LastIoErrorCode(), true);
  if (failing >= 0) {
    const PlanEntry &entry = plan.slots[failing];
    ReportPredictedFailure(directory, entry.oldName, entry.newName, code, failing,
                           plan.planCount);
  }
  Terminate(outputFailed || failing >= 0 || incomplete ? kExitIncomplete : kExitDone);
}
