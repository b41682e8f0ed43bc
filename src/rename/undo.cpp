#include "rename/undo.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "rename/messages.h"
#include "rename/plan.h"
#include "rename/preview.h"
#include "rename/record.h"
#include "rename/run.h"

namespace {

// Braced, as the run's plan is: zero from the load.
RunRecord record = {};
RenamePlan undoPlan = {};

bool Holds(const Str255 &name, const platform::FileIdentity &file) {
  char text[kStrBound + 1];
  ToCString(name, text);
  platform::FileIdentity found;
  return platform::GetEntryIdentity(text, found) == 0 && platform::SameFile(found, file);
}

// The done entries, last first, each from its new name back to its old; an entry that was not
// done still has its old name and is left out. The index of an entry whose file has neither
// name, which the undo cannot put back and must not guess at; -1 when there is none.
int32_t PlanUndo() {
  undoPlan.planCount = 0;
  for (int32_t i = record.count - 1; i >= 0; --i) {
    const RecordEntry &entry = record.entries[i];
    if (Holds(entry.newName, entry.file)) {
      PlanEntry &back = undoPlan.slots[undoPlan.planCount];
      ++undoPlan.planCount;
      back.oldName = entry.newName;
      back.newName = entry.oldName;
      back.oldNameCut = false;
    } else if (!Holds(entry.oldName, entry.file)) {
      return i;
    }
  }
  return -1;
}

// Every line is written even after one fails, as the run's listing is; 0 or the first failure.
uint32_t ListUndo() {
  uint32_t failed = 0;
  for (int32_t i = 0; i < undoPlan.planCount; ++i) {
    const PlanEntry &entry = undoPlan.slots[i];
    WriteName(entry.oldName);
    WriteText(FromCString(" => "));
    WriteName(entry.newName);
    EndLine();
    if (TakeIoStatus() != 0 && failed == 0)
      failed = LastIoErrorCode();
  }
  return failed;
}

// The recorded directory, entered and known by its identity: a path that leads elsewhere now
// (the directory moved, another put in its place) is refused.
bool EnterRecordedDirectory() {
  char path[kStrBound + 1];
  ToCString(record.directory, path);
  if (!platform::SetCurrentDirectoryA(path)) {
    ReportRecordedDirectoryFailure(record.directory, platform::GetLastError());
    return false;
  }
  platform::FileIdentity here;
  uint32_t code = platform::GetCurrentDirectoryIdentity(here);
  if (code != 0) {
    ReportRecordedDirectoryFailure(record.directory, code);
    return false;
  }
  if (!platform::SameFile(here, record.directoryIdentity)) {
    ReportRecordedDirectoryChanged(record.directory);
    return false;
  }
  return true;
}

bool ReadRecord() {
  uint32_t code = 0;
  RecordRead read = ReadLastRun(record, code);
  switch (read) {
  case RecordRead::kRead:
    return true;
  case RecordRead::kNone:
    ReportNothingToUndo(false);
    return false;
  case RecordRead::kUnreadable:
    ReportRecordUnreadable(code);
    return false;
  case RecordRead::kUntrusted:
    ReportRecordUntrusted(static_cast<platform::RecordTrust>(code));
    return false;
  case RecordRead::kOlderVersion:
  case RecordRead::kNewerVersion:
    ReportRecordOfAnotherVersion(read == RecordRead::kOlderVersion);
    return false;
  case RecordRead::kMalformed:
    ReportRecordMalformed();
    return false;
  }
  return false;
}

unsigned PutBack() {
  if (RefusePlanByNames(undoPlan, record.directory) != kExitDone)
    return kExitIncomplete;
  int32_t failed = RenamePlanned(undoPlan);
  if (failed < 0)
    RemoveLastRun();
  return EndRenames(undoPlan, record.directory, failed);
}

} // namespace

unsigned RunUndo(bool listOnly) {
  if (!ReadRecord() || !EnterRecordedDirectory())
    return kExitIncomplete;
  int32_t gone = PlanUndo();
  if (gone >= 0) {
    const RecordEntry &entry = record.entries[gone];
    ReportRecordedFileGone(record.directory, entry.oldName, entry.newName);
    return kExitIncomplete;
  }
  if (undoPlan.planCount == 0) {
    ReportNothingToUndo(true);
    return kExitIncomplete;
  }
  uint32_t listingError = ListUndo();
  if (listingError != 0) {
    ReportOutputFailure(listingError, true);
    return kExitIncomplete;
  }
  return listOnly ? FinishPreview(undoPlan, record.directory, false) : PutBack();
}
