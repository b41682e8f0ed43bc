// The file-mask matcher that both platforms' searches use, so that '?' and literals mean the same
// characters everywhere.
#pragma once

#include "text/chars.h"

#include <cstddef>
#include <cstdint>

// Whether name matches mask, both read in characters by rule: '*' matches any run of characters
// (also none), '?' exactly one, every other character itself, byte for byte. "*.*" matches every
// name. Case is the caller's: Windows passes both texts upper-cased.
bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength);

// How names that start with '.' are taken. kHidden is the rule of Linux shells, where such a name
// is a hidden file: only a mask that starts with a literal '.' takes it ("*", "?bashrc" and "*rc"
// never take ".bashrc"; ".*" and ".b*" do), and "." and ".." are never taken. kPlain treats the
// '.' as any other character, as Windows does.
enum class DotNames : uint8_t { kPlain, kHidden };

// The same, with the mask prepared once for a whole directory: what its wildcards leave as fixed
// bytes at either end, and whether bytes alone can decide. Points into the mask and the rule,
// which must outlive it.
struct Mask {
  const CharRule *rule;
  const char *bytes;
  size_t length;
  bool everyName;     // "*.*", apart from the dot names that dotNames turns away
  bool hidesDotNames; // kHidden, and the mask does not start with '.': no dot name matches
  bool hidesDotDirs;  // kHidden: "." and ".." never match
  bool byteWise;      // comparing bytes gives the characters' answer for every name
  bool star;          // holds a '*'
  bool endsDecide;    // byte-wise, and one '*' the only wildcard: the fixed ends are the answer
  bool plainMiddle;   // two stars, and only literal characters between them
  size_t headEnd;     // where the first '*' is; length when there is none
  size_t tailStart;   // just past the last '*'
  size_t literalHead; // bytes before the first wildcard
  size_t literalTail; // bytes after the last wildcard
  size_t fixedLength; // the fewest bytes a matching name has: the two, or the whole mask
};

Mask PrepareMask(const CharRule &rule, const char *mask, size_t maskLength,
                 DotNames dotNames = DotNames::kPlain);
bool MaskMatches(const Mask &mask, const char *name, size_t nameLength);
