#include "cmdline/options.h"

#include "cmdline/words.h"
#include "console/console.h"
#include "console/exit_status.h"

namespace {

bool IsPrefix(const Str255 &w, const char *prefix, int32_t count) {
  return Equals(Copy(w, 1, count), FromCString(prefix));
}

bool IsWord(const Str255 &w, const char *upper, const char *lower) {
  return Equals(w, FromCString(upper)) || Equals(w, FromCString(lower));
}

int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

void AddPattern(RenameOptions &options, const Str255 &text) {
  if (text.length == 0 || options.patternCount >= kPatternCapacity)
    return;
  PatternEntry &slot = options.patterns.slots[options.patternCount];
  ++options.patternCount;
  slot.length = text.length;
  Assign(slot.text, text);
}

enum class OptionWord : uint8_t { kNone, kCount, kCut, kQuotedCut, kListOnly, kSkipRefused };

OptionWord OptionWordOf(const Str255 &w) {
  if (IsPrefix(w, "/F:", 3) || IsPrefix(w, "/f:", 3))
    return OptionWord::kCount;
  if (IsPrefix(w, "/C:", 3) || IsPrefix(w, "/c:", 3))
    return OptionWord::kCut;
  if (IsPrefix(w, "\"/C:", 4) || IsPrefix(w, "\"/c:", 4))
    return OptionWord::kQuotedCut;
  if (IsWord(w, "/L", "/l"))
    return OptionWord::kListOnly;
  if (IsWord(w, "/S", "/s"))
    return OptionWord::kSkipRefused;
  return OptionWord::kNone;
}

void WriteLine(const char *text) {
  WriteText(FromCString(text));
  EndLine();
}

// The undo's line: its word for the platform and at most /L and /S beside it, in any order.
bool ReadUndo(const Str255 &line, int16_t n, bool shellExpands, RenameOptions &options) {
  const Str255 undoWord = FromCString(shellExpands ? "--undo" : "/U");
  bool undo = false;
  for (int16_t k = 1; k <= n && n <= 3; ++k) {
    Str255 w = WordAt(line, k);
    if (!undo && (Equals(w, undoWord) || (!shellExpands && Equals(w, FromCString("/u")))))
      undo = true;
    else if (!options.listOnly && IsWord(w, "/L", "/l"))
      options.listOnly = true;
    else if (!options.skipRefused && IsWord(w, "/S", "/s"))
      options.skipRefused = true;
    else
      return false;
  }
  options.undo = undo;
  return undo;
}

struct CountReading {
  int16_t value;
  CountFault fault;
};

CountReading ReadCount(const Str255 &text) {
  int32_t i = 0;
  int32_t n = text.length;
  while (i < n && (text.bytes[i] == ' ' || text.bytes[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < n && (text.bytes[i] == '-' || text.bytes[i] == '+')) {
    negative = text.bytes[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  if (i < n && text.bytes[i] == '$') {
    base = 16;
    ++i;
  } else if (i < n && text.bytes[i] == '%') {
    base = 2;
    ++i;
  }
  if (i >= n)
    return {0, CountFault::kNotANumber};
  uint64_t limit = base == 10 ? 2147483647u : 4294967295u;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < n; ++i) {
    int32_t digit = DigitValue(text.bytes[i]);
    if (digit < 0 || static_cast<uint32_t>(digit) >= base)
      return {0, CountFault::kNotANumber};
    // Read on to the end: a byte that is no digit after too many digits still makes no number.
    if (!tooLarge)
      magnitude = magnitude * base + static_cast<uint32_t>(digit);
    tooLarge = tooLarge || magnitude > limit;
  }
  CountFault outOfRange = negative ? CountFault::kNegative : CountFault::kOutOfRange;
  if (tooLarge)
    return {0, outOfRange};
  uint32_t value = static_cast<uint32_t>(magnitude);
  if (negative)
    value = 0u - value;
  int16_t count = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
  // "65536" reads as 0 and "40000" as negative, neither what was typed; "65539" reads as 3 and is
  // used as it reads.
  bool unusable = count < 0 || (count == 0 && magnitude != 0);
  return {count, unusable ? outOfRange : CountFault::kNone};
}

// Whether w, word k, is an option; an option that sets nothing (an empty cut text) is one still.
bool ReadOption(RenameOptions &options, const Str255 &w, int16_t k) {
  int32_t n = w.length;
  switch (OptionWordOf(w)) {
  case OptionWord::kNone:
    return false;
  case OptionWord::kCount: {
    CountReading count = ReadCount(Copy(w, 4, n - 3));
    options.cutCount = count.value;
    options.countFault = count.fault;
    options.countWord = k;
    break;
  }
  case OptionWord::kCut:
    AddPattern(options, Copy(w, 4, n - 3));
    break;
  case OptionWord::kQuotedCut:
    // The quoted form drops the word's last byte, its closing quote when nothing follows it.
    AddPattern(options, Copy(w, 5, n - 5));
    break;
  case OptionWord::kListOnly:
    options.listOnly = true;
    break;
  case OptionWord::kSkipRefused:
    options.skipRefused = true;
    break;
  }
  return true;
}

} // namespace

int16_t ParseCount(const Str255 &text) { return ReadCount(text).value; }

CountFault CountFaultOf(const Str255 &text) { return ReadCount(text).fault; }

namespace {

// A word that reads as an option where the mask belongs, though the mask is never read as one.
bool ReadsAsOption(const Str255 &w) { return OptionWordOf(w) != OptionWord::kNone; }

// A word is judged without its leading double quote, which the word rule keeps: "/L" typed in
// quotes at cmd is /L mistyped, not a plain word to ignore while the run renames.
bool LooksLikeAnOption(const Str255 &w) {
  int32_t at = w.length > 0 && w.bytes[0] == '"' ? 1 : 0;
  return at < w.length && (w.bytes[at] == '/' || w.bytes[at] == '-');
}

// The undo's word where it cannot be the undo (ReadUndo said no): its index, or 0.
int16_t UndoWordAmongOthers(const Str255 &line, int16_t n, bool shellExpands) {
  for (int16_t k = 1; k <= n; ++k) {
    Str255 w = WordAt(line, k);
    if (shellExpands ? Equals(w, FromCString("--undo")) : IsWord(w, "/U", "/u"))
      return k;
  }
  return 0;
}

// The last word is the only one that can leave a quote open: an open quote runs to the line's end.
bool LastWordTakesInAnOption(const Str255 &line, int16_t n) {
  Str255 head;
  Str255 option;
  return n >= 2 && TakesInAnOption(WordAt(line, n), head, option);
}

void ClearOptions(RenameOptions &options) {
  options.mask = Str255{};
  options.cutCount = 0;
  options.patternCount = 0;
  options.listOnly = false;
  options.skipRefused = false;
  options.strayWord = 0;
  options.countWord = 0;
  options.countFault = CountFault::kNone;
  options.undo = false;
}

// The words that only one word alone asks for: --help, -h and --version after a shell, /? and -?
// at cmd, whose users ask so first.
bool ReadQuestion(const Str255 &only, bool shellExpands, Request &request) {
  request = Request::kHelp;
  if (!shellExpands)
    return IsWord(only, "/?", "-?");
  if (Equals(only, FromCString("--version"))) {
    request = Request::kVersion;
    return true;
  }
  return IsWord(only, "--help", "-h");
}

} // namespace

bool TakesInAnOption(const Str255 &w, Str255 &head, Str255 &option) {
  int32_t n = w.length;
  if (n == 0 || w.bytes[0] != '"')
    return false;
  for (int32_t i = 1; i < n; ++i) {
    if (w.bytes[i] == '"')
      return false;
  }
  int32_t at = 1;
  while (at < n && w.bytes[at] != ' ')
    ++at;
  head = Copy(w, 2, at - 1);
  while (at < n) {
    while (at < n && w.bytes[at] == ' ')
      ++at;
    int32_t start = at;
    while (at < n && w.bytes[at] != ' ')
      ++at;
    Str255 piece = Copy(w, start + 1, at - start);
    if (piece.length > 0 && ReadsAsOption(piece)) {
      option = piece;
      return true;
    }
  }
  return false;
}

Request ParseOptions(const Str255 &line, bool shellExpands, RenameOptions &options) {
  ClearOptions(options);
  int16_t n = CountWords(line);
  if (ReadUndo(line, n, shellExpands, options))
    return Request::kUndo;
  options.listOnly = false;
  options.skipRefused = false;
  Request question = Request::kUsage;
  if (n == 1 && ReadQuestion(WordAt(line, 1), shellExpands, question))
    return question;
  int16_t undoWord = UndoWordAmongOthers(line, n, shellExpands);
  if (undoWord != 0) {
    options.strayWord = undoWord;
    return Request::kUndoBeside;
  }
  if (shellExpands && n >= 1 && ReadsAsOption(WordAt(line, 1))) {
    options.strayWord = 1;
    return Request::kOptionForMask;
  }
  if (n < 2)
    return Request::kUsage;
  if (LastWordTakesInAnOption(line, n)) {
    options.strayWord = n;
    return Request::kQuoteLeftOpen;
  }
  options.mask = WordAt(line, 1);
  for (int16_t k = 2; k <= n; ++k) {
    Str255 w = WordAt(line, k);
    if (!ReadOption(options, w, k) && options.strayWord == 0 &&
        (shellExpands || LooksLikeAnOption(w)))
      options.strayWord = k;
  }
  // The word is named whether or not the line has a cut: "-F:2" typed for "/F:2" is the reason
  // the line has none.
  if (options.strayWord != 0)
    return Request::kStrayWord;
  bool nothingToCut = options.cutCount == 0 && options.patternCount == 0;
  if (shellExpands && options.countFault != CountFault::kNone &&
      (options.cutCount < 0 || nothingToCut))
    return Request::kCountRefused;
  if (options.cutCount < 0 || nothingToCut)
    return Request::kUsage;
  return Request::kRenames;
}

void WriteUsage() {
  WriteLine("");
  WriteLine("CropName renames files cutting out some parts of the name. Usage:");
  WriteLine("CropName filemask [options]");
  WriteLine("     /F:n           truncate first n characters");
  WriteLine("     /C:part        cut out substring part");
  WriteLine("    \"/C:part \"      cut out substring part (containing space)");
  WriteLine("");
}

void ShowUsage() {
  WriteUsage();
  Terminate(kExitRefused);
}
