#include "text/chars.h"

#include "text/grapheme_break.h"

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

// A character of UTF-8 and the code point it encodes; kIllFormed for bytes that encode none.
struct Utf8Char {
  size_t length;
  uint32_t codePoint;
};
constexpr uint32_t kIllFormed = 0xFFFFFFFF;

Utf8Char ReadUtf8(const uint8_t *bytes, size_t count) {
  if (bytes[0] < 0x80)
    return {1, bytes[0]};
  size_t n = Utf8Length(bytes, count);
  if (n < LeadOf(bytes[0]).length || n == 1)
    return {n, kIllFormed};
  uint32_t codePoint = bytes[0] & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i)
    codePoint = codePoint << 6 | (bytes[i] & 0x3Fu);
  return {n, codePoint};
}

GraphemeProperty PropertyOf(uint32_t codePoint) {
  if (codePoint >= 0x80)
    return GraphemePropertyOf(codePoint);
  if (codePoint == '\r')
    return {GraphemeBreak::kCR, false};
  if (codePoint == '\n')
    return {GraphemeBreak::kLF, false};
  if (codePoint < 0x20 || codePoint == 0x7F)
    return {GraphemeBreak::kControl, false};
  return {GraphemeBreak::kOther, false};
}

// What the rules need to know of the cluster so far beyond its last code point.
struct ClusterState {
  GraphemeBreak last;
  bool pictographic; // it ends in an Extended_Pictographic and any Extend after it
  bool joined;       // it ends in those and a ZWJ, which an Extended_Pictographic may follow
  bool oddRegional;  // it ends in an odd number of Regional_Indicator
};

ClusterState Start(GraphemeProperty first) {
  return {first.breakClass, first.pictographic, false,
          first.breakClass == GraphemeBreak::kRegionalIndicator};
}

void Grow(ClusterState &state, GraphemeProperty next) {
  state.joined = next.breakClass == GraphemeBreak::kZwj && state.pictographic;
  state.pictographic =
      next.pictographic || (next.breakClass == GraphemeBreak::kExtend && state.pictographic);
  state.oddRegional = next.breakClass == GraphemeBreak::kRegionalIndicator && !state.oddRegional;
  state.last = next.breakClass;
}

bool IsControl(GraphemeBreak b) {
  return b == GraphemeBreak::kControl || b == GraphemeBreak::kCR || b == GraphemeBreak::kLF;
}

// Whether a cluster boundary falls before next, after the cluster that state describes.
bool BreaksBefore(const ClusterState &state, GraphemeProperty next) {
  GraphemeBreak prev = state.last, b = next.breakClass;
  using G = GraphemeBreak;
  if (prev == G::kCR && b == G::kLF)
    return false;
  if (IsControl(prev) || IsControl(b))
    return true;
  if (prev == G::kL && (b == G::kL || b == G::kV || b == G::kLV || b == G::kLVT))
    return false;
  if ((prev == G::kLV || prev == G::kV) && (b == G::kV || b == G::kT))
    return false;
  if ((prev == G::kLVT || prev == G::kT) && b == G::kT)
    return false;
  if (b == G::kExtend || b == G::kZwj || b == G::kSpacingMark || prev == G::kPrepend)
    return false;
  if (state.joined && next.pictographic)
    return false;
  if (prev == G::kRegionalIndicator && b == G::kRegionalIndicator && state.oddRegional)
    return false;
  return true;
}

bool IsAscii(uint8_t b) { return b < 0x80; }

// Two ASCII bytes always have a boundary between them but CR LF: ASCII holds no character
// that joins another (grapheme_break.py checks it).
bool AsciiBoundary(const uint8_t *before) {
  return IsAscii(before[0]) && IsAscii(before[1]) && !(before[0] == '\r' && before[1] == '\n');
}

size_t Utf8ClusterLength(const uint8_t *bytes, size_t count) {
  if (IsAscii(bytes[0]) && (count == 1 || IsAscii(bytes[1])))
    return count > 1 && !AsciiBoundary(bytes) ? 2 : 1;
  Utf8Char c = ReadUtf8(bytes, count);
  if (c.codePoint == kIllFormed)
    return c.length;
  ClusterState state = Start(PropertyOf(c.codePoint));
  size_t at = c.length;
  while (at < count) {
    Utf8Char next = ReadUtf8(bytes + at, count - at);
    if (next.codePoint == kIllFormed)
      break;
    GraphemeProperty property = PropertyOf(next.codePoint);
    if (BreaksBefore(state, property))
      break;
    Grow(state, property);
    at += next.length;
  }
  return at;
}

// Whether a cluster boundary falls before text[at]. The clusters are read from the nearest
// place before it that two ASCII bytes show to be a boundary, so that a search in a long name
// reads little of it.
bool IsClusterBoundary(const uint8_t *text, size_t length, size_t at) {
  if (at == 0 || at == length || AsciiBoundary(text + at - 1))
    return true;
  size_t from = at - 1;
  while (from > 0 && !AsciiBoundary(text + from - 1))
    --from;
  while (from < at)
    from += Utf8ClusterLength(text + from, length - from);
  return from == at;
}

int32_t Utf8ClusterPos(const Str255 &sub, const Str255 &s) {
  const uint8_t *text = reinterpret_cast<const uint8_t *>(s.bytes);
  const char *end = s.bytes + s.length;
  for (const char *at = s.bytes; static_cast<size_t>(end - at) >= sub.length; ++at) {
    at = static_cast<const char *>(std::memchr(at, sub.bytes[0], static_cast<size_t>(end - at)));
    if (at == nullptr || static_cast<size_t>(end - at) < sub.length)
      return 0;
    if (std::memcmp(at, sub.bytes, sub.length) != 0)
      continue;
    size_t start = static_cast<size_t>(at - s.bytes);
    if (IsClusterBoundary(text, s.length, start) &&
        IsClusterBoundary(text, s.length, start + sub.length))
      return static_cast<int32_t>(start + 1);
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

size_t ClusterLength(const CharRule &rule, const char *bytes, size_t count) {
  if (rule.encoding != Encoding::kUtf8)
    return CharLength(rule, bytes, count);
  return Utf8ClusterLength(reinterpret_cast<const uint8_t *>(bytes), count);
}

int32_t ClusterBytes(const CharRule &rule, const Str255 &s, int32_t n) {
  if (n <= 0)
    return 0;
  if (rule.encoding == Encoding::kSingleByte)
    return n < s.length ? n : s.length;
  size_t at = 0;
  for (int32_t i = 0; i < n && at < s.length; ++i)
    at += ClusterLength(rule, s.bytes + at, s.length - at);
  return static_cast<int32_t>(at);
}

int32_t ClusterPos(const CharRule &rule, const Str255 &sub, const Str255 &s) {
  if (rule.encoding == Encoding::kSingleByte)
    return Pos(sub, s);
  if (sub.length == 0)
    return 0;
  if (rule.encoding == Encoding::kUtf8)
    return Utf8ClusterPos(sub, s);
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
