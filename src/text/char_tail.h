// Where a stream of text may be cut without splitting a character, for output that is converted
// piece by piece.
#pragma once

#include "text/chars.h"

#include <cstddef>

// Leading bytes of bytes[0..count) that later bytes cannot change: all of them but a character
// that the end cuts short (a double-byte lead byte, or the start of a well-formed UTF-8 sequence).
// Bytes that can never form a character are left in, so that they are shown and not held forever.
size_t CompleteLength(const CharRule &rule, const char *bytes, size_t count);
