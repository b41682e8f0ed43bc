#include "cmdline/options.h"

#include "cmdline/words.h"
#include "console/console.h"
#include "console/exit_status.h"

namespace {

bool IsPrefix(const Str255 &w, const char *prefix, int32_t count) {
  return Equals(Copy(w, 1, count), FromCString(prefix));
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

// Whether w is an option; an option that sets nothing (an empty cut text) is one still.
bool ReadOption(RenameOptions &options, const Str255 &w) {
  int32_t n = w.length;
  bool option = false;
  if (IsPrefix(w, "/F:", 3) || IsPrefix(w, "/f:", 3)) {
    options.cutCount = ParseCount(Copy(w, 4, n - 3));
    option = true;
  }
  if (IsPrefix(w, "/C:", 3) || IsPrefix(w, "/c:", 3)) {
    AddPattern(options, Copy(w, 4, n - 3));
    option = true;
  }
  // The quoted form drops the word's last byte, which is its closing quote when nothing follows it.
  if (IsPrefix(w, "\"/C:", 4) || IsPrefix(w, "\"/c:", 4)) {
    AddPattern(options, Copy(w, 5, n - 5));
    option = true;
  }
  if (Equals(w, FromCString("/L")) || Equals(w, FromCString("/l"))) {
    options.listOnly = true;
    option = true;
  }
  if (Equals(w, FromCString("/S")) || Equals(w, FromCString("/s"))) {
    options.skipRefused = true;
    option = true;
  }
  return option;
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
    else if (!options.listOnly && (Equals(w, FromCString("/L")) || Equals(w, FromCString("/l"))))
      options.listOnly = true;
    else if (!options.skipRefused && (Equals(w, FromCString("/S")) || Equals(w, FromCString("/s"))))
      options.skipRefused = true;
    else
      return false;
  }
  options.undo = undo;
  return undo;
}

} // namespace

int16_t ParseCount(const Str255 &text) {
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
    return 0;
  uint64_t limit = base == 10 ? 2147483647u : 4294967295u;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    int32_t digit = DigitValue(text.bytes[i]);
    if (digit < 0 || static_cast<uint32_t>(digit) >= base)
      return 0;
    magnitude = magnitude * base + static_cast<uint32_t>(digit);
    if (magnitude > limit)
      return 0;
  }
  uint32_t value = static_cast<uint32_t>(magnitude);
  if (negative)
    value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

Request ReadOptions(const Str255 &line, bool shellExpands, RenameOptions &options) {
  options.mask = Str255{};
  options.cutCount = 0;
  options.patternCount = 0;
  options.listOnly = false;
  options.skipRefused = false;
  options.strayWord = 0;
  options.undo = false;
  int16_t n = CountWords(line);
  if (ReadUndo(line, n, shellExpands, options))
    return Request::kUndo;
  options.listOnly = false;
  options.skipRefused = false;
  if (shellExpands && n == 1) {
    Str255 only = WordAt(line, 1);
    if (Equals(only, FromCString("--help")) || Equals(only, FromCString("-h")))
      return Request::kHelp;
    if (Equals(only, FromCString("--version")))
      return Request::kVersion;
  }
  if (n < 2)
    return Request::kUsage;
  options.mask = WordAt(line, 1);
  for (int16_t k = 2; k <= n; ++k) {
    if (!ReadOption(options, WordAt(line, k)) && options.strayWord == 0)
      options.strayWord = k;
  }
  // The word is named whether or not the line has a cut: "-F:2" typed for "/F:2" is the reason
  // the line has none.
  if (shellExpands && options.strayWord != 0)
    return Request::kStrayWord;
  if (options.cutCount < 0 || (options.cutCount == 0 && options.patternCount == 0))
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
