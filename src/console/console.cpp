#include "console/console.h"

#include "console/escape.h"
#include "platform/move_leftovers.h"
#include "platform/platform.h"
#include "text/chars.h"

#include <cstring>

namespace {

platform::HANDLE standardOutput = nullptr;
bool outputIsTerminal = false;
CharRule charRule;
IoStatus ioStatus = 0;
uint32_t ioErrorCode = 0;
// What the rename that failed left, kept with its code.
platform::MoveLeftovers renameLeftovers = {};

// Lines of up to 516 bytes (two 255-byte names and the separator) go out in pieces of this size.
constexpr size_t kOutputBufferBytes = 256;
char outputBuffer[kOutputBufferBytes];
size_t outputFill = 0;

// Asked once: every line ends with it.
const char *lineEnd = "";
size_t lineEndLength = 0;

void FailIo(uint32_t code) {
  if (ioStatus != 0)
    return;
  ioErrorCode = code;
  // The status keeps 16 bits; a code such as 0x10000 must still read as a failure.
  ioStatus = (code & 0xFFFFu) != 0 ? static_cast<IoStatus>(code & 0xFFFFu) : 0xFFFFu;
}

void Flush() {
  platform::DWORD written = 0;
  platform::BOOL ok = platform::WriteFile(standardOutput, outputBuffer,
                                          static_cast<platform::DWORD>(outputFill), &written,
                                          nullptr);
  if (!ok)
    FailIo(platform::GetLastError());
  else if (written < outputFill)
    FailIo(platform::kErrorShortWrite);
  outputFill = 0;
}

// Runs to its end even when one of its own flushes fails: the pending-status check belongs to the
// start of each output call, not to every flush inside it.
[[gnu::noinline]] void PlaceBytesFlushing(const char *bytes, size_t count) {
  while (count > sizeof outputBuffer - outputFill) {
    size_t room = sizeof outputBuffer - outputFill;
    std::memcpy(outputBuffer + outputFill, bytes, room);
    outputFill += room;
    bytes += room;
    count -= room;
    Flush();
  }
  std::memcpy(outputBuffer + outputFill, bytes, count);
  outputFill += count;
}

// Most pieces fit; kept out of line, the flushing loop costs them no saved registers.
void PlaceBytes(const char *bytes, size_t count) {
  if (count > sizeof outputBuffer - outputFill) {
    PlaceBytesFlushing(bytes, count);
    return;
  }
  std::memcpy(outputBuffer + outputFill, bytes, count);
  outputFill += count;
}

} // namespace

const CharRule &OutputCharRule() { return charRule; }

void StartConsole(const CharRule &rule) {
  standardOutput = platform::GetStdHandle(platform::STD_OUTPUT_HANDLE);
  outputIsTerminal = platform::IsTerminal(standardOutput);
  lineEnd = platform::LineEnd();
  lineEndLength = std::strlen(lineEnd);
  charRule = rule;
  ioStatus = 0;
  ioErrorCode = 0;
  outputFill = 0;
}

void WriteText(const Str255 &s) {
  if (ioStatus != 0)
    return;
  PlaceBytes(s.bytes, s.length);
}

void WriteName(const Str255 &name) {
  if (ioStatus != 0)
    return;
  if (!outputIsTerminal) {
    PlaceBytes(name.bytes, name.length);
    return;
  }
  char shown[kShownBytesPerByte * kStrBound];
  size_t length = ShowText(charRule, name.bytes, name.length, shown);
  PlaceBytes(shown, length);
}

void WriteInt(int32_t v) {
  if (ioStatus != 0)
    return;
  char digits[kDecimalBytes];
  size_t count = FormatDecimal(v, digits);
  PlaceBytes(digits, count);
}

void EndLine() {
  if (ioStatus != 0)
    return;
  PlaceBytes(lineEnd, lineEndLength);
  Flush();
}

IoStatus TakeIoStatus() {
  IoStatus status = ioStatus;
  ioStatus = 0;
  return status;
}

uint32_t LastIoErrorCode() { return ioErrorCode; }

void RenameFile(const Str255 &oldName, const Str255 &newName) {
  if (ioStatus != 0)
    return;
  char oldText[kStrBound + 1];
  char newText[kStrBound + 1];
  ToCString(oldName, oldText);
  ToCString(newName, newText);
  if (!platform::MoveFileLeaving(oldText, newText, renameLeftovers))
    FailIo(platform::GetLastError());
}

const platform::MoveLeftovers &LastRenameLeftovers() { return renameLeftovers; }

// FailIo keeps the first failure's code, which is the pending-status rule for renames too.
void RefuseRename(uint32_t code) {
  if (ioStatus == 0)
    renameLeftovers = platform::MoveLeftovers{};
  FailIo(code);
}

void Terminate(unsigned status) { platform::ExitProcess(status); }
