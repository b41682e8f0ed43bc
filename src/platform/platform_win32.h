// Shared by the files of the Windows back end only: what one of its jobs (the search, the console
// output, the names and paths in the run's directory, the process) needs of another.
#pragma once

#include "text/chars.h"

#include <cstddef>

namespace platform {

// The process code page's character rule, read once in StartPlatform.
const CharRule &ProcessCharRule();

} // namespace platform
