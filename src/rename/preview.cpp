#include "rename/preview.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "rename/messages.h"

namespace {

// Whether a name is there just before an entry's rename, every earlier entry having succeeded.
struct Presence {
  bool present;
  bool directory;       // what is there now is a directory
  uint32_t lookupError; // nonzero when the file system could not tell
};

bool SameName(const platform::DirectoryAnswers &answers, const Str255 &a, const Str255 &b) {
  char textA[kStrBound + 1];
  char textB[kStrBound + 1];
  ToCString(a, textA);
  ToCString(b, textB);
  return platform::SameEntryName(answers, textA, textB);
}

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

bool HoldsAsciiLetter(const Str255 &name) {
  for (int32_t i = 0; i < name.length; ++i) {
    char c = name.bytes[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return true;
  }
  return false;
}

// A cut never adds a letter, so when no old name holds one, no new name does, and case cannot make
// two of them one entry.
void AskRunDirectory(const RenamePlan &plan, platform::DirectoryAnswers &answers) {
  char sample[kStrBound + 1];
  const char *found = nullptr;
  for (int32_t i = 0; i < plan.planCount && found == nullptr; ++i) {
    const PlanEntry &entry = plan.slots[i];
    if (!entry.oldNameCut && HoldsAsciiLetter(entry.oldName)) {
      ToCString(entry.oldName, sample);
      found = sample;
    }
  }
  platform::AskDirectory(found, answers);
}

} // namespace

int32_t FirstFailingEntry(const RenamePlan &plan, uint32_t &code) {
  platform::DirectoryAnswers answers;
  AskRunDirectory(plan, answers);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    code = PredictedFailure(plan, answers, i);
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
