// How the Linux layer turns argv into the one raw command line the program reads; the tests build
// the same line to know what the tool will see.
#pragma once

#include <cstddef>

namespace platform {

// Written to out (NUL-terminated, cut to fit size); the full length is returned.
size_t JoinCommandLine(int argc, const char *const *argv, char *out, size_t size);

} // namespace platform
