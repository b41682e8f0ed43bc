// Lines on standard error, all of one shape: "CropName: what failed: reason (counts)".
// They bypass the pending I/O status: they report its failures, they are not output in its sense.
#pragma once

#include <cstddef>
#include <cstdint>

struct DiagnosticLine {
  char text[1536];
  size_t length;
};

// Starts a line with the program's prefix.
void BeginDiagnostic(DiagnosticLine &line);
void AddBytes(DiagnosticLine &line, const char *bytes, size_t count);
void AddText(DiagnosticLine &line, const char *text);
void AddNumber(DiagnosticLine &line, int64_t value);
// ": " and the system's text for code.
void AddReason(DiagnosticLine &line, uint32_t code);
void EmitDiagnostic(const DiagnosticLine &line);
