// Lines on standard error, all of one shape:
//   <program>: <what failed>[: <the system's reason>][<what that meant>][ (<counts>)]
// where <program> is the platform's name for it (platform::ProgramName). They bypass the pending
// I/O status: they report its failures, they are not output in its sense.
#pragma once

#include "console/escape.h"
#include "text/bounded_text.h"
#include "text/str255.h"

#include <cstddef>
#include <cstdint>

// One variable part of a message; text beyond its room is dropped. There is room for two paths
// (a directory part and a name each) shown escaped, and the words around them.
constexpr size_t kMessageTextBytes = 2 * kShownBytesPerByte * 2 * kStrBound + 128;
using MessageText = BoundedText<kMessageTextBytes>;

struct Diagnostic {
  MessageText what;
  bool hasReason;
  uint32_t reasonCode; // the system's code, worded by the platform
  MessageText meaning; // follows the reason directly, e.g. "; nothing renamed"
  MessageText counts;  // set in parentheses when not empty
};

// An empty diagnostic: nothing failed yet, no reason, no counts.
Diagnostic NoDiagnostic();
void AddText(MessageText &part, const char *text);
void AddBytes(MessageText &part, const char *bytes, size_t count);
// Bytes from a name or a path: as they are, or shown as the listing shows them on a terminal when
// standard error is a terminal (a console on Windows), so that no message lets a name drive it.
void AddName(MessageText &part, const char *bytes, size_t count);
void AddNumber(MessageText &part, int64_t value);
// The one place that gives a message its shape and writes it.
void Diagnose(const Diagnostic &diagnostic);
