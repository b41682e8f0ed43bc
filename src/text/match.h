// The Linux search's file-mask matcher: a shell's pattern, read in the program's characters.
// Windows' search reads a mask by the system's own rules instead (windows_mask.h): nothing here
// decides what a Windows mask finds.
#pragma once

#include "text/chars.h"

#include <cstddef>
#include <cstdint>

// Whether name matches mask, both read in characters by rule, as a shell's pattern (fnmatch(3)):
// '*' matches any run of characters (also none), '?' exactly one, a bracket expression one that
// it takes, '\' makes the next character (also in a bracket expression) stand for itself, and
// every other character matches itself, byte for byte; "*.*" takes only names that hold a dot.
// A bracket expression holds characters, ranges by code point ("a-z"), and the POSIX classes
// ("[:alpha:]", unicode_classes.h), "[.x.]" and "[=x=]" for the one character x; "!" or "^"
// first negates it, and a ']' first or a '-' first or last is literal. A '[' that opens no
// valid bracket expression (no closing ']', an unknown class, more than one character in
// "[.x.]") is a literal '[', and so is a '\' at the end. Characters are those of the rule:
// never a grapheme cluster, and ill-formed UTF-8 is taken in a bracket expression only by the
// very same bytes, never by a range or a class. Case is the caller's.
bool MaskMatches(const CharRule &rule, const char *mask, size_t maskLength, const char *name,
                 size_t nameLength);

// How names that start with '.' are taken. kHidden is the rule of Linux shells, where such a name
// is a hidden file: only a mask that starts with a literal '.' (or "\.") takes it ("*",
// "?bashrc", "[.]bashrc" and "*rc" never take ".bashrc"; ".*" and ".b*" do), and "." and ".."
// are never taken. kPlain treats the '.' as any other character.
enum class DotNames : uint8_t { kPlain, kHidden };

// The same, with the mask prepared once for a whole directory: what its wildcards leave as fixed
// bytes at either end, and whether bytes alone can decide. Points into the mask and the rule,
// which must outlive it. A mask with no '[' and no '\' is cut at its stars; the others are read
// element by element.
struct Mask {
  const CharRule *rule;
  const char *bytes;
  size_t length;
  bool hidesDotNames; // kHidden, and no literal '.' starts the mask: no dot name matches
  bool hidesDotDirs;  // kHidden: "." and ".." never match
  bool glob;          // holds a '[' or a '\': read element by element, and only the ends below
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
