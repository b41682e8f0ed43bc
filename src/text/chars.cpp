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

constexpr Utf8Lead LeadByRange(int b) {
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

struct LeadTable {
  Utf8Lead leads[256];
};

constexpr LeadTable MakeLeadTable() {
  LeadTable table = {};
  for (int b = 0; b < 256; ++b)
    table.leads[b] = LeadByRange(b);
  return table;
}

// Every name's bytes are read through it: a load rather than a chain of comparisons.
constexpr LeadTable kLeads = MakeLeadTable();

Utf8Lead LeadOf(uint8_t b) { return kLeads.leads[b]; }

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

// Reads as Utf8Length does, and the code point on the way.
Utf8Char ReadUtf8(const uint8_t *bytes, size_t count) {
  if (bytes[0] < 0x80)
    return {1, bytes[0]};
  Utf8Lead lead = LeadOf(bytes[0]);
  if (lead.length == 1 || count < 2 || bytes[1] < lead.low || bytes[1] > lead.high)
    return {1, kIllFormed};
  uint32_t codePoint = (bytes[0] & (0x7Fu >> lead.length)) << 6 | (bytes[1] & 0x3Fu);
  for (size_t n = 2; n < lead.length; ++n) {
    if (n == count || (bytes[n] & 0xC0) != 0x80)
      return {n, kIllFormed};
    codePoint = codePoint << 6 | (bytes[n] & 0x3Fu);
  }
  return {lead.length, codePoint};
}

// A code point's GraphemeBreak in the low four bits, kPictographic for Extended_Pictographic.
uint8_t PropertyOf(uint32_t codePoint) {
  if (codePoint - 0x20 < 0x7F - 0x20)
    return static_cast<uint8_t>(GraphemeBreak::kOther);
  if (codePoint >= 0x80)
    return GraphemeBreakByte(codePoint);
  if (codePoint == '\r')
    return static_cast<uint8_t>(GraphemeBreak::kCR);
  if (codePoint == '\n')
    return static_cast<uint8_t>(GraphemeBreak::kLF);
  return static_cast<uint8_t>(GraphemeBreak::kControl);
}

constexpr uint8_t kClassBits = 0x0F;

uint8_t ClassOf(uint8_t property) { return property & kClassBits; }

constexpr uint8_t Is(GraphemeBreak b) { return static_cast<uint8_t>(b); }

// What the rules need to know of the cluster so far: the class of its last code point, and
// these bits.
// It ends in an Extended_Pictographic and any Extend after it.
constexpr uint8_t kPictographicRun = kPictographic;
// It ends in those and a ZWJ, which an Extended_Pictographic may follow.
constexpr uint8_t kJoined = 0x20;
// It ends in an odd number of Regional_Indicator.
constexpr uint8_t kOddRegional = 0x40;
static_assert((kClassBits & (kPictographicRun | kJoined | kOddRegional)) == 0, "bits apart");

uint8_t Start(uint8_t first) {
  return static_cast<uint8_t>(
      first | (ClassOf(first) == Is(GraphemeBreak::kRegionalIndicator) ? kOddRegional : 0));
}

uint8_t Grow(uint8_t state, uint8_t next) {
  uint8_t nextClass = ClassOf(next);
  uint8_t grown = nextClass;
  if ((next & kPictographic) != 0 ||
      (nextClass == Is(GraphemeBreak::kExtend) && (state & kPictographicRun) != 0))
    grown |= kPictographicRun;
  if (nextClass == Is(GraphemeBreak::kZwj) && (state & kPictographicRun) != 0)
    grown |= kJoined;
  if (nextClass == Is(GraphemeBreak::kRegionalIndicator) && (state & kOddRegional) == 0)
    grown |= kOddRegional;
  return grown;
}

constexpr int kBreakClasses = static_cast<int>(GraphemeBreak::kLVT) + 1;

// Whether a cluster goes on from a code point of class prev to one of class next by the rules
// that read these two alone (CR LF, controls, Hangul, marks); the rules for emoji and flags look
// further back.
constexpr bool JoinsByPair(GraphemeBreak prev, GraphemeBreak next) {
  using G = GraphemeBreak;
  if (prev == G::kCR && next == G::kLF)
    return true;
  if (prev == G::kControl || prev == G::kCR || prev == G::kLF || next == G::kControl ||
      next == G::kCR || next == G::kLF)
    return false;
  if (prev == G::kL && (next == G::kL || next == G::kV || next == G::kLV || next == G::kLVT))
    return true;
  if ((prev == G::kLV || prev == G::kV) && (next == G::kV || next == G::kT))
    return true;
  if ((prev == G::kLVT || prev == G::kT) && next == G::kT)
    return true;
  return next == G::kExtend || next == G::kZwj || next == G::kSpacingMark || prev == G::kPrepend;
}

struct PairTable {
  uint16_t joins[kBreakClasses]; // bit next of joins[prev]
};

constexpr PairTable MakePairTable() {
  PairTable table = {};
  for (int prev = 0; prev < kBreakClasses; ++prev) {
    for (int next = 0; next < kBreakClasses; ++next) {
      if (JoinsByPair(static_cast<GraphemeBreak>(prev), static_cast<GraphemeBreak>(next)))
        table.joins[prev] = static_cast<uint16_t>(table.joins[prev] | 1u << next);
    }
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

// Whether a cluster boundary falls before next, after the cluster that state describes. An
// emoji after a ZWJ and a second regional indicator are no class that any pair rule joins.
bool BreaksBefore(uint8_t state, uint8_t next) {
  if (kPairs.joins[ClassOf(state)] >> ClassOf(next) & 1)
    return false;
  if ((state & kJoined) != 0 && (next & kPictographic) != 0)
    return false;
  return !((state & kOddRegional) != 0 && ClassOf(next) == Is(GraphemeBreak::kRegionalIndicator));
}

bool IsAscii(uint8_t b) { return b < 0x80; }

// Two ASCII bytes always have a boundary between them but CR LF: ASCII holds no character
// that joins another (tools/unicode/grapheme_break.py checks it).
bool AsciiBoundary(const uint8_t *before) {
  return IsAscii(before[0]) && IsAscii(before[1]) && !(before[0] == '\r' && before[1] == '\n');
}

// Ill-formed bytes break clusters on both sides, as a control character does.
constexpr uint8_t kIllFormedProperty = Is(GraphemeBreak::kControl);

// The property of the character at bytes[0], and its length. The three-byte sequences of most
// scripts are looked up straight from their bytes.
uint8_t PropertyAt(const uint8_t *bytes, size_t count, size_t &length) {
  uint8_t b0 = bytes[0];
  if ((b0 & 0xF0) == 0xE0 && count >= 3 && (bytes[1] & 0xC0) == 0x80 &&
      (bytes[2] & 0xC0) == 0x80 && !(b0 == 0xE0 && bytes[1] < 0xA0) &&
      !(b0 == 0xED && bytes[1] >= 0xA0)) {
    length = 3;
    return GraphemeBreakOf3(b0, bytes[1], bytes[2]);
  }
  Utf8Char c = ReadUtf8(bytes, count);
  length = c.length;
  if (c.codePoint == kIllFormed)
    return kIllFormedProperty;
  return c.length == 1 ? PropertyOf(c.codePoint) : GraphemeBreakByte(c.codePoint);
}

// Most names begin in ASCII, and two ASCII bytes have a boundary between them: the bytes of the
// clusters that bytes[0..count) begins with that are followed by another ASCII byte, up to n of
// them; n is what is left.
size_t SkipAscii(const uint8_t *bytes, size_t count, size_t &n) {
  if (count == 0 || !IsAscii(bytes[0]))
    return 0;
  size_t at = 0;
  // bytes[at] is ASCII throughout.
  while (n > 0 && at + 1 < count && AsciiBoundary(bytes + at)) {
    ++at;
    --n;
  }
  return at;
}

// The bytes of the first n clusters of bytes[0..count) (n > 0), read from a boundary at bytes[0];
// count when it holds fewer. SkipAscii is the quicker way through an ASCII start.
size_t Utf8Walk(const uint8_t *bytes, size_t count, size_t n) {
  size_t at = 0;
  uint8_t state = Start(kIllFormedProperty); // nothing before at joins what follows
  while (at < count) {
    // Only a prepended mark, or CR before LF, joins an ASCII character to what comes before.
    if (IsAscii(bytes[at]) && ClassOf(state) != Is(GraphemeBreak::kPrepend) &&
        !(ClassOf(state) == Is(GraphemeBreak::kCR) && bytes[at] == '\n')) {
      if (n == 0)
        return at;
      --n;
      state = Start(PropertyOf(bytes[at]));
      ++at;
      continue;
    }
    size_t length;
    uint8_t property = PropertyAt(bytes + at, count - at, length);
    if (BreaksBefore(state, property)) {
      if (n == 0)
        return at;
      --n;
      state = Start(property);
    } else {
      state = Grow(state, property);
    }
    at += length;
  }
  return count;
}

// Whether a cluster boundary falls before text[at], 0 < at < length, where the bytes around it
// do not show one: the clusters are read from the nearest place before it that two ASCII bytes
// show to be a boundary, so that a search in a long name reads little of it.
bool WalksToBoundary(const uint8_t *text, size_t length, size_t at) {
  size_t from = at - 1;
  while (from > 0 && !AsciiBoundary(text + from - 1))
    --from;
  while (from < at)
    from += Utf8Walk(text + from, length - from, 1);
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
    // Both ends are known at once where ASCII stands on either side, or at an end of s.
    size_t start = static_cast<size_t>(at - s.bytes), after = start + sub.length;
    if ((start == 0 || AsciiBoundary(text + start - 1) || WalksToBoundary(text, s.length, start)) &&
        (after == s.length || AsciiBoundary(text + after - 1) ||
         WalksToBoundary(text, s.length, after)))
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
  return Utf8Walk(reinterpret_cast<const uint8_t *>(bytes), count, 1);
}

int32_t ClusterBytes(const CharRule &rule, const Str255 &s, int32_t n) {
  if (n <= 0)
    return 0;
  if (rule.encoding == Encoding::kSingleByte)
    return n < s.length ? n : s.length;
  if (rule.encoding == Encoding::kUtf8) {
    // The walk is not called for the many names whose cut ends in ASCII.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(s.bytes);
    size_t left = static_cast<size_t>(n);
    size_t at = SkipAscii(bytes, s.length, left);
    if (left == 0)
      return static_cast<int32_t>(at);
    return static_cast<int32_t>(at + Utf8Walk(bytes + at, s.length - at, left));
  }
  size_t at = 0;
  for (int32_t i = 0; i < n && at < s.length; ++i)
    at += CharLength(rule, s.bytes + at, s.length - at);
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
