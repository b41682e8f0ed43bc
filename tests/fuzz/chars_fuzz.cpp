// Any bytes, in any encoding: each character lies within the bytes left and is the one the
// reference reads there, and the leading cut and the whole-character search built on the rule
// agree with the reference. A name shown on a terminal holds no control character and reads
// back, escape by escape, as the bytes it shows.
#include "fuzz_support.h"
#include "reference_rewrite.h"
#include "console/escape.h"
#include "text/chars.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The shown form read back: characters as the rule reads them, escapes outside them.
std::string ReadBack(const CharRule &rule, const std::string &shown) {
  std::string text;
  for (size_t at = 0; at < shown.size();) {
    size_t n = reference::CharAt(rule, shown, at);
    if (n > 1 || shown[at] != '\\') {
      text += shown.substr(at, n);
      at += n;
      continue;
    }
    Require(at + 1 < shown.size());
    char kind = shown[at + 1];
    if (kind == 'x' || kind == 'u') {
      size_t digits = kind == 'x' ? 2 : 4;
      Require(at + 2 + digits <= shown.size());
      unsigned value = 0;
      for (size_t k = 0; k < digits; ++k)
        value = value * 16 + static_cast<unsigned>(HexValue(shown[at + 2 + k]));
      // \u stands for a whole character (a C1 control, a bidi control, a line separator), \x for
      // one byte.
      if (kind == 'x') {
        text += static_cast<char>(value);
      } else if (value < 0x800) {
        text += static_cast<char>(0xC0 | (value >> 6));
        text += static_cast<char>(0x80 | (value & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (value >> 12));
        text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (value & 0x3F));
      }
      at += 2 + digits;
      continue;
    }
    Require(kind == 'r' || kind == 'n' || kind == 't' || kind == '\\');
    text += kind == 'r' ? '\r' : kind == 'n' ? '\n' : kind == 't' ? '\t' : '\\';
    at += 2;
  }
  return text;
}

void RequireShownSafely(const CharRule &rule, const std::string &text) {
  std::string shown(kShownBytesPerByte * text.size(), '\0');
  shown.resize(ShowText(rule, text.data(), text.size(), shown.data()));
  for (size_t at = 0; at < shown.size();) {
    size_t n = reference::CharAt(rule, shown, at);
    for (size_t k = 0; k < n; ++k) {
      uint8_t byte = static_cast<uint8_t>(shown[at + k]);
      Require(byte >= 0x20 && byte != 0x7F);
      if (rule.encoding == Encoding::kUtf8)
        Require(n > 1 || byte < 0x80 || byte > 0x9F);
    }
    if (rule.encoding == Encoding::kUtf8 && n == 2)
      Require(static_cast<uint8_t>(shown[at]) != 0xC2 ||
              static_cast<uint8_t>(shown[at + 1]) > 0x9F);
    at += n;
  }
  Require(ReadBack(rule, shown) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  CharRule rule = AnyRule(input);
  std::string sub = input.ConsumeRandomLengthString(16);
  std::string text = input.ConsumeRemainingBytesAsString();

  std::unique_ptr<char[]> bytes = OwnCopy(text);
  for (size_t at = 0; at < text.size();) {
    size_t n = CharLength(rule, bytes.get() + at, text.size() - at);
    Require(n >= 1 && n <= 4 && n <= text.size() - at);
    Require(n == reference::CharAt(rule, text, at));
    at += n;
  }

  Str255 s = Bounded(text);
  std::string bounded(s.bytes, s.length);
  std::vector<size_t> boundaries = reference::ClusterBoundaries(rule, bounded);
  for (size_t n = 0; n <= boundaries.size(); ++n) {
    size_t expected = n < boundaries.size() ? boundaries[n] : bounded.size();
    Require(ClusterBytes(rule, s, static_cast<int32_t>(n)) == static_cast<int32_t>(expected));
  }
  size_t found = reference::FindWhole(rule, bounded, sub);
  int32_t expected = found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
  Require(ClusterPos(rule, Bounded(sub), s) == expected);
  RequireShownSafely(rule, text.substr(0, 2 * kStrBound));
  return 0;
}
