// The order in which Windows' own file system keeps the names of a directory, so that a search
// yields its names alike on every volume.
#pragma once

#include <cstddef>

// Negative, zero or positive as a comes before, with or after b, both UTF-8, compared as their
// UTF-16 forms are, unit by unit. That is code point order except that a character above U+FFFF
// (two surrogate units, from D800 on) comes before U+E000..U+FFFF, where byte order puts it after.
// Bytes that form no character come after every character, by their values. Zero only for the
// same bytes. Case is the caller's: Windows passes both texts upper-cased.
int CompareInUtf16Order(const char *a, size_t aLength, const char *b, size_t bLength);
