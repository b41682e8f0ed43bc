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

// A name the shell put in for the mask names an entry here; quotes are how one with blanks came.
bool NamesAnEntry(const Str255 &word) {
  char name[kStrBound + 1];
  ToCString(SearchMask(word), name);
  return name[0] != '\0' && platform::GetFileAttributesA(name) != platform::INVALID_FILE_ATTRIBUTES;
}

// The argument as it was given: the command line wraps one that is empty or holds a blank in
// double quotes of its own, which would show an empty one as """".
Str255 AsGiven(const Str255 &word) {
  bool wrapped = word.length >= 2 && word.bytes[0] == '"' && word.bytes[word.length - 1] == '"' &&
                 std::memchr(word.bytes + 1, '"', word.length - 2u) == nullptr;
  return wrapped ? Copy(word, 2, word.length - 2) : word;
}

// "-n", "--dry-run", "/list": a habit of other tools, or an option mistyped.
bool LooksLikeAnOption(const Str255 &word) {
  int32_t at = word.length > 0 && word.bytes[0] == '"' ? 1 : 0;
  return at < word.length && (word.bytes[at] == '-' || word.bytes[at] == '/');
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

} // namespace

void ReportNoCommandLine(uint32_t code) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "cannot read the command line");
  d.hasReason = true;
  d.reasonCode = code;
  AddText(d.meaning, "; nothing renamed");
  Diagnose(d);
}

void ReportLongCommandLine(size_t length, size_t bound) {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the command line is ");
  AddNumber(d.what, static_cast<int64_t>(length));
  AddText(d.what, " bytes long; at most ");
  AddNumber(d.what, static_cast<int64_t>(bound));
  AddText(d.what, " are read");
  Diagnose(d);
}

void ReportInexactCommandLine() {
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the command line is refused: the ANSI code page cannot carry it exactly");
  Diagnose(d);
}

void ReportStrayWord(const Str255 &word) {
  Diagnostic d = NoDiagnostic();
  AddQuotedPath(d.what, Str255{}, AsGiven(word));
  if (NamesAnEntry(word)) {
    // Two names given on purpose are as likely as a mask the shell expanded: only what is known.
    AddText(d.what, " is no option but an existing name: only one mask is read, and an unquoted "
                    "mask is expanded by the shell into such names, so quote the mask");
  } else {
    AddText(d.what, LooksLikeAnOption(word)
                        ? " is no option: the options are /F:n, /C:part and /L"
                        : " is no option, and only one mask is read: the options are /F:n, "
                          "/C:part and /L");
  }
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
