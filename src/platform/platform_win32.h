// Shared by the files of the Windows back end only: what one of its jobs (the search, the console
// output, the names and paths in the run's directory, the process) needs of another.
#pragma once

#include "platform/platform.h"
#include "text/chars.h"

#include <cstddef>

namespace platform {

// The process code page's character rule, read once in StartPlatform.
const CharRule &ProcessCharRule();

// The directory the run searches and renames in: the one SetCurrentDirectoryA opened, or else
// the process's current directory, opened the first time it is asked for and held from then on.
// InvalidHandleValue(), with the reason set, when it cannot be opened.
HANDLE RunDirectory();
// The run's directory as a full "\\?\" path, as it was opened; nullptr where it cannot be.
const wchar_t *RunDirectoryPath();
// Whether the run's directory was named in the "\\?\" form, which the system takes as it is: a
// mask in it keeps its trailing dots and blanks too.
bool RunDirectoryIsVerbatim();
// Opens the directory that the first length bytes of path name, as SetCurrentDirectoryA does,
// for a search of its own; the caller closes it.
HANDLE OpenDirectory(const char *path, size_t length);

} // namespace platform
