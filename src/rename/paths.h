// Where a run searches and renames: the mask's directory part, its name part, and the paths that
// messages show.
#pragma once

#include "text/str255.h"

#include <cstddef>

// A directory part and a name, NUL-terminated; both are bounded, so the path always fits.
constexpr size_t kPathBytes = 2 * kStrBound + 1;

// The mask as the search reads it: quotes are how a mask with blanks is given, no part of a name.
Str255 SearchMask(const Str255 &mask);
// Up to and including the last separator; empty when the mask names no directory.
Str255 DirectoryPart(const Str255 &searchMask);
Str255 NamePart(const Str255 &searchMask);
// "." and "..": the directory itself and its parent, never names to rename.
bool NamesDirectoryItself(const Str255 &name);
size_t JoinPath(const Str255 &directory, const Str255 &name, char *path);
