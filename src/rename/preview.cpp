#include "rename/preview.h"

#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
#include "rename/carry_out.h"
#include "rename/messages.h"
#include "rename/plan.h"

namespace {

// What a lookup of a name finds in the directory now.
struct Lookup {
  bool present;
  bool directory; // what is there now is a directory
  uint32_t error; // nonzero when the file system could not tell
};

Lookup LookUp(const Str255 &name) {
  char text[kStrBound + 1];
  ToCString(name, text);
  platform::DWORD attributes = platform::GetFileAttributesA(text);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES)
    return {true, (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0, 0};
  platform::DWORD code = platform::GetLastError();
  return {false, false, platform::NoSuchEntry(code) ? 0 : code};
}

// A name the search did not see is not there: looked up, it would only fail.
Lookup LookUpIfSeen(const platform::SearchListing &listing, const Str255 &name) {
  if (!platform::SearchMayHaveSeen(listing, name.bytes, name.length))
    return {false, false, 0};
  return LookUp(name);
}

// Zero when the rename would succeed, the names' check having found its source there and its
// target free at its turn; what is left is what the file system answers. The checks follow the
// order in which the system meets them: a read-only file system before any name, the source
// looked up before the target, the right to change the directory once both are known, and only
// then whether the file system can move it.
uint32_t PredictedFailure(const PlanEntry &entry, const platform::SearchListing &listing,
                          const platform::DirectoryAnswers &answers) {
  if (answers.readOnly != 0)
    return answers.readOnly;
  // An entry's source is never made by an earlier entry: it is there from the search until its own
  // rename, so what is there now is what the rename would move. Only whether it is a directory
  // is not in the listing, and that counts only where a directory cannot be moved.
  Lookup source = answers.directoryRefused != 0 ? LookUp(entry.oldName) : Lookup{true, false, 0};
  if (source.error != 0)
    return source.error;
  if (!source.present)
    return platform::kErrorNoSource;
  // Whether the target is there is the names' to say, with what earlier entries free; only a
  // lookup that fails tells something more.
  Lookup target = LookUpIfSeen(listing, entry.newName);
  if (target.error != 0)
    return target.error;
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

int32_t FirstFailingEntry(const RenamePlan &plan, const platform::SearchListing &listing,
                          const platform::DirectoryAnswers &answers, uint32_t &code) {
  for (int32_t i = 0; i < plan.planCount; ++i) {
    code = PredictedFailure(plan.slots[i], listing, answers);
    if (code != 0)
      return i;
  }
  code = 0;
  return -1;
}

unsigned FinishPreview(const RenamePlan &plan, const platform::SearchListing &listing,
                       const Str255 &directory, bool incomplete, const NamesJudgement &how) {
  platform::DirectoryAnswers answers;
  AskRunDirectory(plan, false, answers);
  // The real run would refuse the whole plan, or stop where a rename fails: either way no count of
  // what would be renamed would be true, so none is given.
  const RenamePlan *toRename = JudgeByNames(plan, listing, directory, answers, how);
  if (toRename == nullptr)
    return kExitIncomplete;
  uint32_t code = 0;
  int32_t failing = FirstFailingEntry(*toRename, listing, answers, code);
  if (failing >= 0) {
    const PlanEntry &entry = toRename->slots[failing];
    ReportPredictedFailure(directory, entry.oldName, entry.newName, code, failing,
                           toRename->planCount);
    return kExitIncomplete;
  }
  WriteInt(toRename->planCount);
  WriteText(FromCString(" files would be renamed."));
  EndLine();
  if (TakeIoStatus() != 0) {
    ReportOutputFailureAfter(LastIoErrorCode(), 0);
    return kExitIncomplete;
  }
  return incomplete ? kExitIncomplete : kExitDone;
}
