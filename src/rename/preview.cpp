#include "rename/preview.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "rename/messages.h"
#include "rename/plan.h"

namespace {

// Whether a name is there just before an entry's rename, every earlier entry having succeeded.
struct Presence {
  bool present;
  bool directory;       // what is there now is a directory
  uint32_t lookupError; // nonzero when the file system could not tell
};

// The file system answers for the names it holds now; the earlier entries of the plan answer for
// what they would have freed or created by then.
Presence PresenceBefore(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                        int32_t entry, const Str255 &name) {
  char text[kStrBound + 1];
  ToCString(name, text);
  Presence presence = {true, false, 0};
  platform::DWORD attributes = platform::GetFileAttributesA(text);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
    platform::DWORD code = platform::GetLastError();
    presence = {false, false, platform::NoSuchEntry(code) ? 0 : code};
  } else {
    presence.directory = (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  for (int32_t j = 0; j < entry; ++j) {
    if (SameName(answers, plan.slots[j].oldName, name))
      presence = {false, false, 0};
    if (SameName(answers, plan.slots[j].newName, name))
      presence = {true, false, 0};
  }
  return presence;
}

// Zero when the rename would succeed. The checks follow the order in which the system meets them:
// a read-only file system before any name, the source looked up before the target, the right to
// change the directory once both are known, and only then whether the file system can move it.
uint32_t PredictedFailure(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                          int32_t i) {
  const PlanEntry &entry = plan.slots[i];
  uint32_t refused = 0;
  if (RefusedBeforeRename(entry, refused))
    return refused;
  if (answers.readOnly != 0)
    return answers.readOnly;
  // An entry's source is never made by an earlier entry: it is there from the search until its own
  // rename, so what is there now is what the rename would move.
  Presence source = PresenceBefore(plan, answers, i, entry.oldName);
  if (source.lookupError != 0)
    return source.lookupError;
  if (!source.present)
    return platform::kErrorNoSource;
  // "." and ".." are there as the directory and its parent, and refused as existing targets.
  Presence target = PresenceBefore(plan, answers, i, entry.newName);
  if (target.lookupError != 0)
    return target.lookupError;
  if (target.present)
    return platform::kErrorTargetExists;
  if (answers.unwritable != 0)
    return answers.unwritable;
  // Refused for who owns the source (another user's file in a sticky directory).
  if (answers.entryRefused != nullptr) {
    char text[kStrBound + 1];
    ToCString(entry.oldName, text);
    uint32_t byOwner = answers.entryRefused(text);
    if (byOwner != 0)
      return byOwner;
  }
  if (source.directory && answers.directoryRefused != 0)
    return answers.directoryRefused;
  return 0;
}

} // namespace

int32_t FirstFailingEntry(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                          uint32_t &code) {
  for (int32_t i = 0; i < plan.planCount; ++i) {
    code = PredictedFailure(plan, answers, i);
    if (code != 0)
      return i;
  }
  code = 0;
  return -1;
}

unsigned FinishPreview(const RenamePlan &plan, const Str255 &directory, bool incomplete) {
  platform::DirectoryAnswers answers;
  AskRunDirectory(plan, false, answers);
  uint32_t code = 0;
  // The real run would refuse the whole plan, or stop where a rename fails: either way no count of
  // what would be renamed would be true, so none is given.
  int32_t refused = FirstRefusedByNames(plan, answers, code);
  if (refused >= 0) {
    const PlanEntry &entry = plan.slots[refused];
    ReportPlanRefused(true, directory, entry.oldName, entry.newName, code);
    return kExitIncomplete;
  }
  int32_t failing = FirstFailingEntry(plan, answers, code);
  if (failing >= 0) {
    const PlanEntry &entry = plan.slots[failing];
    ReportPredictedFailure(directory, entry.oldName, entry.newName, code, failing,
                           plan.planCount);
    return kExitIncomplete;
  }
  WriteInt(plan.planCount);
  WriteText(FromCString(" files would be renamed."));
  EndLine();
  if (TakeIoStatus() != 0) {
    ReportOutputFailure(LastIoErrorCode(), true);
    return kExitIncomplete;
  }
  return incomplete ? kExitIncomplete : kExitDone;
}
