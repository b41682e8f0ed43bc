// What every fuzz target needs: a failed property stops the run where libFuzzer can see it,
// fuzzed text becomes a bounded string as the program would hold it, and fuzzed bytes pick a
// character rule.
#pragma once

#include "text/chars.h"
#include "text/str255.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline void Require(bool condition) {
  if (!condition)
    std::abort();
}

inline Str255 Bounded(const std::string &text) {
  Str255 s;
  s.length = static_cast<uint8_t>(text.size() < kStrBound ? text.size() : kStrBound);
  std::memcpy(s.bytes, text.data(), s.length);
  return s;
}

// text's bytes in an allocation of exactly their size, so that the sanitizer catches a read past
// the end.
inline std::unique_ptr<char[]> OwnCopy(const std::string &text) {
  std::unique_ptr<char[]> bytes(new char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  return bytes;
}

// Any of the three encodings; a double-byte one with any set of lead bytes.
inline CharRule AnyRule(FuzzedDataProvider &input) {
  const Encoding encodings[] = {Encoding::kUtf8, Encoding::kSingleByte, Encoding::kDoubleByte};
  CharRule rule = {};
  rule.encoding = encodings[input.ConsumeIntegralInRange<int>(0, 2)];
  if (rule.encoding == Encoding::kDoubleByte) {
    std::vector<uint8_t> leads = input.ConsumeBytes<uint8_t>(16);
    leads.resize(16);
    for (int b = 0x80; b < 0x100; ++b)
      rule.leadByte[b] = (leads[(b - 0x80) / 8] >> (b % 8) & 1) != 0;
  }
  return rule;
}
