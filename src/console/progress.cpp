#include "console/progress.h"

#include "platform/platform.h"
#include "text/bounded_text.h"

namespace {

constexpr uint32_t kQuietTicks = 500;
constexpr uint32_t kUpdateTicks = 100;

// "\r", "renamed ", two counts and " of ", or "\r", the erasing blanks and "\r"; each sizeof counts
// a NUL that the line does not hold.
constexpr size_t kLineBytes = sizeof "\r" + sizeof "renamed " + sizeof " of " + 2 * kDecimalBytes;

using Line = BoundedText<kLineBytes>;

void WriteToStandardError(const Line &line) {
  platform::DWORD written = 0;
  platform::WriteFile(platform::GetStdHandle(platform::STD_ERROR_HANDLE), line.text,
                      static_cast<platform::DWORD>(line.length), &written, nullptr);
}

} // namespace

Progress StartProgress(int32_t total) {
  Progress progress;
  progress.terminal = platform::IsTerminal(platform::GetStdHandle(platform::STD_ERROR_HANDLE));
  progress.total = total;
  progress.startedAt = platform::GetTickCount();
  progress.shownAt = progress.startedAt;
  progress.shownBytes = 0;
  return progress;
}

void ShowProgress(Progress &progress, int32_t done) {
  if (!progress.terminal)
    return;
  uint32_t now = platform::GetTickCount();
  // Unsigned differences stay right when the tick count wraps.
  if (now - progress.startedAt <= kQuietTicks)
    return;
  if (progress.shownBytes > 0 && now - progress.shownAt < kUpdateTicks)
    return;
  Line line;
  line.length = 0;
  Put(line, "\r");
  Put(line, "renamed ");
  PutNumber(line, done);
  Put(line, " of ");
  PutNumber(line, progress.total);
  WriteToStandardError(line);
  // Counts only grow, so each line covers the one before it.
  progress.shownBytes = line.length - 1;
  progress.shownAt = now;
}

void EndProgress(Progress &progress) {
  if (progress.shownBytes == 0)
    return;
  Line line;
  line.length = 0;
  Put(line, "\r");
  for (size_t i = 0; i < progress.shownBytes; ++i)
    Put(line, " ");
  Put(line, "\r");
  WriteToStandardError(line);
  progress.shownBytes = 0;
}
