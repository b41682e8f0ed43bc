// Windows only: the standard handles and what is written to them, text on a console shown in the
// process code page whatever the console's own.
#include "platform/platform.h"
#include "platform/platform_win32.h"
#include "platform/win32_conversions.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

// A console shows bytes in its own code page, which need not be the process's: the listing and the
// messages would show other characters than the names hold. Its text goes in as UTF-16 instead,
// converted in whole characters; the bytes of one that a write cuts short wait for that handle's
// next write.
struct Output {
  HANDLE handle;
  bool console;
  char carry[4];
  size_t carried;
};

// Standard output and standard error. Whether a handle is a console is asked once: every listing
// line is a write, and the standard handles do not change while the run writes.
Output outputs[2] = {};

Output &OutputOf(HANDLE file) {
  Output *slot = &outputs[1];
  for (Output &output : outputs) {
    if (output.handle == file)
      return output;
    if (output.handle == nullptr) {
      slot = &output;
      break;
    }
  }
  *slot = Output{file, IsTerminal(file), {}, 0};
  return *slot;
}

// The bytes converted for one WriteConsoleW call.
constexpr size_t kConsolePieceBytes = 512;

bool WriteConsoleText(Output &console, const char *bytes, DWORD count) {
  const CharRule &rule = ProcessCharRule();
  DWORD done = 0;
  while (done < count) {
    char text[sizeof console.carry + kConsolePieceBytes];
    size_t length = console.carried;
    std::memcpy(text, console.carry, length);
    size_t take = count - done < kConsolePieceBytes ? count - done : kConsolePieceBytes;
    std::memcpy(text + length, bytes + done, take);
    length += take;
    done += static_cast<DWORD>(take);
    size_t whole = CompleteLength(rule, text, length);
    console.carried = length - whole;
    std::memcpy(console.carry, text + whole, console.carried);
    if (whole == 0)
      continue;
    // No code page makes more UTF-16 units than bytes.
    wchar_t wide[sizeof text];
    int units = ConvertToWide(CP_ACP, 0, text, static_cast<int>(whole), wide,
                              static_cast<int>(sizeof text));
    ::DWORD shown = 0;
    if (units == 0 ||
        !::WriteConsoleW(console.handle, wide, static_cast<::DWORD>(units), &shown, nullptr))
      return false;
    if (shown < static_cast<::DWORD>(units)) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  return true;
}

} // namespace

HANDLE GetStdHandle(DWORD which) { return ::GetStdHandle(which); }

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *overlapped) {
  Output &output = OutputOf(file);
  if (overlapped == nullptr && output.console) {
    *written = 0;
    if (!WriteConsoleText(output, static_cast<const char *>(buffer), count))
      return FALSE;
    *written = count;
    return TRUE;
  }
  ::DWORD done = 0;
  BOOL ok = ::WriteFile(file, buffer, count, &done, static_cast<OVERLAPPED *>(overlapped));
  *written = done;
  return ok;
}

bool IsTerminal(HANDLE handle) {
  ::DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

void WriteErrorLine(const char *text, size_t count) {
  ::HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE)
    return;
  char line[kErrorLineBytes];
  if (count > sizeof line - 2)
    count = sizeof line - 2;
  std::memcpy(line, text, count);
  line[count] = '\r';
  line[count + 1] = '\n';
  DWORD written = 0;
  WriteFile(err, line, static_cast<DWORD>(count + 2), &written, nullptr);
}

} // namespace platform
