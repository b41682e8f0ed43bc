// Lines on standard error, all of one shape:
//   CropName: <what failed>[: <the system's reason>][<what that meant>][ (<counts>)]
// They bypass the pending I/O status: they report its failures, they are not output in its sense.
#pragma once

#include "text/bounded_text.h"

#include <cstddef>
#include <cstdint>

// One variable part of a message; text beyond its room is dropped.
constexpr size_t kMessageTextBytes = 1024;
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
void AddNumber(MessageText &part, int64_t value);
// The one place that gives a message its shape and writes it.
void Diagnose(const Diagnostic &diagnostic);
