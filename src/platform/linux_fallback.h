// Inside the Linux back end: the rename for file systems that refuse RENAME_NOREPLACE.
#pragma once

#include "platform/platform.h"

namespace platform {

// 0 when existingName's file now has newName instead, else the reason (an errno value or one of
// the codes below); refused when the entry is a directory, which cannot be linked and so stays
// where it is. Stop signals wait until it returns.
DWORD MoveByLinking(const char *existingName, const char *newName, DWORD refused);

// What renameat2 answered to RENAME_NOREPLACE in existingName's directory at an earlier
// MoveByLinking of this run, so that it is not asked again for every file; 0 when not yet asked.
DWORD KnownRefusal(const char *existingName);

// Empties what GetMoveLeftovers gives, as every MoveFileA does first.
void ForgetMoveLeftovers();

// Whether name is one the fallback makes for itself, which a search must never yield.
bool IsPrivateName(const char *name);

} // namespace platform
