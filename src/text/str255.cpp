#include "text/str255.h"

#include <cstring>

void Assign(Str255 &dest, const Str255 &src) {
  dest.length = src.length;
  std::memcpy(dest.bytes, src.bytes, src.length);
}

Str255 FromCString(const char *text) {
  Str255 s;
  size_t n = strnlen(text, sizeof s.bytes);
  s.length = static_cast<uint8_t>(n);
  std::memcpy(s.bytes, text, n);
  return s;
}

void ToCString(const Str255 &s, char *buffer) {
  std::memcpy(buffer, s.bytes, s.length);
  buffer[s.length] = '\0';
}

Str255 Copy(const Str255 &s, int32_t index, int32_t count) {
  Str255 result;
  if (count < 0)
    count = 0;
  int32_t offset = index > 1 ? index - 1 : 0;
  if (offset > s.length)
    return result;
  if (offset + static_cast<int64_t>(count) > s.length)
    count = s.length - offset;
  result.length = static_cast<uint8_t>(count);
  std::memcpy(result.bytes, s.bytes + offset, static_cast<size_t>(count));
  return result;
}

int32_t Pos(const Str255 &sub, const Str255 &s) {
  if (sub.length == 0)
    return 0;
  int32_t last = s.length - sub.length + 1;
  for (int32_t i = 1; i <= last; ++i) {
    if (s.bytes[i - 1] == sub.bytes[0] && std::memcmp(s.bytes + i - 1, sub.bytes, sub.length) == 0)
      return i;
  }
  return 0;
}

void Delete(Str255 &s, int32_t index, int32_t count) {
  int32_t offset = index > 1 ? index - 1 : 0;
  if (count <= 0 || offset >= s.length)
    return;
  if (offset + static_cast<int64_t>(count) > s.length)
    count = s.length - offset;
  std::memmove(s.bytes + offset, s.bytes + offset + count,
               static_cast<size_t>(s.length - offset - count));
  s.length = static_cast<uint8_t>(s.length - count);
}

void Append(Str255 &dest, const Str255 &src) {
  size_t room = sizeof dest.bytes - dest.length;
  size_t taken = src.length < room ? src.length : room;
  std::memcpy(dest.bytes + dest.length, src.bytes, taken);
  dest.length = static_cast<uint8_t>(dest.length + taken);
}

void AppendBounded(char *text, size_t room, size_t &length, const char *bytes, size_t count) {
  if (count > room - length)
    count = room - length;
  std::memcpy(text + length, bytes, count);
  length += count;
}

void CopyBounded(const char *text, char *out, size_t size) {
  size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

size_t FormatDecimal(int64_t value, char *out) {
  char digits[kDecimalBytes];
  size_t start = sizeof digits;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0)
    out[length++] = '-';
  std::memcpy(out + length, digits + start, sizeof digits - start);
  return length + sizeof digits - start;
}

bool Equals(const Str255 &a, const Str255 &b) {
  return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}
