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

// Why a /F: word's count cannot be used; kNone also for a count that reads as 0 from "0".
enum class CountFault : uint8_t {
  kNone,
  kNotANumber, // "four", "", "3x": reads as 0
  kNegative,   // "-4": reads as a negative count
  kOutOfRange, // "40000", "$FFFF": negative in the low 16 bits; "65536", past 32 bits: 0
};

struct RenameOptions {
  Str255 mask;
  int16_t cutCount;
  int16_t patternCount;
  PatternTable patterns;
  bool listOnly;     // /L: list the plan and what would fail, rename nothing
  bool skipRefused = false; // /S: skip the entries whose new names the names refuse, rename
                            // the rest
  int16_t strayWord; // the word that refuses the line where a request names it there; else 0
  int16_t countWord = 0; // the last /F: word, which sets cutCount; 0 when there is none
  CountFault countFault = CountFault::kNone; // of countWord's count
  bool undo = false; // --undo (Linux) or /U (Windows), alone or beside /L and /S: put the last
                     // run back
};

// What a command line asks for.
enum class Request : uint8_t {
  kRenames,   // the options are usable
  kUsage,     // nothing to cut, or a negative count where no kCountRefused names it
  kStrayWord, // strayWord refuses the line: the shell may have put it in for the mask, or it is
              // an option mistyped; named with or without a usable cut. Without such a shell only
              // a word that reads as an option does ("-L", "/list", "\"/L\"")
  kOptionForMask, // where the shell expands masks, word 1 (strayWord) reads as an option: the mask
                  // comes first
  kCountRefused,  // where the shell expands masks, countWord refuses the line: countFault says why
  kUndoBeside,    // the undo's word, at strayWord, with a word beside it other than /L and /S
  kQuoteLeftOpen, // the last word (strayWord) opens a quote it never closes, which takes in the
                  // words after it, and one of them reads as an option (see TakesInAnOption)
  kHelp,      // "--help" or "-h" alone; "/?" or "-?" alone without such a shell
  kVersion,   // "--version" alone
  kUndo,      // "--undo" where the shell expands masks, "/U" elsewhere; alone or beside /L, /S
};

// A count as the /F: option reads it: optional sign, "$" for hex or "%" for binary, then digits.
// Anything malformed or out of 32-bit range reads as 0; the result is the low 16 bits.
int16_t ParseCount(const Str255 &text);
// Why the count that ParseCount reads from text cannot be used, if it cannot.
CountFault CountFaultOf(const Str255 &text);

// Whether w opens a double quote that it never closes, so that it ran on to the end of the line,
// and what it took in holds a word that reads as an option: that word in option, and the bytes of
// w from after its quote to its first blank in head. "/C:b /L typed for "/C:b" /L reads as one
// cut, and a preview asked for would rename.
bool TakesInAnOption(const Str255 &w, Str255 &head, Str255 &option);

// Reads the options from a raw command line. Where the arguments came through a shell that
// expands masks (shellExpands), a word that is no option refuses the line: it may be a name the
// shell put in for the mask, or a habit of other tools such as "-n". There, too, "--help", "-h"
// and "--version" alone are asked for; elsewhere they are masks without a cut. And there a line
// is refused with its reason where the mask stands after the options, the count is no number
// with nothing else to cut or reads as negative, or the undo's word has other words beside it.
// Without such a shell only a word that reads as an option refuses the line (a preview typed
// "-L" must not rename); other words are ignored, and a line with nothing to cut is kUsage.
Request ParseOptions(const Str255 &line, bool shellExpands, RenameOptions &options);

// The usage text on standard output, with nothing else done: --help answers with it too.
void WriteUsage();
// Refuses the line: the usage text, then the process ends with status 1 whether or not it was
// written.
[[noreturn]] void ShowUsage();
