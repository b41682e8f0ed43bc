// Bounded byte strings: every text the program handles is at most 255 bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

// Names, words and the command line alike: a longer text is cut or refused, never grown.
constexpr size_t kStrBound = 255;

struct Str255 {
  uint8_t length = 0;
  char bytes[kStrBound];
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
// Removes count bytes from 1-based index on, in place; out-of-range index and count are clamped
// as Copy clamps them.
void Delete(Str255 &s, int32_t index, int32_t count);
// Adds src after dest; whatever would pass 255 bytes is dropped.
void Append(Str255 &dest, const Str255 &src);
bool Equals(const Str255 &a, const Str255 &b);

// Adds count bytes to the length bytes already in text, which has room for room bytes; what
// would not fit is dropped. For messages, which are cut rather than refused.
void AppendBounded(char *text, size_t room, size_t &length, const char *bytes, size_t count);

// Writes text and a NUL into out, cut to fit size bytes (size > 0).
void CopyBounded(const char *text, char *out, size_t size);

// Room for the decimal form of any 64-bit value, sign included.
constexpr size_t kDecimalBytes = 20;
// Writes value in decimal, with a leading '-' when negative, no NUL; returns the byte count.
size_t FormatDecimal(int64_t value, char *out);
