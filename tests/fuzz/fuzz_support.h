// What every fuzz target needs: a failed property stops the run where libFuzzer can see it, and
// fuzzed text becomes a bounded string as the program would hold it.
#pragma once

#include "text/str255.h"

#include <cstdlib>
#include <cstring>
#include <string>

inline void Require(bool condition) {
  if (!condition)
    std::abort();
}

inline Str255 Bounded(const std::string &text) {
  Str255 s;
  s.length = static_cast<uint8_t>(text.size() < kStrBound ? text.size() : kStrBound);
  std::memcpy(s.bytes, text.data(), s.length);
  return s;
}
