// Shared by the files of the Linux back end only: what one of its jobs (the search, the output,
// the names and paths in the run's directory, the record, the process) needs of another.
#pragma once

#include "platform/platform.h"
#include "text/chars.h"

namespace platform {

// What GetLastError gives until the next call that fails.
void SetLastError(int code);

// Names are read as UTF-8 whatever the locale: a fixed rule, known before any call, which the
// search and the program alike read.
const CharRule &NameRule();

// Writes all count bytes as a blocking write would: an interrupted write goes on, and a
// non-blocking descriptor (one shared with a slow reader, or standard error sharing a
// non-blocking standard output's description through 2>&1) is waited for. 0, or the reason the
// write stopped; done says how many bytes went out.
int WriteAll(int fd, const char *bytes, size_t count, size_t &done);

} // namespace platform
