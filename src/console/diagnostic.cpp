#include "console/diagnostic.h"

#include "platform/platform.h"

#include <cstring>

void BeginDiagnostic(DiagnosticLine &line) {
  line.length = 0;
  AddText(line, "CropName: ");
}

void AddBytes(DiagnosticLine &line, const char *bytes, size_t count) {
  size_t room = sizeof line.text - line.length;
  if (count > room)
    count = room;
  std::memcpy(line.text + line.length, bytes, count);
  line.length += count;
}

void AddText(DiagnosticLine &line, const char *text) { AddBytes(line, text, std::strlen(text)); }

void AddNumber(DiagnosticLine &line, int64_t value) {
  char digits[21];
  size_t start = sizeof digits;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    AddText(line, "-");
  AddBytes(line, digits + start, sizeof digits - start);
}

void AddReason(DiagnosticLine &line, uint32_t code) {
  char reason[256];
  platform::ErrorText(code, reason, sizeof reason);
  AddText(line, ": ");
  AddText(line, reason);
}

void EmitDiagnostic(const DiagnosticLine &line) { platform::WriteErrorLine(line.text, line.length); }
