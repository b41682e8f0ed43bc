#include "text/match.h"

#include "text/unicode_classes.h"

#include <cstdint>
#include <cstring>

// Whole characters: '?' takes one, and a literal matches only the very same character, so that
// "*\xA9" finds "x\xA9" but not the "\xC3\xA9" of an e with acute. The mask is cut at its stars:
// the part before the first is anchored at the name's start, the part after the last at its end,
// and each part between is taken at its leftmost place after the one before, which leaves the
// most room for the rest. Most names of a large directory fail on a byte or two at one end.
//
// Bytes alone decide exactly where every byte is a character (ASCII names in any rule, single-
// byte code pages), and in UTF-8 for masks without '?' whose characters are all well-formed: such
// a literal starts with a byte that never continues a character, so it can only be found on a
// boundary, and it ends where the name's character ends. '?' and ill-formed literals need the
// name's characters read one by one, as do non-ASCII names in a double-byte code page, where a
// trail byte may look like '*' or '\'.

namespace {

template <bool kByChar> size_t Step(const CharRule &rule, const char *at, const char *end) {
  return kByChar ? CharLength(rule, at, static_cast<size_t>(end - at)) : 1;
}

// The end of the name's characters that the mask's characters from mask up to the next '*' (or
// maskEnd) match from at, with mask moved to that stop; nullptr where they do not match.
template <bool kByChar>
const char *MatchPart(const CharRule &rule, const char *&mask, const char *maskEnd, const char *at,
                      const char *end) {
  while (mask != maskEnd && *mask != '*') {
    if (at == end)
      return nullptr;
    size_t nameChar = Step<kByChar>(rule, at, end);
    if (*mask == '?') {
      ++mask;
    } else {
      if (Step<kByChar>(rule, mask, maskEnd) != nameChar || std::memcmp(mask, at, nameChar) != 0)
        return nullptr;
      mask += nameChar;
    }
    at += nameChar;
  }
  return at;
}

// The parts between the first and the last star, each at its leftmost place from at on; the end
// of the last, or nullptr.
template <bool kByChar>
const char *MatchMiddle(const CharRule &rule, const char *mask, const char *maskEnd,
                        const char *at, const char *end) {
  while (mask != maskEnd) {
    if (*mask == '*') {
      ++mask;
      continue;
    }
    for (const char *part = mask;;) {
      if (!kByChar && *part != '?') {
        at = static_cast<const char *>(std::memchr(at, *part, static_cast<size_t>(end - at)));
        if (at == nullptr)
          return nullptr;
      }
      mask = part;
      if (const char *matched = MatchPart<kByChar>(rule, mask, maskEnd, at, end)) {
        at = matched;
        break;
      }
      if (at == end)
        return nullptr;
      at += Step<kByChar>(rule, at, end);
    }
  }
  return at;
}

// Whether the part's bytes occur in [at, end).
bool FindBytes(const char *part, size_t length, const char *at, const char *end) {
  while (static_cast<size_t>(end - at) >= length) {
    at = static_cast<const char *>(
        std::memchr(at, part[0], static_cast<size_t>(end - at) - length + 1));
    if (at == nullptr)
      return false;
    if (std::memcmp(at + 1, part + 1, length - 1) == 0)
      return true;
    ++at;
  }
  return false;
}

// Where every byte is a character, the tail's place is known at once and is tried first.
bool MatchBytes(const Mask &m, const char *name, size_t nameLength) {
  const CharRule &rule = *m.rule;
  const char *end = name + nameLength;
  const char *maskEnd = m.bytes + m.length;
  const char *mask = m.bytes;
  if (!m.star)
    return nameLength == m.length && MatchPart<false>(rule, mask, maskEnd, name, end) != nullptr;
  size_t tailLength = m.length - m.tailStart;
  if (nameLength < m.headEnd + tailLength)
    return false;
  const char *tail = end - tailLength;
  const char *tailMask = m.bytes + m.tailStart;
  if (MatchPart<false>(rule, tailMask, maskEnd, tail, end) == nullptr)
    return false;
  const char *at = MatchPart<false>(rule, mask, maskEnd, name, tail);
  if (at == nullptr)
    return false;
  if (m.tailStart == m.headEnd + 1)
    return true;
  if (m.plainMiddle)
    return FindBytes(m.bytes + m.headEnd + 1, m.tailStart - m.headEnd - 2, at, tail);
  return MatchMiddle<false>(rule, m.bytes + m.headEnd + 1, m.bytes + m.tailStart - 1, at, tail) !=
         nullptr;
}

// The tail's characters can be counted only from the front, after the middle has taken its own.
bool MatchChars(const Mask &m, const char *name, size_t nameLength) {
  const CharRule &rule = *m.rule;
  const char *end = name + nameLength;
  const char *maskEnd = m.bytes + m.length;
  const char *mask = m.bytes;
  if (!m.star)
    return MatchPart<true>(rule, mask, maskEnd, name, end) == end;
  const char *at = MatchPart<true>(rule, mask, maskEnd, name, end);
  if (at != nullptr && m.tailStart > m.headEnd + 1)
    at = MatchMiddle<true>(rule, m.bytes + m.headEnd + 1, m.bytes + m.tailStart - 1, at, end);
  if (at == nullptr)
    return false;
  size_t tailChars = 0;
  for (const char *c = m.bytes + m.tailStart; c != maskEnd; c += Step<true>(rule, c, maskEnd))
    ++tailChars;
  size_t nameChars = 0;
  for (const char *c = at; c != end; c += Step<true>(rule, c, end))
    ++nameChars;
  for (; nameChars > tailChars; --nameChars)
    at += Step<true>(rule, at, end);
  const char *tailMask = m.bytes + m.tailStart;
  return MatchPart<true>(rule, tailMask, maskEnd, at, end) != nullptr;
}

// The bytes before the first wildcard and after the last are the mask's own in any name that
// matches, whatever its characters; most names that fail differ there, often in their last byte.
bool FixedEndsFit(const Mask &m, const char *name, size_t nameLength) {
  if (nameLength < m.fixedLength)
    return false;
  for (size_t i = 0; i < m.literalHead; ++i) {
    if (name[i] != m.bytes[i])
      return false;
  }
  const char *nameEnd = name + nameLength;
  const char *maskEnd = m.bytes + m.length;
  for (size_t i = 1; i <= m.literalTail; ++i) {
    if (*(nameEnd - i) != *(maskEnd - i))
      return false;
  }
  return true;
}

bool IsAscii(const char *bytes, size_t count) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    seen |= word;
  }
  for (; i < count; ++i)
    seen |= static_cast<uint8_t>(bytes[i]);
  return (seen & 0x8080808080808080u) == 0;
}

// Masks with a bracket expression or a backslash are read element by element, each time they
// are tried: one that is tried at many places of a name is short, and reading it again costs
// less than a record of its elements would, which would need room for the longest mask.

constexpr uint32_t kNoCodePoint = 0xFFFFFFFF;

// The value that ranges compare: a UTF-8 character's code point, a code page's byte (or lead
// and trail byte); none for ill-formed UTF-8, which only the very same bytes take.
uint32_t CodePoint(const CharRule &rule, const char *at, size_t length) {
  const auto *b = reinterpret_cast<const uint8_t *>(at);
  if (rule.encoding == Encoding::kSingleByte)
    return b[0];
  if (rule.encoding == Encoding::kDoubleByte)
    return length == 2 ? static_cast<uint32_t>(b[0] << 8 | b[1]) : b[0];
  if (length != Utf8SequenceLength(b[0]))
    return kNoCodePoint;
  if (length == 1)
    return b[0];
  uint32_t c = b[0] & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i)
    c = c << 6 | (b[i] & 0x3Fu);
  return c;
}

// A code page's characters above ASCII have no code point that Unicode's classes would know.
uint16_t ClassesOf(const CharRule &rule, uint32_t value) {
  if (value == kNoCodePoint || (rule.encoding != Encoding::kUtf8 && value >= 0x80))
    return 0;
  return CharClassesOf(value);
}

// One term of a bracket expression: a character (also one in "[.x.]" or "[=x=]", or escaped by
// '\'), or a class ("[:alpha:]").
struct Term {
  const char *at;
  size_t length;
  uint16_t classes; // a class's; 0 for a character
};

// Reads the term at p (p < end) and moves p past it; false when the term makes the whole bracket
// expression a literal '[': an unknown class, a "[." that nothing closes, or more or less than
// one character in "[.x.]". A "[:" or "[=" that nothing closes is just the character '['. A range
// ends only in a character or "[.x.]": there "[:" and "[=" are the character '[', as a shell
// reads "[a-[:x]" as 'a' to '[', then ':' and 'x'.
bool ReadTerm(const CharRule &rule, const char *&p, const char *end, bool rangeEnd, Term &term) {
  term = {p, 0, 0};
  if (*p == '[' && end - p >= 2 && (p[1] == '.' || (!rangeEnd && (p[1] == ':' || p[1] == '=')))) {
    char kind = p[1];
    const char *inside = p + 2;
    for (const char *q = inside; end - q >= 2;
         q += CharLength(rule, q, static_cast<size_t>(end - q))) {
      if (q[0] != kind || q[1] != ']')
        continue;
      size_t length = static_cast<size_t>(q - inside);
      p = q + 2;
      if (kind == ':') {
        term.classes = NamedCharClass(inside, length);
        return term.classes != 0;
      }
      term.at = inside;
      term.length = length;
      return length > 0 && CharLength(rule, inside, length) == length;
    }
    if (kind == '.')
      return false;
  }
  if (*p == '\\' && end - p >= 2)
    ++p;
  term.at = p;
  term.length = CharLength(rule, p, static_cast<size_t>(end - p));
  p += term.length;
  return true;
}

// The bracket expression that opens at open ('['): past its closing ']', or nullptr when there
// is none, so that the '[' is a literal. When c is given, takes says whether the expression
// takes that character (length bytes).
const char *ScanBracket(const CharRule &rule, const char *open, const char *end, const char *c,
                        size_t length, bool &takes) {
  uint32_t value = c != nullptr ? CodePoint(rule, c, length) : kNoCodePoint;
  const char *p = open + 1;
  bool negated = p != end && (*p == '!' || *p == '^');
  if (negated)
    ++p;
  bool taken = false;
  for (bool first = true;; first = false) {
    if (p == end)
      return nullptr;
    if (*p == ']' && !first)
      break;
    Term low;
    if (!ReadTerm(rule, p, end, false, low))
      return nullptr;
    if (low.classes != 0) {
      taken = taken || (ClassesOf(rule, value) & low.classes) != 0;
      continue;
    }
    if (end - p >= 2 && p[0] == '-' && p[1] != ']') {
      ++p;
      Term high;
      if (!ReadTerm(rule, p, end, true, high))
        return nullptr;
      uint32_t from = CodePoint(rule, low.at, low.length);
      uint32_t to = CodePoint(rule, high.at, high.length);
      taken = taken || (value != kNoCodePoint && from != kNoCodePoint && to != kNoCodePoint &&
                        from <= value && value <= to);
      continue;
    }
    taken = taken ||
            (c != nullptr && low.length == length && std::memcmp(low.at, c, length) == 0);
  }
  takes = taken != negated;
  return p + 1;
}

// Whether the mask's element at p, which is no '*', takes the name's character c (length
// bytes); next is set past the element.
bool ElementTakes(const CharRule &rule, const char *p, const char *end, const char *c,
                  size_t length, const char *&next) {
  size_t own = CharLength(rule, p, static_cast<size_t>(end - p));
  if (own == 1 && *p == '?') {
    next = p + 1;
    return true;
  }
  if (own == 1 && *p == '[') {
    bool takes = false;
    if (const char *close = ScanBracket(rule, p, end, c, length, takes)) {
      next = close;
      return takes;
    }
  }
  if (own == 1 && *p == '\\' && end - p >= 2) {
    ++p;
    own = CharLength(rule, p, static_cast<size_t>(end - p));
  }
  next = p + own;
  return own == length && std::memcmp(p, c, length) == 0;
}

// Past the element at p; plain says whether it is a character that stands for itself as its
// own bytes (no wildcard, no bracket expression, no escape).
const char *ElementEnd(const CharRule &rule, const char *p, const char *end, bool &plain) {
  size_t own = CharLength(rule, p, static_cast<size_t>(end - p));
  plain = own > 1 || (*p != '*' && *p != '?' && *p != '\\' && *p != '[');
  if (plain)
    return p + own;
  if (*p == '[') {
    bool unused;
    if (const char *close = ScanBracket(rule, p, end, nullptr, 0, unused))
      return close;
    plain = true;
    return p + 1;
  }
  if (*p == '\\' && end - p >= 2)
    return p + 1 + CharLength(rule, p + 1, static_cast<size_t>(end - p - 1));
  return p + 1;
}

// Every element but '*' takes exactly one character, so the last '*' is the only one worth
// going back to: it takes one character more, and the mask after it is tried again from there.
bool MatchGlob(const Mask &m, const char *name, size_t nameLength) {
  const CharRule &rule = *m.rule;
  const char *p = m.bytes;
  const char *maskEnd = m.bytes + m.length;
  const char *at = name;
  const char *end = name + nameLength;
  const char *afterStar = nullptr;
  const char *starTook = nullptr;
  while (at != end) {
    size_t length = CharLength(rule, at, static_cast<size_t>(end - at));
    if (p != maskEnd && *p == '*') {
      afterStar = ++p;
      starTook = at;
      continue;
    }
    const char *next;
    if (p != maskEnd && ElementTakes(rule, p, maskEnd, at, length, next)) {
      p = next;
      at += length;
      continue;
    }
    if (afterStar == nullptr)
      return false;
    starTook += CharLength(rule, starTook, static_cast<size_t>(end - starTook));
    at = starTook;
    p = afterStar;
  }
  while (p != maskEnd && *p == '*')
    ++p;
  return p == maskEnd;
}

// Kept out of line, so that a name rejected by its fixed ends costs no more than those bytes.
[[gnu::noinline]] bool MatchWildcards(const Mask &mask, const char *name, size_t nameLength) {
  if (mask.glob)
    return MatchGlob(mask, name, nameLength);
  if (mask.byteWise || IsAscii(name, nameLength))
    return MatchBytes(mask, name, nameLength);
  return MatchChars(mask, name, nameLength);
}

} // namespace

namespace {

bool StartsWithLiteralDot(const char *mask, size_t maskLength) {
  return (maskLength > 0 && mask[0] == '.') ||
         (maskLength > 1 && mask[0] == '\\' && mask[1] == '.');
}

// A bracket expression or an escape: the bytes before the first element that is no plain
// character and after the last are the fixed ends.
void PrepareGlob(Mask &m) {
  const char *end = m.bytes + m.length;
  bool fixed = true;
  for (const char *p = m.bytes; p != end;) {
    bool plain;
    const char *next = ElementEnd(*m.rule, p, end, plain);
    if (!plain) {
      if (fixed)
        m.literalHead = static_cast<size_t>(p - m.bytes);
      fixed = false;
      m.literalTail = static_cast<size_t>(end - next);
    }
    p = next;
  }
  m.fixedLength = fixed ? m.length : m.literalHead + m.literalTail;
}

} // namespace

Mask PrepareMask(const CharRule &rule, const char *mask, size_t maskLength, DotNames dotNames) {
  Mask m = {};
  m.hidesDotDirs = dotNames == DotNames::kHidden;
  m.hidesDotNames = m.hidesDotDirs && !StartsWithLiteralDot(mask, maskLength);
  m.rule = &rule;
  m.bytes = mask;
  m.length = maskLength;
  m.byteWise = rule.encoding != Encoding::kDoubleByte;
  m.headEnd = maskLength;
  m.literalHead = maskLength;
  m.literalTail = maskLength;
  bool wildcard = false;
  size_t wildcards = 0;
  for (size_t at = 0; at < maskLength;) {
    size_t n = CharLength(rule, mask + at, maskLength - at);
    char c = mask[at];
    if (n == 1 && (c == '[' || c == '\\'))
      m.glob = true;
    if (c == '*' || c == '?') {
      if (!wildcard)
        m.literalHead = at;
      wildcard = true;
      ++wildcards;
      m.literalTail = maskLength - at - 1;
    }
    if (c == '*') {
      if (!m.star)
        m.headEnd = at;
      m.star = true;
      m.tailStart = at + 1;
    }
    if (rule.encoding == Encoding::kUtf8 &&
        (c == '?' || n != Utf8SequenceLength(static_cast<uint8_t>(c))))
      m.byteWise = false;
    at += n;
  }
  if (m.glob) {
    m.literalHead = maskLength;
    m.literalTail = maskLength;
    PrepareGlob(m);
    return m;
  }
  m.fixedLength = wildcard ? m.literalHead + m.literalTail : maskLength;
  m.plainMiddle = wildcards == 2 && m.tailStart > m.headEnd + 2 &&
                  m.literalHead == m.headEnd && m.literalTail == maskLength - m.tailStart;
  m.endsDecide = m.byteWise && m.star && m.literalHead + 1 + m.literalTail == maskLength;
  return m;
}

bool MaskMatches(const Mask &mask, const char *name, size_t nameLength) {
  if (nameLength > 0 && name[0] == '.' && mask.hidesDotDirs &&
      (mask.hidesDotNames || nameLength == 1 || (nameLength == 2 && name[1] == '.')))
    return false;
  return FixedEndsFit(mask, name, nameLength) &&
         (mask.endsDecide || MatchWildcards(mask, name, nameLength));
}

bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength) {
  return MaskMatches(PrepareMask(rule, mask, maskLength), name, nameLength);
}
