#include "text/chars.h"

#include <cstring>

namespace {

// A UTF-8 lead byte: how long its sequence is and which bytes may follow it. Only the second
// byte has a range of its own; it is what excludes overlong forms, surrogates and code points
// above U+10FFFF.
struct Utf8Lead {
  uint8_t length;
  uint8_t low, high;
};

Utf8Lead LeadOf(uint8_t b) {
  if (b < 0xC2)
    return {1, 0, 0};
  if (b <= 0xDF)
    return {2, 0x80, 0xBF};
  if (b == 0xE0)
    return {3, 0xA0, 0xBF};
  if (b == 0xED)
    return {3, 0x80, 0x9F};
  if (b <= 0xEF)
    return {3, 0x80, 0xBF};
  if (b == 0xF0)
    return {4, 0x90, 0xBF};
  if (b <= 0xF3)
    return {4, 0x80, 0xBF};
  if (b == 0xF4)
    return {4, 0x80, 0x8F};
  return {1, 0, 0};
}

// A sequence cut short, or broken by a byte that may not follow, is one character up to there.
size_t Utf8Length(const uint8_t *bytes, size_t count) {
  Utf8Lead lead = LeadOf(bytes[0]);
  if (lead.length == 1 || count < 2 || bytes[1] < lead.low || bytes[1] > lead.high)
    return 1;
  size_t n = 2;
  while (n < lead.length && n < count && (bytes[n] & 0xC0) == 0x80)
    ++n;
  return n;
}

// Bytes at the end that open a well-formed UTF-8 sequence and stop before its last byte; 0 when
// the text ends on a boundary or in bytes that no continuation could make well-formed.
size_t Utf8CutShort(const uint8_t *bytes, size_t count) {
  for (size_t back = 1; back <= 3 && back <= count; ++back) {
    const uint8_t *start = bytes + count - back;
    if ((start[0] & 0xC0) == 0x80)
      continue;
    Utf8Lead lead = LeadOf(start[0]);
    if (back >= lead.length)
      return 0;
    if (back >= 2 && (start[1] < lead.low || start[1] > lead.high))
      return 0;
    return back;
  }
  return 0;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// UTF-8, for a text that does not begin with a continuation byte: every place where its bytes
// occur starts on a boundary, and ends on one where a byte that continues nothing follows, so
// the characters need reading only in the rare place where a continuation byte follows.
int32_t Utf8Pos(const CharRule &rule, const Str255 &sub, const Str255 &s) {
  const char *text = s.bytes, *end = s.bytes + s.length;
  for (const char *at = text; static_cast<size_t>(end - at) >= sub.length; ++at) {
    at = static_cast<const char *>(std::memchr(at, sub.bytes[0], static_cast<size_t>(end - at)));
    if (at == nullptr || static_cast<size_t>(end - at) < sub.length)
      return 0;
    if (std::memcmp(at, sub.bytes, sub.length) != 0)
      continue;
    const char *last = at + sub.length;
    const char *boundary = last;
    if (last != end && IsContinuation(static_cast<uint8_t>(*last))) {
      for (boundary = at; boundary < last;)
        boundary += CharLength(rule, boundary, static_cast<size_t>(end - boundary));
    }
    if (boundary == last)
      return static_cast<int32_t>(at - text + 1);
  }
  return 0;
}

} // namespace

size_t Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80)
    return 1;
  size_t length = LeadOf(lead).length;
  return length == 1 ? 0 : length;
}

size_t CharLength(const CharRule &rule, const char *bytes, size_t count) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes);
  if (b[0] < 0x80 || rule.encoding == Encoding::kSingleByte)
    return 1;
  if (rule.encoding == Encoding::kDoubleByte)
    return count >= 2 && rule.leadByte[b[0]] ? 2 : 1;
  return Utf8Length(b, count);
}

int32_t CharBytes(const CharRule &rule, const Str255 &s, int32_t n) {
  if (n <= 0)
    return 0;
  if (rule.encoding == Encoding::kSingleByte)
    return n < s.length ? n : s.length;
  size_t at = 0;
  for (int32_t i = 0; i < n && at < s.length; ++i) {
    // Most names begin in ASCII, a byte a character in every encoding.
    if (static_cast<uint8_t>(s.bytes[at]) < 0x80)
      ++at;
    else
      at += CharLength(rule, s.bytes + at, s.length - at);
  }
  return static_cast<int32_t>(at);
}

int32_t CharPos(const CharRule &rule, const Str255 &sub, const Str255 &s) {
  if (rule.encoding == Encoding::kSingleByte)
    return Pos(sub, s);
  if (sub.length == 0)
    return 0;
  if (rule.encoding == Encoding::kUtf8 && !IsContinuation(static_cast<uint8_t>(sub.bytes[0])))
    return Utf8Pos(rule, sub, s);
  // end: the first character boundary at or past the end of the occurrence tried at start;
  // both only move forward, so the boundaries are read once.
  size_t end = 0;
  for (size_t start = 0; start + sub.length <= s.length;
       start += CharLength(rule, s.bytes + start, s.length - start)) {
    if (s.bytes[start] != sub.bytes[0] || std::memcmp(s.bytes + start, sub.bytes, sub.length) != 0)
      continue;
    size_t last = start + sub.length;
    if (end < start)
      end = start;
    while (end < last)
      end += CharLength(rule, s.bytes + end, s.length - end);
    if (end == last)
      return static_cast<int32_t>(start + 1);
  }
  return 0;
}

size_t CompleteLength(const CharRule &rule, const char *bytes, size_t count) {
  switch (rule.encoding) {
  case Encoding::kSingleByte:
    return count;
  case Encoding::kDoubleByte: {
    size_t i = 0;
    while (i < count) {
      if (i + 1 == count && rule.leadByte[static_cast<uint8_t>(bytes[i])])
        return i;
      i += CharLength(rule, bytes + i, count - i);
    }
    return count;
  }
  case Encoding::kUtf8:
    return count - Utf8CutShort(reinterpret_cast<const uint8_t *>(bytes), count);
  }
  return count;
}
