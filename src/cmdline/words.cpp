#include "cmdline/words.h"

namespace {

// Every word takes at least one byte of the line.
struct WordTable {
  int16_t first[kStrBound];
  int16_t last[kStrBound];
  int16_t current;
};

void StartWord(WordTable &words, int16_t i) {
  ++words.current;
  words.first[words.current] = i;
  words.last[words.current] = i;
}

void ScanWords(const Str255 &line, WordTable &words) {
  bool inQuote = false;
  bool afterBlank = true;
  words.current = -1;
  for (int16_t i = 1; i <= line.length; ++i) {
    char c = line.bytes[i - 1];
    if (c == '"') {
      if (!inQuote) {
        StartWord(words, i);
        afterBlank = false;
      } else {
        words.last[words.current] = i;
      }
      inQuote = !inQuote;
    } else if (inQuote) {
      words.last[words.current] = i;
      afterBlank = false;
    } else if (c == ' ') {
      afterBlank = true;
    } else if (afterBlank) {
      StartWord(words, i);
      afterBlank = false;
    } else {
      words.last[words.current] = i;
    }
  }
}

} // namespace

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
