#include "cmdline/words.h"

namespace {

// Every word takes at least one byte of the line.
struct WordTable {
  int16_t first[kStrBound];
  int16_t last[kStrBound];
  int16_t current;
};

void ScanWords(const Str255 &line, WordTable &words) {
  words.current = -1;
  size_t at = 0;
  RawWord word;
  while (NextRawWord(line.bytes, line.length, at, word)) {
    ++words.current;
    words.first[words.current] = static_cast<int16_t>(word.first + 1);
    words.last[words.current] = static_cast<int16_t>(word.first + word.length);
  }
}

} // namespace

// Between two words no quote is open: a quoted part closes before its word ends, and one left
// open runs to the end of the line. So each word can be found from where the last one ended.
bool NextRawWord(const char *bytes, size_t count, size_t &at, RawWord &word) {
  while (at < count && bytes[at] == ' ')
    ++at;
  if (at >= count)
    return false;
  word.first = at;
  bool inQuote = bytes[at] == '"';
  ++at;
  while (at < count) {
    char c = bytes[at];
    if (inQuote) {
      inQuote = c != '"';
    } else if (c == ' ' || c == '"') {
      break; // a quote outside quotes opens the next word, even right after this one
    }
    ++at;
  }
  word.length = at - word.first;
  return true;
}

int16_t CountWords(const Str255 &line) {
  WordTable words;
  ScanWords(line, words);
  return words.current;
}

Str255 WordAt(const Str255 &line, int32_t k) {
  WordTable words;
  ScanWords(line, words);
  if (k < 0 || k > words.current)
    return Str255{};
  return Copy(line, words.first[k], words.last[k] - words.first[k] + 1);
}
