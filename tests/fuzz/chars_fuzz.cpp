// Any bytes, in any encoding: each character lies within the bytes left and is the one the
// reference reads there, and the leading cut and the whole-character search built on the rule
// agree with the reference.
#include "fuzz_support.h"
#include "reference_rewrite.h"
#include "text/chars.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  CharRule rule = AnyRule(input);
  std::string sub = input.ConsumeRandomLengthString(16);
  std::string text = input.ConsumeRemainingBytesAsString();

  // Its own allocation of exactly the text's bytes, so that a read past the end is caught.
  std::unique_ptr<char[]> bytes(new char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  for (size_t at = 0; at < text.size();) {
    size_t n = CharLength(rule, bytes.get() + at, text.size() - at);
    Require(n >= 1 && n <= 4 && n <= text.size() - at);
    Require(n == reference::CharAt(rule, text, at));
    at += n;
  }

  Str255 s = Bounded(text);
  std::string bounded(s.bytes, s.length);
  std::vector<size_t> boundaries = reference::Boundaries(rule, bounded);
  for (size_t n = 0; n <= boundaries.size(); ++n) {
    size_t expected = n < boundaries.size() ? boundaries[n] : bounded.size();
    Require(CharBytes(rule, s, static_cast<int32_t>(n)) == static_cast<int32_t>(expected));
  }
  size_t found = reference::FindWhole(rule, bounded, sub);
  int32_t expected = found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
  Require(CharPos(rule, Bounded(sub), s) == expected);
  return 0;
}
