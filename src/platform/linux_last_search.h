// Linux only: the last search's names outlive FindClose, so that the record of the run that
// follows takes each file's number from the listing that found it instead of a lookup of its own.
#pragma once

#include "platform/found_names.h"

#include <cstdint>

namespace platform {

// Takes search, a malloc'd list or nullptr, in place of the one kept before, which is freed.
void KeepLastSearch(FoundNames *search);

} // namespace platform
