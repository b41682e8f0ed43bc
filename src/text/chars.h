// How the bytes of a name form characters, and characters the clusters that a reader takes for
// one: the matcher compares whole characters, the leading cut and the cut texts whole clusters,
// so that no cut ever splits one.
#pragma once

#include "text/str255.h"

#include <cstddef>
#include <cstdint>

enum class Encoding : uint8_t {
  kSingleByte, // every byte is a character
  kDoubleByte, // a lead byte and the byte after it are one character
  kUtf8,       // well-formed sequences; ill-formed bytes by maximal subparts
};

struct CharRule {
  Encoding encoding;
  // kDoubleByte only: the bytes that open a two-byte character. None is below 0x80, in any code
  // page; a byte below 0x80 is a character by itself in every rule.
  bool leadByte[256];
};

// Bytes in the well-formed UTF-8 sequence that lead opens: 1 for ASCII, 2 to 4, or 0 for a byte
// that opens none (a continuation byte, C0, C1, F5 to FF).
size_t Utf8SequenceLength(uint8_t lead);

// Bytes in the character that starts at bytes[0]; 1 to 4, never more than count (count > 0).
size_t CharLength(const CharRule &rule, const char *bytes, size_t count);

// Bytes in the cluster that starts at bytes[0], 1 or more, never more than count (count > 0).
// In UTF-8 a cluster is an extended grapheme cluster of Unicode (what a reader takes for one
// character: a letter and its accents, a flag, an emoji joined by ZWJ), and ill-formed bytes are
// each a cluster of their own; in a code page it is a character. Clusters are read from a
// boundary on: from the start of a text, or from where the one before ended.
size_t ClusterLength(const CharRule &rule, const char *bytes, size_t count);
// Bytes taken by the first n clusters of s: all of s when it holds fewer, 0 for n <= 0.
int32_t ClusterBytes(const CharRule &rule, const Str255 &s, int32_t n);
// Leading bytes of bytes[0..count) that later bytes cannot change: all of them but a character
// that the end cuts short (a double-byte lead byte, or the start of a well-formed UTF-8 sequence),
// for output converted piece by piece. Bytes that can never form a character are left in, so that
// they are shown and not held forever.
size_t CompleteLength(const CharRule &rule, const char *bytes, size_t count);
// Like Pos, but only an occurrence that starts and ends on cluster boundaries counts: in UTF-8
// the byte A9 is found in "x\xA9", not inside the "\xC3\xA9" of an é, and "e" not in an "e"
// followed by U+0301 COMBINING ACUTE ACCENT.
int32_t ClusterPos(const CharRule &rule, const Str255 &sub, const Str255 &s);
