// Bounded byte strings: every text the program handles is at most 255 bytes long.
#pragma once

#include <cstdint>

struct Str255 {
  uint8_t length = 0;
  char bytes[255];
};

void Assign(Str255 &dest, const Str255 &src);
// Takes the bytes of a NUL-terminated text, cut after the 255th byte.
Str255 FromCString(const char *text);
// Writes s and a NUL into buffer, which must have room for s.length + 1 bytes.
void ToCString(const Str255 &s, char *buffer);
// Substring from 1-based index, count bytes; out-of-range index and count are clamped, never rejected.
Str255 Copy(const Str255 &s, int32_t index, int32_t count);
// 1-based position of the first occurrence of sub in s; 0 when absent or when sub is empty.
int32_t Pos(const Str255 &sub, const Str255 &s);
// Adds src after dest; whatever would pass 255 bytes is dropped.
void Append(Str255 &dest, const Str255 &src);
bool Equals(const Str255 &a, const Str255 &b);
