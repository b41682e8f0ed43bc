#include "rename/messages.h"

#include "console/diagnostic.h"
#include "platform/platform.h"
#include "rename/paths.h"

#include <cstring>

namespace {

void AddQuotedPath(MessageText &part, const Str255 &directory, const Str255 &name) {
  char path[kPathBytes];
  size_t length = JoinPath(directory, name, path);
  AddText(part, "\"");
  AddName(part, path, length);
  AddText(part, "\"");
}

// "a", "b" and "c"
void AddQuotedNames(MessageText &part, const Str255 &directory, const platform::LeftNames &names) {
  for (uint32_t i = 0; i < names.count; ++i) {
    if (i > 0)
      AddText(part, i + 1 == names.count ? " and " : ", ");
    AddQuotedPath(part, directory, FromCString(names.names[i]));
  }
}

// Where the failed rename left the files it touched, so that every name it made can be found.
void AddLeftovers(MessageText &part, const Str255 &directory, const platform::MoveLeftovers &left) {
  if (left.file.count > 0) {
    AddText(part, left.file.count == 1 ? "; the file is now named " : "; the file now has the names ");
    AddQuotedNames(part, directory, left.file);
  }
  if (left.other.count > 0) {
    AddText(part, "; the file found under ");
    AddQuotedPath(part, directory, FromCString(left.otherFoundUnder));
    AddText(part, left.other.count == 1 ? " meanwhile is now named "
                                        : " meanwhile now has the names ");
    AddQuotedNames(part, directory, left.other);
  }
  if (left.own.count > 0) {
    AddText(part, left.own.count == 1 ? "; an empty file the rename made is left as "
                                      : "; empty files the rename made are left as ");
    AddQuotedNames(part, directory, left.own);
  }
}

// A name that is taken as another entry's short name looks free in a listing of long names.
void AddShortNameHolder(MessageText &part, const platform::SearchListing &listing,
                        const Str255 &directory, const Str255 &name) {
  char text[kStrBound + 1];
  char holder[platform::kFindNameBytes];
  ToCString(name, text);
  if (!platform::ShortNameHolder(listing, text, name.length, holder))
    return;
  AddText(part, "; that is the short name of ");
  AddQuotedPath(part, directory, FromCString(holder));
}

// After a run that could not be recorded, in the words of its command line.
const char *WillNotUndoIt() {
  return platform::ShellExpandsMasks() ? "; --undo will not undo it" : "; /U will not undo it";
}

} // namespace

void ReportNothingRenamed(const char *action, const Str255 *path, uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot ");
  AddText(d.what, action);
  if (path != nullptr) {
    AddText(d.what, " ");
    AddQuotedPath(d.what, *path, Str255{});
  }
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; nothing renamed");
  Diagnose(d);
}

void ReportInexactCommandLine() {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the command line is refused: the ANSI code page cannot carry it exactly");
  Diagnose(d);
}

void ReportOutputFailure(uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot write to standard output");
  d.hasReason = true;
  d.reasonCode = code;
  Diagnose(d);
}

void ReportOutputFailureAfter(uint32_t code, int32_t renamed) {
  if (renamed <= 0) {
    ReportNothingRenamed("write to standard output", nullptr, code);
    return;
  }
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot write to standard output");
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; ");
  AddNumber(d.meaning, renamed);
  AddText(d.meaning, renamed == 1 ? " file was renamed" : " files were renamed");
  Diagnose(d);
}

void ReportLeftOut(int32_t leftOut, int32_t capacity, const Str255 &directory,
                   const Str255 *cutAgain, const Str255 *narrower) {
  Diagnostic d = NoDiagnostic();
  AddNumber(d.what, leftOut);
  AddText(d.what, " qualifying names left out: one run renames at most ");
  AddNumber(d.what, capacity);
  if (cutAgain == nullptr) {
    AddText(d.meaning, "; the same command run again renames the rest");
  } else {
    AddText(d.meaning, "; the same command run again would cut ");
    AddQuotedPath(d.meaning, directory, *cutAgain);
    AddText(d.meaning, " again");
    if (narrower != nullptr) {
      AddText(d.meaning, "; the mask ");
      AddQuotedPath(d.meaning, Str255{}, *narrower);
      AddText(d.meaning, " takes the rest and none of the new names");
    }
  }
  Diagnose(d);
}

void ReportSkipped(uint32_t skipped) {
  Diagnostic d = NoDiagnostic();
  AddNumber(d.what, skipped);
  AddText(d.what, " names skipped: the ANSI code page cannot carry them exactly");
  Diagnose(d);
}

namespace {

// "cannot rename "a" to "b": reason", or what would fail.
Diagnostic RenameDiagnostic(bool predicted, const Str255 &directory, const Str255 &oldName,
                            const Str255 &newName, uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, predicted ? "would fail to rename " : "cannot rename ");
  AddQuotedPath(d.what, directory, oldName);
  AddText(d.what, " to ");
  AddQuotedPath(d.what, directory, newName);
  d.hasReason = true;
  d.reasonCode = code;
  return d;
}

// A real run says what failed; a preview says what would, with the same counts.
void ReportRename(bool predicted, const Str255 &directory, const Str255 &oldName,
                  const Str255 &newName, uint32_t code, const platform::MoveLeftovers *left,
                  int32_t renamed, int32_t planned) {
  Diagnostic d = RenameDiagnostic(predicted, directory, oldName, newName, code);
  if (left != nullptr)
    AddLeftovers(d.meaning, directory, *left);
  AddNumber(d.counts, renamed);
  AddText(d.counts, " of ");
  AddNumber(d.counts, planned);
  AddText(d.counts, predicted ? " would be renamed, " : " renamed, ");
  AddNumber(d.counts, planned - renamed - 1);
  AddText(d.counts, " not tried");
  Diagnose(d);
}

} // namespace

void ReportRenameFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                         uint32_t code, const platform::MoveLeftovers &left, int32_t renamed,
                         int32_t planned) {
  ReportRename(false, directory, oldName, newName, code, &left, renamed, planned);
}

void ReportPredictedFailure(const Str255 &directory, const Str255 &oldName, const Str255 &newName,
                            uint32_t code, int32_t renamed, int32_t planned) {
  ReportRename(true, directory, oldName, newName, code, nullptr, renamed, planned);
}

namespace {

// What holds or takes an entry's new name, in the user's terms: ": "b" exists".
void AddRefusalReason(MessageText &part, const platform::SearchListing &listing,
                      const Str255 &directory, const RenamePlan &plan, int32_t index,
                      const Verdict &verdict) {
  const PlanEntry &entry = plan.slots[index];
  AddText(part, ": ");
  switch (verdict.refusal) {
  case Refusal::kNone:
    break;
  case Refusal::kNameCut:
    AddText(part, "the name found is longer than 255 bytes");
    break;
  case Refusal::kEmptyName:
    AddText(part, "the new name is empty");
    break;
  case Refusal::kCannotMake:
    AddText(part, "the system cannot make that name");
    break;
  case Refusal::kDeviceName:
    AddText(part, "the new name is a device name");
    break;
  case Refusal::kHeldByStaying:
  case Refusal::kHeldByLater:
  case Refusal::kHeldByRefused:
    AddQuotedPath(part, directory, entry.newName);
    AddText(part, verdict.refusal == Refusal::kHeldByStaying ? " exists"
                  : verdict.refusal == Refusal::kHeldByLater
                      ? " exists until its own rename, which comes later"
                      : " keeps its name, as its own rename is refused");
    AddShortNameHolder(part, listing, directory, entry.newName);
    break;
  case Refusal::kTakenBefore:
    AddQuotedPath(part, directory, entry.newName);
    AddText(part, " is the new name of ");
    AddQuotedPath(part, directory, plan.slots[verdict.other].oldName);
    AddText(part, " too");
    break;
  case Refusal::kOwnName:
    AddQuotedPath(part, directory, entry.newName);
    AddText(part, " is the file's own name");
    break;
  }
}

} // namespace

void ReportRefusedEntry(RefusalWording wording, const platform::SearchListing &listing,
                        const Str255 &directory, const RenamePlan &plan, int32_t index,
                        const Verdict &verdict) {
  const PlanEntry &entry = plan.slots[index];
  Diagnostic d = NoDiagnostic();
  switch (wording) {
  case RefusalWording::kRefused:
    AddText(d.what, "cannot rename ");
    break;
  case RefusalWording::kPredictedRefused:
    AddText(d.what, "would fail to rename ");
    break;
  case RefusalWording::kSkipped:
    AddText(d.what, "skipped renaming ");
    break;
  case RefusalWording::kPredictedSkipped:
    AddText(d.what, "would skip renaming ");
    break;
  }
  AddQuotedPath(d.what, directory, entry.oldName);
  AddText(d.what, " to ");
  AddQuotedPath(d.what, directory, entry.newName);
  AddRefusalReason(d.meaning, listing, directory, plan, index, verdict);
  Diagnose(d);
}

void ReportRefusalEnd(bool predicted, bool undo, int32_t refused, int32_t planned) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, predicted ? "nothing would be renamed: " : "nothing renamed: ");
  if (!undo)
    AddText(d.what, "the names refuse ");
  AddNumber(d.what, refused);
  AddText(d.what, " of ");
  AddNumber(d.what, planned);
  AddText(d.what, undo ? " files cannot be put back" : " renames");
  if (refused < planned) {
    AddText(d.what, predicted ? "; /S would " : "; /S ");
    if (undo)
      AddText(d.what, predicted ? "put back the other " : "puts back the other ");
    else
      AddText(d.what, predicted ? "rename the other " : "renames the other ");
    AddNumber(d.what, planned - refused);
  }
  Diagnose(d);
}

void ReportNothingToUndo(bool recordRead) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, recordRead ? "nothing to undo: every file of the last run has its old name"
                             : "nothing to undo: no run is recorded");
  Diagnose(d);
}

void ReportRecordMalformed() {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the record of the last run is damaged; nothing renamed");
  Diagnose(d);
}

void ReportRecordedDirectoryChanged(const Str255 &directory) {
  Diagnostic d = NoDiagnostic();
  AddQuotedPath(d.what, directory, Str255{});
  AddText(d.what, " is not the directory the last run renamed in; nothing renamed");
  Diagnose(d);
}

void ReportRecordedFileGone(bool skipped, bool predicted, const Str255 &directory,
                            const Str255 &oldName, const Str255 &newName) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, !skipped    ? "cannot undo "
                  : predicted ? "would skip undoing "
                              : "skipped undoing ");
  AddQuotedPath(d.what, directory, oldName);
  AddText(d.what, " => ");
  AddQuotedPath(d.what, directory, newName);
  AddText(d.what, ": the file is under neither name now");
  Diagnose(d);
}

void ReportUndoDirectory(const Str255 &directory) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "undoing the last run, in ");
  AddQuotedPath(d.what, directory, Str255{});
  Diagnose(d);
}

void ReportRunNotRecorded(uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot record this run");
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, WillNotUndoIt());
  Diagnose(d);
}

void ReportRunNotRecordedForTheEnvironment() {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot record this run: ");
  AddText(d.what, platform::RecordFolderVariables());
  AddText(d.what, " an absolute path");
  AddText(d.what, WillNotUndoIt());
  Diagnose(d);
}

void ReportRecordUntrusted(platform::RecordTrust trust) {
  using platform::RecordTrust;
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the record of the last run is not trusted: ");
  AddText(d.what, trust == RecordTrust::kFolderForeign    ? "its folder belongs to another user"
                  : trust == RecordTrust::kFolderWritable ? "others may write in its folder"
                  : trust == RecordTrust::kRecordForeign  ? "it belongs to another user"
                                                          : "others may write it");
  AddText(d.what, "; nothing renamed");
  Diagnose(d);
}

void ReportRecordOfAnotherVersion(bool older) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, older ? "the record of the last run was written by an older version of "
                        : "the record of the last run was written by a newer version of ");
  AddText(d.what, platform::ProgramName());
  AddText(d.what, ", which this one cannot read; nothing renamed");
  Diagnose(d);
}
