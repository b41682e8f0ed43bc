// The whole run: search the mask, list and plan every rename, then rename in plan order.
#pragma once

#include "text/str255.h"

#include <cstdint>

struct PlanEntry {
  Str255 oldName; // as found, cut to 255 bytes
  Str255 newName;
  bool oldNameCut; // the found name was longer than 255 bytes, so oldName may name another file
};

struct RenamePlan {
  PlanEntry slots[1024]; // entry i of the plan is slots[i - 1]
  int16_t planCount;
};

constexpr int16_t kPlanCapacity = 1024;

[[noreturn]] void RunRenames();
