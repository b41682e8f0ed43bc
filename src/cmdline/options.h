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
  bool listOnly;     // /L: list the plan and what would fail, rename nothing
  bool skipRefused = false; // /S: skip the entries whose new names the names refuse, rename the rest
  int16_t strayWord; // the first word after the mask that is no option; 0 when every one is
  bool undo = false; // --undo (Linux) or /U (Windows), alone or beside /L: put the last run back
};

// What a command line asks for.
enum class Request : uint8_t {
  kRenames,   // the options are usable
  kUsage,     // nothing to cut, or a negative count
  kStrayWord, // strayWord refuses the line: the shell may have put it in for the mask, or it is
              // an option mistyped; named with or without a usable cut
  kHelp,      // "--help" or "-h" alone
  kVersion,   // "--version" alone
  kUndo,      // "--undo" where the shell expands masks, "/U" elsewhere; alone or beside /L, /S
};

// A count as the /F: option reads it: optional sign, "$" for hex or "%" for binary, then digits.
// Anything malformed or out of 32-bit range reads as 0; the result is the low 16 bits.
int16_t ParseCount(const Str255 &text);

// Reads the options from a raw command line. Where the arguments came through a shell that
// expands masks (shellExpands), a word that is no option refuses the line: it may be a name the
// shell put in for the mask, or a habit of other tools such as "-n". There, too, "--help", "-h"
// and "--version" alone are asked for; elsewhere they are masks without a cut.
// Without such a shell a line with nothing to cut is kUsage whatever else it holds.
Request ReadOptions(const Str255 &line, bool shellExpands, RenameOptions &options);

// The usage text on standard output, with nothing else done: --help answers with it too.
void WriteUsage();
// Refuses the line: the usage text, then the process ends with status 1 whether or not it was
// written.
[[noreturn]] void ShowUsage();
