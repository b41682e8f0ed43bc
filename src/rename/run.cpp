#include "rename/run.h"

#include "cmdline/options.h"
#include "console/console.h"
#include "console/diagnostic.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "rename/rewrite.h"

#include <cstring>

namespace {

RenamePlan plan;

// What the search phase leaves for the rename phase, besides the plan.
struct SearchOutcome {
  bool listingFailed;
  uint32_t listingError;
  int32_t leftOut;  // qualifying names past the plan's capacity
  uint32_t skipped; // names the search could not hand over exactly
};

// The bytes the command line may carry; a longer one would lose its tail without the user knowing.
constexpr size_t kLineBound = 255;

void RefuseLongCommandLine() {
  size_t length = std::strlen(platform::GetCommandLineA());
  if (length <= kLineBound)
    return;
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddText(line, "the command line is ");
  AddNumber(line, static_cast<int64_t>(length));
  AddText(line, " bytes long; at most ");
  AddNumber(line, kLineBound);
  AddText(line, " are read");
  EmitDiagnostic(line);
  Terminate(kExitRefused);
}

// A mask with a character put in for one the code page lacks would search for other names.
void RefuseInexactCommandLine() {
  if (platform::CommandLineIsExact())
    return;
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddText(line, "the command line is refused: the ANSI code page cannot carry it exactly");
  EmitDiagnostic(line);
  Terminate(kExitRefused);
}

// Quotes are how a mask with blanks is given; they are no part of any name.
Str255 WithoutQuotes(const Str255 &mask) {
  Str255 result;
  for (int32_t i = 0; i < mask.length; ++i) {
    if (mask.bytes[i] != '"')
      result.bytes[result.length++] = mask.bytes[i];
  }
  return result;
}

Str255 DirectoryPart(const Str255 &searchMask) {
  size_t length = platform::DirectoryPartLength(searchMask.bytes, searchMask.length);
  return Copy(searchMask, 1, static_cast<int32_t>(length));
}

bool IsDirectoryItself(const Str255 &name) {
  return (name.length == 1 && name.bytes[0] == '.') ||
         (name.length == 2 && name.bytes[0] == '.' && name.bytes[1] == '.');
}

void NoteListingStatus(SearchOutcome &outcome) {
  if (TakeIoStatus() != 0 && !outcome.listingFailed) {
    outcome.listingFailed = true;
    outcome.listingError = LastIoErrorCode();
  }
}

void PlanName(const platform::WIN32_FIND_DATAA &record, const RenameOptions &options,
              SearchOutcome &outcome) {
  Str255 oldName = FromCString(record.cFileName);
  if (IsDirectoryItself(oldName))
    return;
  Rewrite rewrite = RewriteName(oldName, options, true);
  if (!rewrite.qualifies)
    return;
  if (plan.planCount >= kPlanCapacity) {
    ++outcome.leftOut;
    return;
  }
  PlanEntry &entry = plan.slots[plan.planCount];
  ++plan.planCount;
  entry.oldName = oldName;
  entry.newName = rewrite.newName;
  entry.oldNameCut = record.cFileName[oldName.length] != '\0';
  WriteText(entry.oldName);
  WriteText(FromCString(" => "));
  WriteText(entry.newName);
  EndLine();
}

SearchOutcome SearchAndPlan(const Str255 &searchMask, const RenameOptions &options) {
  SearchOutcome outcome = {false, 0, 0, 0};
  char buffer[260];
  ToCString(searchMask, buffer);
  platform::WIN32_FIND_DATAA record;
  platform::HANDLE search = platform::FindFirstFileA(buffer, &record);
  if (search == platform::InvalidHandleValue()) {
    outcome.skipped = platform::SkippedNames();
    return outcome;
  }
  do {
    // A failed listing line is noted at the next name and the plan is then never carried out.
    NoteListingStatus(outcome);
    PlanName(record, options, outcome);
  } while (platform::FindNextFileA(search, &record));
  outcome.skipped = platform::SkippedNames();
  platform::FindClose(search);
  NoteListingStatus(outcome);
  return outcome;
}

void ReportOutputFailure(uint32_t code, bool nothingRenamed) {
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddText(line, "cannot write to standard output");
  AddReason(line, code);
  if (nothingRenamed)
    AddText(line, "; nothing renamed");
  EmitDiagnostic(line);
}

void ReportLeftOut(int32_t leftOut) {
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddNumber(line, leftOut);
  AddText(line, " qualifying names left out: one run renames at most ");
  AddNumber(line, kPlanCapacity);
  EmitDiagnostic(line);
}

void ReportSkipped(uint32_t skipped) {
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddNumber(line, skipped);
  AddText(line, " names skipped: the ANSI code page cannot carry them exactly");
  EmitDiagnostic(line);
}

void AddQuotedPath(DiagnosticLine &line, const Str255 &directory, const Str255 &name) {
  char path[kPathBytes];
  size_t length = JoinPath(directory, name, path);
  AddText(line, "\"");
  AddBytes(line, path, length);
  AddText(line, "\"");
}

void ReportRenameFailure(const Str255 &directory, int32_t failed, uint32_t code) {
  const PlanEntry &entry = plan.slots[failed];
  DiagnosticLine line;
  BeginDiagnostic(line);
  AddText(line, "cannot rename ");
  AddQuotedPath(line, directory, entry.oldName);
  AddText(line, " to ");
  AddQuotedPath(line, directory, entry.newName);
  AddReason(line, code);
  AddText(line, " (");
  AddNumber(line, failed);
  AddText(line, " of ");
  AddNumber(line, plan.planCount);
  AddText(line, " renamed, ");
  AddNumber(line, plan.planCount - failed - 1);
  AddText(line, " not tried)");
  EmitDiagnostic(line);
}

// Index of the entry whose rename failed, or -1 when all succeeded.
int32_t RenamePlanned(const Str255 &directory) {
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    // A cut name may name another file; a name holding a separator would move the file into
    // another directory.
    if (entry.oldNameCut)
      RefuseRename(platform::kErrorNameTooLong);
    else if (!platform::IsBareName(entry.newName.bytes, entry.newName.length))
      RefuseRename(platform::kErrorInvalidName);
    else
      RenameFile(directory, entry.oldName, entry.newName);
    if (TakeIoStatus() != 0)
      return i;
  }
  return -1;
}

} // namespace

void RunRenames() {
  RefuseInexactCommandLine();
  RefuseLongCommandLine();
  const RenameOptions &options = ParseOptions();
  Str255 searchMask = WithoutQuotes(options.mask);
  Str255 directory = DirectoryPart(searchMask);

  SearchOutcome outcome = SearchAndPlan(searchMask, options);
  if (outcome.listingFailed)
    ReportOutputFailure(outcome.listingError, true);
  if (outcome.leftOut > 0)
    ReportLeftOut(outcome.leftOut);
  if (outcome.skipped > 0)
    ReportSkipped(outcome.skipped);
  if (outcome.listingFailed)
    Terminate(kExitIncomplete);

  int32_t failed = RenamePlanned(directory);
  if (failed >= 0) {
    ReportRenameFailure(directory, failed, LastIoErrorCode());
    Terminate(kExitIncomplete);
  }

  WriteInt(plan.planCount);
  WriteText(FromCString(" files renamed."));
  EndLine();
  if (TakeIoStatus() != 0) {
    ReportOutputFailure(LastIoErrorCode(), false);
    Terminate(kExitIncomplete);
  }
  Terminate(outcome.leftOut > 0 || outcome.skipped > 0 ? kExitIncomplete : kExitDone);
}
