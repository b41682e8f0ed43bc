#include "console/diagnostic.h"

#include "console/console.h"
#include "platform/platform.h"

namespace {

// The system's reason, cut to fit.
constexpr size_t kReasonBytes = 256;
// Every part at its fullest and the punctuation between them, after a program name no longer than
// "CropName"; each sizeof counts a NUL that the line does not hold, so a few bytes are spare.
constexpr size_t kLineBytes = sizeof "CropName: " + 3 * kMessageTextBytes + kReasonBytes +
                              sizeof ": " + sizeof " (" + sizeof ")";
static_assert(kLineBytes + 2 <= platform::kErrorLineBytes,
              "a whole diagnostic and its line end reach standard error");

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

void AddBytes(MessageText &part, const char *bytes, size_t count) { Put(part, bytes, count); }

void AddText(MessageText &part, const char *text) { Put(part, text); }

namespace {

// Asked at the first name shown: standard error stays what it is while the process runs.
enum class ErrorOutput : uint8_t { kNotAsked, kTerminal, kOther };
ErrorOutput errorOutput = ErrorOutput::kNotAsked;

bool ErrorOnTerminal() {
  if (errorOutput == ErrorOutput::kNotAsked)
    errorOutput = platform::IsTerminal(platform::GetStdHandle(platform::STD_ERROR_HANDLE))
                      ? ErrorOutput::kTerminal
                      : ErrorOutput::kOther;
  return errorOutput == ErrorOutput::kTerminal;
}

} // namespace

void AddName(MessageText &part, const char *bytes, size_t count) {
  if (!ErrorOnTerminal()) {
    AddBytes(part, bytes, count);
    return;
  }
  char shown[kShownBytesPerByte * 2 * kStrBound];
  if (count > 2 * kStrBound)
    count = 2 * kStrBound;
  size_t length = ShowText(OutputCharRule(), bytes, count, shown);
  AddBytes(part, shown, length);
}

void AddNumber(MessageText &part, int64_t value) { PutNumber(part, value); }

void Diagnose(const Diagnostic &diagnostic) {
  BoundedText<kLineBytes> line;
  line.length = 0;
  Put(line, platform::ProgramName());
  Put(line, ": ");
  Put(line, diagnostic.what.text, diagnostic.what.length);
  if (diagnostic.hasReason) {
    char reason[kReasonBytes];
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
