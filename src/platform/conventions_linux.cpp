// Linux: what its shells and text tools expect of a command's text.
#include "platform/platform.h"
#include "platform/search_listing.h"

namespace platform {

// A carriage return would stay at the end of every line that grep, cut or $(...) reads.
const char *LineEnd() { return "\n"; }

// The name the executable is installed under, as every other command's messages begin.
const char *ProgramName() { return "cropname"; }

// No Linux file system keeps a second name of an entry that a lookup would find.
bool ShortNameHolder(const SearchListing &, const char *, size_t, char *) { return false; }

} // namespace platform
