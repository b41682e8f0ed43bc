// For both back ends: how a found name goes into the record that FindFirstFileA and FindNextFileA
// fill.
#pragma once

#include "platform/platform.h"
#include "text/str255.h"

namespace platform {

// A longer name is kept in part: the run then sees more than 255 bytes and refuses to rename it.
inline void StoreName(const char *name, WIN32_FIND_DATAA *found) {
  CopyBounded(name, found->cFileName, sizeof found->cFileName);
}

} // namespace platform
