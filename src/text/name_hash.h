// Hashes of names for the tables that tell whether a name is held: each hash is equal for two
// names that its table takes for one.
#pragma once

#include <cstddef>
#include <cstdint>

// ASCII letters folded to small ones, as a directory that ignores their case compares them.
uint32_t HashFoldingAsciiLetters(const char *bytes, size_t count);
// ASCII letters folded and every byte beyond ASCII left out, so that the hash holds whatever the
// encoding or the case of the letters beyond ASCII (Windows folds them all).
uint32_t HashFoldingAllLetters(const char *bytes, size_t count);
