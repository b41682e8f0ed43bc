// Masks as Windows' own search reads them, so that a mask finds on Windows what `dir` shows. The
// system translates a typed mask before its file system matches it, and three of the translated
// mask's characters are wildcards that no name can hold. The Linux search keeps its own rules
// (match.h).
#pragma once

#include <cstddef>

// Any run of characters up to the name's last '.', which it may take to end the run ("<tmp"
// takes "n.tmp", "<<" every name), but no further.
constexpr char kDosStar = '<';
// One character other than '.', or a '.' that ends the name; at a '.' or at the end of the name,
// nothing.
constexpr char kDosQm = '>';
// A '.', or nothing at the end of the name.
constexpr char kDosDot = '"';

// Writes the translated form of a mask's name part to out (room for length bytes) and returns its
// length. "*.*", with or without one trailing '.', becomes "*"; one trailing '.' is dropped; each
// '?' becomes kDosQm; a '*' followed by '.' (the dropped one too) becomes kDosStar; a '.' followed
// by '?' or '*' becomes kDosDot; every other byte stays, so that a typed '<', '>' or '"' is that
// wildcard. Before that the trailing run of blanks and dots goes, as the system's path rules drop
// it, except in a verbatim ("\\?\") mask; only where its last character is a dot does that dot
// count as the one trailing '.' ("*." the names without an extension, "*. " every name). Bytes
// are UTF-8 or any code page whose bytes below 0x80 are always ASCII characters.
size_t TranslateWindowsMask(const char *mask, size_t length, bool verbatim, char *out);

// Whether name matches a translated mask, both UTF-8 and compared byte for byte in whole
// characters (one above U+FFFF is one character for '?' and kDosQm); case is the caller's. '*'
// matches any run of characters, '?' exactly one, and the three wildcards above as they say.
bool WindowsMaskMatches(const char *mask, size_t maskLength, const char *name, size_t nameLength);
