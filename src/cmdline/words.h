// The command line split into words by the program's own rule: blanks separate words, a double
// quote outside quotes opens a new word, quotes group blanks, and the quotes stay in the word.
#pragma once

#include "text/str255.h"

#include <cstddef>
#include <cstdint>

// Index of the last word (word 0 is the program path); -1 when the line holds no word.
int16_t CountWords(const Str255 &line);
// Word k as it stands in the line, quotes included; empty past the last word.
Str255 WordAt(const Str255 &line, int32_t k);

// One word of bytes[0..count), by the same rule, where no bound of 255 bytes applies: for a line
// too long to read, to tell why it is. first and length give the word; at is where the search
// for the next word begins.
struct RawWord {
  size_t first;
  size_t length;
};

// The word that starts at or after at (0 for the first), which moves past it; false past the last.
bool NextRawWord(const char *bytes, size_t count, size_t &at, RawWord &word);
