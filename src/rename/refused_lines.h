// The messages of a command line refused before anything is searched: what stands where it should
// not and why. Each is one line on standard error; the usage text follows where the caller shows
// it.
#pragma once

#include "cmdline/options.h"
#include "text/str255.h"

#include <cstddef>

// A word after the mask that is no option, and what the user most likely meant by it.
void ReportStrayWord(const Str255 &word);
// Word 1 reads as an option, so that the line holds no mask.
void ReportOptionForMask(const Str255 &word);
// The /F: word whose count the line cannot use, and why.
void ReportCountRefused(const Str255 &word, CountFault fault);
// A last word whose quote is never closed, and the option it took in (TakesInAnOption).
void ReportQuoteLeftOpen(const Str255 &word);
// The undo's word with a word beside it other than /L and /S.
void ReportUndoBeside(const Str255 &undoWord);
// A line longer than bound: where the shell expanded an unquoted mask into the names it matched,
// says that first, with how many names it put in. line is the whole raw line.
void ReportLongCommandLine(const char *line, size_t length, size_t bound);
