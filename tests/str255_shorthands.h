// Shorthands for building and reading bounded strings in tests.
#pragma once

#include "text/str255.h"

#include <string>

inline Str255 S(const std::string &text) {
  Str255 s;
  s.length = static_cast<uint8_t>(text.size() > 255 ? 255 : text.size());
  for (size_t i = 0; i < s.length; ++i)
    s.bytes[i] = text[i];
  return s;
}

inline std::string Text(const Str255 &s) { return std::string(s.bytes, s.length); }
