#include "rename/refused_lines.h"

#include "cmdline/words.h"
#include "console/diagnostic.h"
#include "platform/platform.h"
#include "rename/paths.h"

#include <cstring>

namespace {

void AddQuotedWord(MessageText &part, const Str255 &word) {
  AddText(part, "\"");
  AddName(part, word.bytes, word.length);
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

const char kOptions[] = "the options are /F:n, /C:part, /L and /S";

// How many words of the raw line name existing entries: all of them after the program's path
// (named), and those after the first of them (afterMask), which no quoted mask puts in.
struct NamedWords {
  int32_t named;
  int32_t afterMask;
};

NamedWords CountNamedWords(const char *line, size_t length) {
  NamedWords count = {0, 0};
  size_t at = 0;
  RawWord word;
  for (int32_t k = 0; NextRawWord(line, length, at, word); ++k) {
    // A word past the bound names nothing that a search could take.
    if (k == 0 || word.length > kStrBound)
      continue;
    Str255 text;
    text.length = static_cast<uint8_t>(word.length);
    std::memcpy(text.bytes, line + word.first, word.length);
    if (!NamesAnEntry(text))
      continue;
    ++count.named;
    count.afterMask += k >= 2;
  }
  return count;
}

} // namespace

void ReportStrayWord(const Str255 &word) {
  Diagnostic d = NoDiagnostic();
  AddQuotedWord(d.what, AsGiven(word));
  if (platform::ShellExpandsMasks() && NamesAnEntry(word)) {
    // Two names given on purpose are as likely as a mask the shell expanded: only what is known.
    AddText(d.what, " is no option but an existing name: only one mask is read, and an unquoted "
                    "mask is expanded by the shell into such names, so quote the mask");
  } else if (LooksLikeAnOption(word)) {
    AddText(d.what, " is no option: ");
    AddText(d.what, kOptions);
    if (!platform::ShellExpandsMasks())
      AddText(d.what, "; /U stands alone or with /L or /S");
  } else {
    AddText(d.what, " is no option, and only one mask is read: ");
    AddText(d.what, kOptions);
  }
  Diagnose(d);
}

void ReportOptionForMask(const Str255 &word) {
  Diagnostic d = NoDiagnostic();
  AddQuotedWord(d.what, AsGiven(word));
  AddText(d.what, " stands where the mask belongs: the mask comes first, then the options");
  Diagnose(d);
}

void ReportCountRefused(const Str255 &word, CountFault fault) {
  Diagnostic d = NoDiagnostic();
  AddQuotedWord(d.what, AsGiven(word));
  AddText(d.what, " is refused: its count ");
  switch (fault) {
  case CountFault::kNegative: AddText(d.what, "is negative"); break;
  case CountFault::kOutOfRange: AddText(d.what, "is out of range"); break;
  case CountFault::kNotANumber:
  case CountFault::kNone: AddText(d.what, "is not a number"); break;
  }
  Diagnose(d);
}

void ReportQuoteLeftOpen(const Str255 &word) {
  Str255 head;
  Str255 option;
  TakesInAnOption(word, head, option);
  Diagnostic d = NoDiagnostic();
  AddText(d.what, "the quote before ");
  AddQuotedWord(d.what, head);
  AddText(d.what, " is never closed, so ");
  AddQuotedWord(d.what, option);
  AddText(d.what, " is read as part of that word, not as an option");
  Diagnose(d);
}

void ReportUndoBeside(const Str255 &undoWord) {
  Diagnostic d = NoDiagnostic();
  AddQuotedWord(d.what, undoWord);
  AddText(d.what, " is refused beside other words: it takes only /L and /S");
  Diagnose(d);
}

void ReportLongCommandLine(const char *line, size_t length, size_t bound) {
  Diagnostic d = NoDiagnostic();
  NamedWords words = platform::ShellExpandsMasks() ? CountNamedWords(line, length) : NamedWords{};
  if (words.afterMask > 0) {
    AddText(d.what, "the mask must be quoted: the shell put ");
    AddNumber(d.what, words.named);
    AddText(d.what, " names in for it, and the command line is ");
  } else {
    AddText(d.what, "the command line is ");
  }
  AddNumber(d.what, static_cast<int64_t>(length));
  AddText(d.what, " bytes long; at most ");
  AddNumber(d.what, static_cast<int64_t>(bound));
  AddText(d.what, " are read");
  Diagnose(d);
}
