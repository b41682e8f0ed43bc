// Linux only: standard output and standard error: the handles, the writes that go on until every
// byte is out, and whether a descriptor is a terminal.
#include "platform/platform.h"
#include "platform/platform_linux.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

bool WaitWritable(int fd) {
  struct pollfd writable = {fd, POLLOUT, 0};
  for (;;) {
    int ready = poll(&writable, 1, -1);
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return false;
  }
}

} // namespace

int WriteAll(int fd, const char *bytes, size_t count, size_t &done) {
  done = 0;
  if (count == 0)
    return 0;
  // Nearly every write is one listing line, which goes out whole with the first call.
  for (ssize_t n = write(fd, bytes, count);; n = write(fd, bytes + done, count - done)) {
    if (n > 0) {
      done += static_cast<size_t>(n);
      if (done == count)
        return 0;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd))
      continue;
    return n < 0 ? errno : EIO;
  }
}

HANDLE GetStdHandle(DWORD which) {
  if (which == STD_OUTPUT_HANDLE)
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(STDOUT_FILENO));
  if (which == STD_ERROR_HANDLE)
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(STDERR_FILENO));
  return InvalidHandleValue();
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *) {
  size_t done = 0;
  int failed = WriteAll(static_cast<int>(reinterpret_cast<intptr_t>(file)),
                        static_cast<const char *>(buffer), count, done);
  *written = static_cast<DWORD>(done);
  if (failed != 0) {
    SetLastError(failed);
    return 0;
  }
  return 1;
}

bool IsTerminal(HANDLE handle) { return isatty(static_cast<int>(reinterpret_cast<intptr_t>(handle))) == 1; }

void WriteErrorLine(const char *text, size_t count) {
  char line[kErrorLineBytes];
  if (count > sizeof line - 1)
    count = sizeof line - 1;
  std::memcpy(line, text, count);
  line[count] = '\n';
  size_t done = 0;
  WriteAll(STDERR_FILENO, line, count + 1, done);
}

} // namespace platform
