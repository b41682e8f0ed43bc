// The file-mask matcher that both platforms' searches use, so that '?' and literals mean the same
// characters everywhere.
#pragma once

#include "text/chars.h"

#include <cstddef>

// Whether name matches mask, both read in characters by rule: '*' matches any run of characters
// (also none), '?' exactly one, every other character itself, byte for byte. "*.*" matches every
// name. Case is the caller's: Windows passes both texts upper-cased.
bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength);
