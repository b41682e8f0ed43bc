// For both back ends: how a found name goes into the search record.
#pragma once

#include "platform/platform.h"

#include <cstring>

namespace platform {

// A longer name is kept in part: the run then sees more than 255 bytes and refuses to rename it.
inline void StoreName(const char *name, WIN32_FIND_DATAA *found) {
  size_t n = std::strlen(name);
  if (n >= sizeof found->cFileName)
    n = sizeof found->cFileName - 1;
  std::memcpy(found->cFileName, name, n);
  found->cFileName[n] = '\0';
}

} // namespace platform
