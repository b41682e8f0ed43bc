// How the bytes of a name are shown where a terminal would act on them: standard output or
// standard error on a terminal (a console on Windows). One rule for the listing and the messages,
// so that a name can neither forge a line nor drive the terminal through either stream.
#pragma once

#include "text/chars.h"

#include <cstddef>

// Room the shown form may take for each byte of the text.
constexpr size_t kShownBytesPerByte = 4;

// Writes the shown form of bytes[0..count) to out, which has room for kShownBytesPerByte * count
// bytes, and returns its length:
// - a byte below 0x20, and 0x7F: \r, \n, \t, else \x and two hex digits (\x1b);
// - in UTF-8, a C1 control character (U+0080 to U+009F), a bidi embedding, override or isolate
//   (U+202A to U+202E, U+2066 to U+2069), a bidi mark (U+200E, U+200F, U+061C) and the line and
//   paragraph separators (U+2028, U+2029):
//   \u and four hex digits (\u009b, \u202e), since they drive the terminal or reorder and break the
//   line; every byte that is not part of a well-formed character, a sequence cut short included:
//   \x and its two hex digits (\xe2\x9b), since a terminal that reads 8-bit controls acts on 0x9B;
// - a backslash: \\, so that every escape reads back as what it stands for; but not where the
//   platform reads it as a directory separator (Windows), which it stays;
// - every other character as it is. In a single-byte or double-byte code page the bytes 0x80 to
//   0x9F are characters of the code page (€ and „ in 1252, lead bytes in 932) and stay as they are;
//   but a double-byte pair whose second byte is a control is no character: both bytes are escaped.
size_t ShowText(const CharRule &rule, const char *bytes, size_t count, char *out);
