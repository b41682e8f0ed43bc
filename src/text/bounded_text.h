// Text built in place up to a fixed room, for the messages and the progress line, which are cut
// rather than refused: whatever would pass the room is dropped.
#pragma once

#include "text/str255.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t Room> struct BoundedText {
  char text[Room];
  size_t length;
};

template <size_t Room> void Put(BoundedText<Room> &line, const char *bytes, size_t count) {
  AppendBounded(line.text, Room, line.length, bytes, count);
}

template <size_t Room> void Put(BoundedText<Room> &line, const char *text) {
  Put(line, text, std::strlen(text));
}

template <size_t Room> void PutNumber(BoundedText<Room> &line, int64_t value) {
  char digits[kDecimalBytes];
  size_t count = FormatDecimal(value, digits);
  Put(line, digits, count);
}
