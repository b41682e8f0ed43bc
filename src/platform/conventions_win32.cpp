// Windows: what its consoles and tools expect of a command's text.
#include "platform/platform.h"

namespace platform {

const char *LineEnd() { return "\r\n"; }

// As the executable is named.
const char *ProgramName() { return "CropName"; }

} // namespace platform
