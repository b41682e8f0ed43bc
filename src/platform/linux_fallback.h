// Inside the Linux back end: the rename for file systems that refuse RENAME_NOREPLACE.
#pragma once

#include "platform/move_leftovers.h"
#include "platform/platform.h"

namespace platform {

// 0 when existingName's file now has newName instead, else the reason (an errno value or one of
// the program's own codes, platform/errors.h), with what the failure left in left; refused when
// the entry is a directory, which cannot be linked and so stays where it is. Stop signals wait
// until it returns.
DWORD MoveByLinking(const char *existingName, const char *newName, DWORD refused,
                    MoveLeftovers &left);

// What renameat2 answered to RENAME_NOREPLACE in existingName's directory at an earlier
// MoveByLinking of this run, so that it is not asked again for every file; 0 when not yet asked.
DWORD KnownRefusal(const char *existingName);

// Whether name is one the fallback makes for itself, which a search must never yield.
bool IsPrivateName(const char *name);

} // namespace platform
