// The command line split into words by the program's own rule: blanks separate words, a double
// quote outside quotes opens a new word, quotes group blanks, and the quotes stay in the word.
#pragma once

#include "text/str255.h"

#include <cstdint>

// Index of the last word (word 0 is the program path); -1 when the line holds no word.
int16_t CountWords(const Str255 &line);
// Word k as it stands in the line, quotes included; empty past the last word.
Str255 WordAt(const Str255 &line, int32_t k);
