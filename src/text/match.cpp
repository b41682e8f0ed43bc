#include "text/match.h"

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

// Kept out of line, so that a name rejected by its fixed ends costs no more than those bytes.
[[gnu::noinline]] bool MatchWildcards(const Mask &mask, const char *name, size_t nameLength) {
  if (mask.byteWise || IsAscii(name, nameLength))
    return MatchBytes(mask, name, nameLength);
  return MatchChars(mask, name, nameLength);
}

} // namespace

Mask PrepareMask(const CharRule &rule, const char *mask, size_t maskLength, DotNames dotNames) {
  Mask m = {};
  m.hidesDotDirs = dotNames == DotNames::kHidden;
  m.hidesDotNames = m.hidesDotDirs && (maskLength == 0 || mask[0] != '.');
  m.rule = &rule;
  m.bytes = mask;
  m.length = maskLength;
  m.everyName = maskLength == 3 && std::memcmp(mask, "*.*", 3) == 0;
  m.byteWise = rule.encoding != Encoding::kDoubleByte;
  m.headEnd = maskLength;
  m.literalHead = maskLength;
  m.literalTail = maskLength;
  bool wildcard = false;
  size_t wildcards = 0;
  for (size_t at = 0; at < maskLength;) {
    size_t n = CharLength(rule, mask + at, maskLength - at);
    char c = mask[at];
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
  return mask.everyName || (FixedEndsFit(mask, name, nameLength) &&
                            (mask.endsDecide || MatchWildcards(mask, name, nameLength)));
}

bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength) {
  return MaskMatches(PrepareMask(rule, mask, maskLength), name, nameLength);
}
