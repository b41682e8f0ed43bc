#include "console/diagnostic.h"

#include "platform/platform.h"

#include <cstring>

namespace {

// The prefix, the three parts, the reason and the punctuation between them.
constexpr size_t kLineBytes = 3 * sizeof(MessageText::text) + 512;

struct Line {
  char text[kLineBytes];
  size_t length;
};

void Put(Line &line, const char *bytes, size_t count) {
  AppendBounded(line.text, sizeof line.text, line.length, bytes, count);
}

void Put(Line &line, const char *text) { Put(line, text, std::strlen(text)); }

} // namespace

Diagnostic NoDiagnostic() {
  Diagnostic d;
  d.what.length = 0;
  d.hasReason = false;
  d.reasonCode = 0;
  d.meaning.length = 0;
  d.counts.length = 0;
  return d;
}

void AddBytes(MessageText &part, const char *bytes, size_t count) {
  AppendBounded(part.text, sizeof part.text, part.length, bytes, count);
}

void AddText(MessageText &part, const char *text) { AddBytes(part, text, std::strlen(text)); }

void AddName(MessageText &part, const char *bytes, size_t count) {
  // Standard error and the character rule stay as they are while the process runs.
  static const bool onTerminal =
      platform::IsTerminal(platform::GetStdHandle(platform::STD_ERROR_HANDLE));
  static const CharRule rule = [] {
    CharRule names;
    platform::GetCharRule(names);
    return names;
  }();
  if (!onTerminal) {
    AddBytes(part, bytes, count);
    return;
  }
  char shown[kShownBytesPerByte * 2 * kStrBound];
  if (count > 2 * kStrBound)
    count = 2 * kStrBound;
  size_t length = ShowText(rule, bytes, count, shown);
  AddBytes(part, shown, length);
}

void AddNumber(MessageText &part, int64_t value) {
  char digits[kDecimalBytes];
  size_t count = FormatDecimal(value, digits);
  AddBytes(part, digits, count);
}

void Diagnose(const Diagnostic &diagnostic) {
  Line line;
  line.length = 0;
  Put(line, "CropName: ");
  Put(line, diagnostic.what.text, diagnostic.what.length);
  if (diagnostic.hasReason) {
    char reason[256];
    platform::ErrorText(diagnostic.reasonCode, reason, sizeof reason);
    Put(line, ": ");
    Put(line, reason);
  }
  Put(line, diagnostic.meaning.text, diagnostic.meaning.length);
  if (diagnostic.counts.length > 0) {
    Put(line, " (");
    Put(line, diagnostic.counts.text, diagnostic.counts.length);
    Put(line, ")");
  }
  platform::WriteErrorLine(line.text, line.length);
}
