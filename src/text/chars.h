// How the bytes of a name form characters: the leading cut, the cut texts and the matcher count
// and compare whole characters, so that no cut ever splits one.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Encoding : uint8_t {
  kSingleByte, // every byte is a character
  kDoubleByte, // a lead byte and the byte after it are one character
  kUtf8,       // well-formed sequences; ill-formed bytes by maximal subparts
};

struct CharRule {
  Encoding encoding;
  bool leadByte[256]; // kDoubleByte only: the bytes that open a two-byte character
};

// Bytes in the character that starts at bytes[0]; 1 to 4, never more than count (count > 0).
size_t CharLength(const CharRule &rule, const char *bytes, size_t count);
