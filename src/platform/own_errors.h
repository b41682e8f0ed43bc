// The program's own failure codes, which the back ends return beside the system's, and their
// words: one numbering on every platform, above every errno value and with the bit that marks an
// application's own code where Windows reads one (bit 29), so that none is taken for the system's.
#pragma once

#include "platform/platform.h"

namespace platform {

enum OwnError : DWORD {
  kOwnErrorEmptyName = 0x20000001,
  kOwnErrorReservedName = 0x20000002,
  kOwnErrorFileChanged = 0x20000003,    // another program changed the names meanwhile
  kOwnErrorLinksNotShared = 0x20000004, // a new link does not show the file it was made from
  kOwnErrorWindowsName = 0x20000005,    // a volume that takes only the names Windows allows
};

// The words for a code of the program's own; nullptr for the system's codes.
const char *OwnErrorText(DWORD code);

} // namespace platform
