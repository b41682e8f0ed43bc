// The rename plan that the search fills and that the rename phase and the preview both read, with
// the rules the run applies to an entry before it tries the rename.
#pragma once

#include "text/str255.h"

#include <cstdint>

constexpr int16_t kPlanCapacity = 1024;

struct PlanEntry {
  Str255 oldName; // as found, cut to 255 bytes
  Str255 newName;
  bool oldNameCut; // the found name was longer than 255 bytes, so oldName may name another file
};

struct RenamePlan {
  PlanEntry slots[kPlanCapacity]; // the first entry is slots[0]
  int16_t planCount;
};

// True, with the code it reports, when the run refuses the entry itself instead of trying it.
bool RefusedBeforeRename(const PlanEntry &entry, uint32_t &code);
