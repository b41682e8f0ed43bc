// The rename as the program makes it: MoveFileA, handing back beside its answer what a failed
// rename left that it could not set right, as a value the caller owns.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace platform {

// What a failed rename left, because the system refused a repair or another program changed the
// names meanwhile: every name the file it was moving now has, when that is not its old name
// alone, and the names of another file that it found under one of its names and could not leave
// as it was. Empty after any other rename, and always on Windows, where a rename is one call.
constexpr uint32_t kMaxLeftNames = 3;
struct LeftNames {
  uint32_t count;
  char names[kMaxLeftNames][kFindNameBytes];
};
struct MoveLeftovers {
  LeftNames file;
  char otherFoundUnder[kFindNameBytes]; // empty when no other file was touched
  LeftNames other;
  // Empty files the call made for itself (to learn what a link is there, or to hold the new name
  // where no link can be made) and could not remove, or what another program put in their place.
  LeftNames own;
};

// Empties left, then renames as MoveFileA does, filling left where the rename fails.
BOOL MoveFileLeaving(const char *existingName, const char *newName, MoveLeftovers &left);

} // namespace platform
