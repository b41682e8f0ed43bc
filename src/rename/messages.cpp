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
}

// A name that is taken as another entry's short name looks free in a listing of long names.
void AddShortNameHolder(MessageText &part, const Str255 &directory, const Str255 &name,
                        uint32_t code) {
  char text[kStrBound + 1];
  char holder[platform::kFindNameBytes];
  ToCString(name, text);
  if (code != platform::kErrorTargetExists ||
      !platform::ShortNameHolder(text, name.length, holder))
    return;
  AddText(part, "; that is the short name of ");
  AddQuotedPath(part, directory, FromCString(holder));
}

} // namespace

void ReportNoCommandLine(uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot read the command line");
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

void ReportOutputFailure(uint32_t code, bool nothingRenamed) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot write to standard output");
  d.hasReason = true;
  d.reasonCode = code;
  if (nothingRenamed)
    AddText(d.meaning, "; nothing renamed");
  Diagnose(d);
}

void ReportLeftOut(int32_t leftOut, int32_t capacity) {
  Diagnostic d = NoDiagnostic();
  AddNumber(d.what, leftOut);
  AddText(d.what, " qualifying names left out: one run renames at most ");
  AddNumber(d.what, capacity);
  Diagnose(d);
}

void ReportSkipped(uint32_t skipped) {
  Diagnostic d = NoDiagnostic();
  AddNumber(d.what, skipped);
  AddText(d.what, " names skipped: the ANSI code page cannot carry them exactly");
  Diagnose(d);
}

void ReportSearchFailure(const Str255 &directory, uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot search ");
  AddQuotedPath(d.what, directory.length > 0 ? directory : FromCString("."), Str255{});
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; nothing renamed");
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

void ReportPlanRefused(bool predicted, const Str255 &directory, const Str255 &oldName,
                       const Str255 &newName, uint32_t code) {
  Diagnostic d = RenameDiagnostic(predicted, directory, oldName, newName, code);
  AddShortNameHolder(d.meaning, directory, newName, code);
  AddText(d.meaning, predicted ? "; nothing would be renamed" : "; nothing renamed");
  Diagnose(d);
}

void ReportNothingToUndo(bool recordRead) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, recordRead ? "nothing to undo: every file of the last run has its old name"
                             : "nothing to undo: no run is recorded");
  Diagnose(d);
}

void ReportRecordUnreadable(uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot read the record of the last run");
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; nothing renamed");
  Diagnose(d);
}

void ReportRecordMalformed() {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the record of the last run is damaged; nothing renamed");
  Diagnose(d);
}

void ReportRecordedDirectoryFailure(const Str255 &directory, uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot enter ");
  AddQuotedPath(d.what, directory, Str255{});
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; nothing renamed");
  Diagnose(d);
}

void ReportRecordedDirectoryChanged(const Str255 &directory) {
  Diagnostic d = NoDiagnostic();
  AddQuotedPath(d.what, directory, Str255{});
  AddText(d.what, " is not the directory the last run renamed in; nothing renamed");
  Diagnose(d);
}

void ReportRecordedFileGone(const Str255 &directory, const Str255 &oldName, const Str255 &newName) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot undo ");
  AddQuotedPath(d.what, directory, oldName);
  AddText(d.what, " => ");
  AddQuotedPath(d.what, directory, newName);
  AddText(d.what, ": the file is under neither name now; nothing renamed");
  Diagnose(d);
}
