// The mask and the cuts, read from the command-line words.
#pragma once

#include "text/str255.h"

#include <cstdint>

struct PatternEntry {
  int16_t length; // of text when it was stored; the removal uses this, not text.length
  Str255 text;    // never empty
};

// A 255-byte command line carries at most 50 cut options, so the table never fills.
constexpr int16_t kPatternCapacity = 128;

struct PatternTable {
  PatternEntry slots[kPatternCapacity]; // the first cut text is slots[0]
};

struct RenameOptions {
  Str255 mask;
  int16_t cutCount;
  int16_t patternCount;
  PatternTable patterns;
  bool listOnly; // /L: list the plan and what would fail, rename nothing
};

// A count as the /F: option reads it: optional sign, "$" for hex or "%" for binary, then digits.
// Anything malformed or out of 32-bit range reads as 0; the result is the low 16 bits.
int16_t ParseCount(const Str255 &text);

// Reads the options from a raw command line; false when there is nothing usable to do.
bool ReadOptions(const Str255 &line, RenameOptions &options);

// The options of this run; shows the usage text and ends the process when they are unusable.
const RenameOptions &ParseOptions();

[[noreturn]] void ShowUsage();
