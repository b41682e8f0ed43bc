// The whole run: search the mask, list and plan every rename, then rename in plan order.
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

// The rules the run applies before it tries a rename: true, with the code it reports, when it
// refuses the entry itself.
bool RefusedBeforeRename(const PlanEntry &entry, uint32_t &code);

[[noreturn]] void RunRenames();
