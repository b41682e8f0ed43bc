#include "rename/run.h"

#include "cmdline/options.h"
#include "cmdline/words.h"
#include "console/console.h"
#include "console/exit_status.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
#include "rename/answers.h"
#include "rename/carry_out.h"
#include "rename/messages.h"
#include "rename/paths.h"
#include "rename/plan.h"
#include "rename/preview.h"
#include "rename/record.h"
#include "rename/refused_lines.h"
#include "rename/rewrite.h"
#include "rename/undo.h"

#include <cstdint>
#include <cstring>

namespace {

// Braced, so that it is zero from the load: default construction would be a loop at start-up
// that touches every page of it, on every run.
RenamePlan plan = {};
CharRule charRule;
// The cut texts the search asks of each name, when there is no leading cut.
CutTexts searchCuts;
// What the search read of the directory, for the check of the plan against its names.
platform::SearchListing searchListing = {};

// What the search phase leaves for the rename phase, besides the plan.
struct SearchOutcome {
  bool searchFailed; // the directory could not be entered or read: nothing was planned
  uint32_t searchError;
  bool listingFailed;
  uint32_t listingError;
  int32_t leftOut;  // qualifying names past the plan's capacity
  uint32_t skipped; // names the search could not hand over exactly
  // What the names left out share: their longest common prefix, and the length of the shortest.
  Str255 leftPrefix;
  int32_t leftShortest;
};

// Takes count more left-out names into what they share: prefix, the longest they share, and
// shortest, the length of the shortest of them.
void NoteLeftOut(SearchOutcome &outcome, const char *prefix, int32_t prefixLength,
                 int32_t shortest, uint32_t count) {
  if (outcome.leftOut == 0) {
    auto bound = static_cast<int32_t>(kStrBound);
    outcome.leftPrefix.length = static_cast<uint8_t>(prefixLength > bound ? bound : prefixLength);
    std::memcpy(outcome.leftPrefix.bytes, prefix, outcome.leftPrefix.length);
    outcome.leftShortest = shortest;
  } else {
    int32_t same = 0;
    while (same < outcome.leftPrefix.length && same < prefixLength &&
           outcome.leftPrefix.bytes[same] == prefix[same])
      ++same;
    outcome.leftPrefix.length = static_cast<uint8_t>(same);
    if (shortest < outcome.leftShortest)
      outcome.leftShortest = shortest;
  }
  uint64_t total = static_cast<uint64_t>(outcome.leftOut) + count;
  outcome.leftOut = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// True, with the status the program ends with, when the command line is refused before it is
// read: a longer line would lose its tail without the user knowing; a mask with a character put
// in for one the code page lacks would search for other names.
bool RefusedCommandLine(unsigned &status) {
  if (!platform::CommandLineIsExact()) {
    ReportInexactCommandLine();
    status = kExitRefused;
    return true;
  }
  const char *line = platform::GetCommandLineA();
  if (line == nullptr) {
    ReportNothingRenamed("read the command line", nullptr, platform::GetLastError());
    status = kExitIncomplete;
    return true;
  }
  size_t length = std::strlen(line);
  if (length <= kStrBound)
    return false;
  ReportLongCommandLine(line, length, kStrBound);
  status = kExitRefused;
  return true;
}

// Made at the load, not on every line.
const Str255 kArrow = {4, {' ', '=', '>', ' '}};

void ListEntry(const PlanEntry &entry, SearchOutcome &outcome) {
  WriteName(entry.oldName);
  WriteText(kArrow);
  WriteName(entry.newName);
  EndLine();
  // Taken at once so that the following lines are still written; the plan is never carried out.
  if (TakeIoStatus() != 0 && !outcome.listingFailed) {
    outcome.listingFailed = true;
    outcome.listingError = LastIoErrorCode();
  }
}

void PlanName(const platform::WIN32_FIND_DATAA &record, const RenameOptions &options,
              SearchOutcome &outcome) {
  Str255 oldName = FromCString(record.cFileName);
  if (NamesDirectoryItself(oldName))
    return;
  // Past a full plan a name is only counted; its new name would never be read.
  if (plan.planCount >= kPlanCapacity) {
    if (Qualifies(oldName, options, charRule)) {
      auto length = static_cast<int32_t>(std::strlen(record.cFileName));
      NoteLeftOut(outcome, record.cFileName, length, length, 1);
    }
    return;
  }
  Rewrite rewrite = RewriteName(oldName, options, true, charRule);
  if (!rewrite.qualifies)
    return;
  // The listing, the preview and the rename all use the name the system will store.
  rewrite.newName.length = static_cast<uint8_t>(
      platform::StoredNameLength(rewrite.newName.bytes, rewrite.newName.length));
  PlanEntry &entry = plan.slots[plan.planCount];
  ++plan.planCount;
  // Only the bytes in use: a whole Str255 is 256 bytes, most of them never read.
  Assign(entry.oldName, oldName);
  Assign(entry.newName, rewrite.newName);
  entry.oldNameCut = record.cFileName[oldName.length] != '\0';
  ListEntry(entry, outcome);
}

// The names the search did not keep qualified, so each is one left out.
void NoteLeftOutBySearch(SearchOutcome &outcome, const platform::NamesNotKept &notKept) {
  if (notKept.count == 0)
    return;
  size_t shortest = notKept.shortest;
  NoteLeftOut(outcome, notKept.prefix, static_cast<int32_t>(notKept.prefixLength),
              shortest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(shortest), notKept.count);
}

void FailSearch(SearchOutcome &outcome) {
  platform::DWORD code = platform::GetLastError();
  if (platform::SearchFoundNothing(code))
    return;
  outcome.searchFailed = true;
  outcome.searchError = code;
}

// Whether a search of mask, run again after the plan, would find newName.
bool MaskTakesNewName(const char *mask, const Str255 &newName) {
  char name[kStrBound + 1];
  ToCString(newName, name);
  return name[0] != '\0' && platform::MaskTakesName(mask, name);
}

// The first new name that a second search of the mask would take again and cut once more, or
// nullptr when none would: then the same command finishes what the plan's capacity left out.
const Str255 *NewNameCutAgain(const Str255 &pattern, const RenameOptions &options) {
  char mask[kStrBound + 1];
  ToCString(pattern, mask);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const Str255 &newName = plan.slots[i].newName;
    if (MaskTakesNewName(mask, newName) && Qualifies(newName, options, charRule))
      return &newName;
  }
  return nullptr;
}

// A byte that is special in a mask on some platform (a wildcard, a bracket expression, an
// escape): a prefix holding one is no literal there.
bool IsWildcardByte(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\' || c == '<' || c == '>' || c == '"';
}

// The mask's name part with the left-out names' shared prefix in front, in place of its own
// literal head: a mask of the form head*tail, with no other wildcard, becomes prefix*tail, which
// takes only names the mask takes, and every name left out, since each starts with the prefix
// and is long enough to hold it and the tail apart. False where no such mask is known, or where
// it would take a new name too, and cut it again.
bool NarrowerMask(const Str255 &directory, const Str255 &pattern, const SearchOutcome &outcome,
                  Str255 &narrower) {
  int32_t star = -1;
  for (int32_t i = 0; i < pattern.length; ++i) {
    if (!IsWildcardByte(pattern.bytes[i]))
      continue;
    if (star >= 0 || pattern.bytes[i] != '*')
      return false;
    star = i;
  }
  if (star < 0)
    return false;
  int32_t tail = pattern.length - star - 1;
  int32_t length = 0;
  while (length < outcome.leftPrefix.length && !IsWildcardByte(outcome.leftPrefix.bytes[length]))
    ++length;
  if (length > outcome.leftShortest - tail)
    length = outcome.leftShortest - tail;
  if (length <= star)
    return false;
  length = static_cast<int32_t>(
      CompleteLength(charRule, outcome.leftPrefix.bytes, static_cast<size_t>(length)));
  if (length <= star ||
      std::memcmp(outcome.leftPrefix.bytes, pattern.bytes, static_cast<size_t>(star)) != 0)
    return false;
  if (directory.length + length + 1 + tail > static_cast<int32_t>(kStrBound))
    return false;
  Str255 namePart = Copy(outcome.leftPrefix, 1, length);
  Append(namePart, Copy(pattern, star + 1, tail + 1));
  char mask[kStrBound + 1];
  ToCString(namePart, mask);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    if (MaskTakesNewName(mask, plan.slots[i].newName))
      return false;
  }
  narrower = directory;
  Append(narrower, namePart);
  return true;
}

// The directory is entered first, so that the renames happen where the search looked even if its
// path is swapped for another meanwhile.
SearchOutcome SearchAndPlan(const Str255 &directory, const Str255 &pattern,
                            const RenameOptions &options) {
  SearchOutcome outcome = {false, 0, false, 0, 0, 0, Str255{}, 0};
  char buffer[platform::kFindNameBytes];
  if (directory.length > 0) {
    ToCString(directory, buffer);
    if (!platform::SetCurrentDirectoryA(buffer)) {
      FailSearch(outcome);
      return outcome;
    }
  }
  // The system would answer "." and ".." with the name of the directory they resolve to.
  if (pattern.length == 0 || NamesDirectoryItself(pattern))
    return outcome;
  ToCString(pattern, buffer);
  // With a leading cut every name qualifies, and with cut texts alone the search keeps only the
  // names that qualify: either way the plan takes the first names kept, and the search need keep
  // no more.
  bool textsAlone = options.cutCount == 0 && options.patternCount > 0;
  if (textsAlone) {
    static_assert(kMaxCutTexts >= kPatternCapacity, "every cut text is asked");
    for (int32_t i = 0; i < options.patternCount; ++i) {
      const PatternEntry &text = options.patterns.slots[i];
      searchCuts.texts[i] = CutText{&text.text, text.length};
    }
    searchCuts.count = options.patternCount;
    searchCuts.rule = charRule;
  }
  platform::SearchRequest request = {
      options.cutCount > 0 || textsAlone ? static_cast<uint32_t>(kPlanCapacity) : 0,
      textsAlone ? &searchCuts : nullptr};
  platform::WIN32_FIND_DATAA record;
  platform::HANDLE search =
      platform::FindFirstListed(buffer, request, searchListing, &record);
  outcome.skipped = searchListing.skipped;
  if (search == platform::InvalidHandleValue()) {
    FailSearch(outcome);
    return outcome;
  }
  do
    PlanName(record, options, outcome);
  while (platform::FindNextFileA(search, &record));
  // FindNextFileA answers 0 both at the end and when it cannot read on; only the code tells.
  FailSearch(outcome);
  NoteLeftOutBySearch(outcome, searchListing.notKept);
  platform::FindClose(search);
  return outcome;
}

// The options of this run, or nullptr where the line asks for something else: --help and
// --version are answered here, with status set; a refused line gets the usage text, which ends
// the process, a stray word named first.
const RenameOptions *ReadRequest(unsigned &status) {
  static RenameOptions options = {};
  Str255 line = FromCString(platform::GetCommandLineA());
  switch (ParseOptions(line, platform::ShellExpandsMasks(), options)) {
  case Request::kRenames:
  case Request::kUndo:
    return &options;
  case Request::kStrayWord:
    ReportStrayWord(WordAt(line, options.strayWord));
    ShowUsage();
  case Request::kOptionForMask:
    ReportOptionForMask(WordAt(line, options.strayWord));
    ShowUsage();
  case Request::kCountRefused:
    ReportCountRefused(WordAt(line, options.countWord), options.countFault);
    ShowUsage();
  case Request::kUndoBeside:
    ReportUndoBeside(WordAt(line, options.strayWord));
    ShowUsage();
  case Request::kQuoteLeftOpen:
    ReportQuoteLeftOpen(WordAt(line, options.strayWord));
    ShowUsage();
  case Request::kUsage:
    ShowUsage();
  case Request::kHelp:
    WriteHelp(platform::ShellExpandsMasks());
    break;
  case Request::kVersion:
    WriteVersion();
    break;
  }
  // The usage text refuses a line whether or not it was written; an answer to --help or
  // --version that was not written is no answer, and the status must say so.
  status = kExitDone;
  if (TakeIoStatus() != 0) {
    ReportOutputFailure(LastIoErrorCode());
    status = kExitIncomplete;
  }
  return nullptr;
}

unsigned RunRenames() {
  unsigned status = kExitDone;
  if (RefusedCommandLine(status))
    return status;
  const RenameOptions *read = ReadRequest(status);
  if (read == nullptr)
    return status;
  const RenameOptions &options = *read;
  if (options.undo)
    return RunUndo(options.listOnly, options.skipRefused);
  Str255 searchMask = SearchMask(options.mask);
  Str255 directory = DirectoryPart(searchMask);

  SearchOutcome outcome = SearchAndPlan(directory, NamePart(searchMask), options);
  if (outcome.searchFailed) {
    // A mask without a directory part searched the current one.
    Str255 searched = directory.length > 0 ? directory : FromCString(".");
    ReportNothingRenamed("search", &searched, outcome.searchError);
    return kExitIncomplete;
  }
  if (outcome.listingFailed)
    ReportOutputFailureAfter(outcome.listingError, 0);
  if (outcome.leftOut > 0) {
    const Str255 *cutAgain = NewNameCutAgain(NamePart(searchMask), options);
    Str255 narrower;
    bool narrowerKnown =
        cutAgain != nullptr && NarrowerMask(directory, NamePart(searchMask), outcome, narrower);
    ReportLeftOut(outcome.leftOut, kPlanCapacity, directory, cutAgain,
                  narrowerKnown ? &narrower : nullptr);
  }
  if (outcome.skipped > 0)
    ReportSkipped(outcome.skipped);
  if (outcome.listingFailed)
    return kExitIncomplete;
  bool incomplete = outcome.leftOut > 0 || outcome.skipped > 0;
  NamesJudgement how = {options.skipRefused, options.listOnly, false, 0};
  if (options.listOnly)
    return FinishPreview(plan, searchListing, directory, incomplete, how);

  // A plan that the names already refuse would leave the directory half renamed, and the same
  // command run again after the clash is mended would cut the names already cut once more.
  platform::DirectoryAnswers answers;
  AskRunDirectory(plan, true, answers);
  const RenamePlan *toRename = JudgeByNames(plan, searchListing, directory, answers, how);
  if (toRename == nullptr)
    return kExitIncomplete;
  // Only what is renamed is recorded: an undo must not take a skipped file for one put back.
  int32_t failed = -1;
  if (toRename->planCount > 0) {
    RecordRun(*toRename);
    failed = RenamePlanned(*toRename, answers);
    if (failed == 0)
      PutBackPreviousRecord();
  }
  status = EndRenames(*toRename, directory, failed);
  return status == kExitDone && incomplete ? kExitIncomplete : status;
}

} // namespace

void RunProgram(int argc, char **argv) {
  platform::StartPlatform(argc, argv);
  // Asked once: the cuts and the terminal's escapes read names by this rule, as the search does.
  platform::GetCharRule(charRule);
  StartConsole(charRule);
  Terminate(RunRenames());
}
