// Linux only: the last search's names, handed over at FindClose and freed when the next search
// hands over its own. The record no longer reads them: the birth time it keeps of each file is in
// no listing, so it asks statx for each file anyway.
#pragma once

#include "platform/found_names.h"

#include <cstdint>

namespace platform {

// Takes search, a malloc'd list or nullptr, in place of the one kept before, which is freed.
void KeepLastSearch(FoundNames *search);

} // namespace platform
