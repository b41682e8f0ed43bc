#include "rename/undo.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/directory_answers.h"
#include "platform/platform.h"
#include "platform/record_store.h"
#include "platform/search_listing.h"
#include "rename/carry_out.h"
#include "rename/messages.h"
#include "rename/plan.h"
#include "rename/preview.h"
#include "rename/record.h"

namespace {

// Braced, as the run's plan is: zero from the load. The record's own plan becomes the undo's.
RunRecord record = {};
RenamePlan &undoPlan = record.renames;
// What the undo does with each entry of its plan, before the plan keeps only those it puts back.
enum class Fate : uint8_t {
  kPutBack,
  kNotDone, // still under its old name: the run never renamed it
  kGone,    // under neither name: the undo cannot put it back and must not guess at it
};
Fate fates[kPlanCapacity];
int16_t putBackCount = 0;
int16_t goneCount = 0;
// What the search of the recorded directory read there.
platform::SearchListing searchListing = {};

// A name the listing of the directory did not hold is not there: only a name it may have held is
// looked up, for the identity that no listing carries.
bool Holds(const Str255 &name, const platform::FileIdentity &file) {
  if (!platform::SearchMayHaveSeen(searchListing, name.bytes, name.length))
    return false;
  char text[kStrBound + 1];
  ToCString(name, text);
  platform::FileIdentity found;
  return platform::GetEntryIdentity(text, found) == 0 && platform::SameFile(found, file);
}

// The directory read once, as a run's search reads it, for the record of its names that the
// lookups below and the check of the names ask first: an entry not done, or gone, then costs no
// lookup that fails. No name need be kept. A directory that cannot be read leaves no record, and
// every name is looked up.
void ListRecordedDirectory() {
  platform::WIN32_FIND_DATAA found;
  platform::HANDLE search =
      platform::FindFirstListed("*", platform::SearchRequest{1, nullptr}, searchListing,
                                &found);
  if (search != platform::InvalidHandleValue())
    platform::FindClose(search);
}

// Only the bytes in use are moved: a whole Str255 is 256 bytes, most of them never read.
void SwapNames(Str255 &a, Str255 &b) {
  Str255 name;
  Assign(name, a);
  Assign(a, b);
  Assign(b, name);
}

// Entry a takes b's rename back, and b a's.
void TurnBack(PlanEntry &a, PlanEntry &b, platform::FileIdentity &fileA,
              platform::FileIdentity &fileB) {
  SwapNames(a.oldName, b.newName);
  if (&a != &b)
    SwapNames(a.newName, b.oldName);
  platform::FileIdentity file = fileA;
  fileA = fileB;
  fileB = file;
}

// The record's entries turned round in place, last first, each from its new name back to its
// old; then what becomes of each: an entry that was not done still has its old name, one under
// neither name is gone.
void PlanUndo() {
  int32_t count = undoPlan.planCount;
  for (int32_t i = 0, j = count - 1; i <= j; ++i, --j)
    TurnBack(undoPlan.slots[i], undoPlan.slots[j], record.files[i], record.files[j]);
  putBackCount = 0;
  goneCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const PlanEntry &entry = undoPlan.slots[i];
    if (Holds(entry.oldName, record.files[i])) {
      fates[i] = Fate::kPutBack;
      ++putBackCount;
    } else if (Holds(entry.newName, record.files[i])) {
      fates[i] = Fate::kNotDone;
    } else {
      fates[i] = Fate::kGone;
      ++goneCount;
    }
  }
}

// Once the gone entries are reported: the plan keeps only what it puts back, in its order.
void KeepPutBack() {
  int32_t kept = 0;
  for (int32_t i = 0; i < undoPlan.planCount; ++i) {
    if (fates[i] != Fate::kPutBack)
      continue;
    PlanEntry &entry = undoPlan.slots[kept];
    if (kept != i) {
      Assign(entry.oldName, undoPlan.slots[i].oldName);
      Assign(entry.newName, undoPlan.slots[i].newName);
    }
    ++kept;
  }
  undoPlan.planCount = putBackCount;
}

// Every line is written even after one fails, as the run's listing is; 0 or the first failure.
uint32_t ListUndo() {
  uint32_t failed = 0;
  for (int32_t i = 0; i < undoPlan.planCount; ++i) {
    if (fates[i] != Fate::kPutBack)
      continue;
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
    ReportNothingRenamed("enter", &record.directory, platform::GetLastError());
    return false;
  }
  platform::FileIdentity here;
  uint32_t code = platform::GetCurrentDirectoryIdentity(here);
  if (code != 0) {
    ReportNothingRenamed("enter", &record.directory, code);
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
    ReportNothingRenamed("read the record of the last run", nullptr, code);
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

unsigned PutBack(const NamesJudgement &how) {
  platform::DirectoryAnswers answers;
  AskRunDirectory(undoPlan, true, answers);
  const RenamePlan *toRename =
      JudgeByNames(undoPlan, searchListing, record.directory, answers, how);
  if (toRename == nullptr)
    return kExitIncomplete;
  int32_t failed = RenamePlanned(*toRename, answers);
  // What was skipped cannot be put back by a later undo either.
  if (failed < 0)
    RemoveLastRun();
  return EndRenames(*toRename, record.directory, failed);
}

} // namespace

unsigned RunUndo(bool listOnly, bool skip) {
  if (!ReadRecord() || !EnterRecordedDirectory())
    return kExitIncomplete;
  // A user in another directory sees where the files change.
  ReportUndoDirectory(record.directory);
  ListRecordedDirectory();
  PlanUndo();
  if (putBackCount == 0 && goneCount == 0) {
    ReportNothingToUndo(true);
    return kExitIncomplete;
  }
  uint32_t listingError = ListUndo();
  if (listingError != 0) {
    ReportOutputFailureAfter(listingError, 0);
    return kExitIncomplete;
  }
  for (int32_t i = 0; i < undoPlan.planCount; ++i) {
    const PlanEntry &entry = undoPlan.slots[i];
    // Named as the run renamed it.
    if (fates[i] == Fate::kGone)
      ReportRecordedFileGone(skip, listOnly, record.directory, entry.newName, entry.oldName);
  }
  KeepPutBack();
  NamesJudgement how = {skip, listOnly, true, goneCount};
  return listOnly ? FinishPreview(undoPlan, searchListing, record.directory, false, how)
                  : PutBack(how);
}
