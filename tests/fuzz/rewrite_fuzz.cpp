// Any name and cuts, in any encoding: the new name is what the cuts describe, never longer than
// the old one, and without a leading cut a name qualifies only when every cut text was found.
#include "cmdline/options.h"
#include "fuzz_support.h"
#include "reference_rewrite.h"
#include "rename/rewrite.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto options = std::make_unique<RenameOptions>();
  options->cutCount = input.ConsumeIntegralInRange<int16_t>(0, 300);
  options->patternCount = input.ConsumeIntegralInRange<int16_t>(0, 5);
  for (int32_t i = 0; i < options->patternCount; ++i) {
    std::string text = input.ConsumeRandomLengthString(40);
    if (text.empty())
      text = "x";
    options->patterns.slots[i].text = Bounded(text);
    options->patterns.slots[i].length = options->patterns.slots[i].text.length;
  }
  bool applyPatterns = input.ConsumeBool();
  const Encoding encodings[] = {Encoding::kUtf8, Encoding::kSingleByte, Encoding::kDoubleByte};
  CharRule rule = reference::Rule(encodings[input.ConsumeIntegralInRange<int>(0, 2)]);
  auto oldName = std::make_unique<Str255>(Bounded(input.ConsumeRemainingBytesAsString()));

  auto result = std::make_unique<Rewrite>(RewriteName(*oldName, *options, applyPatterns, rule));
  Require(result->newName.length <= oldName->length);

  reference::Rewritten expected = reference::Rewrite(
      std::string(oldName->bytes, oldName->length), *options, applyPatterns, rule);
  Require(std::string(result->newName.bytes, result->newName.length) == expected.name);
  Require(result->qualifies == (options->cutCount > 0 || expected.allFound));
  if (options->cutCount == 0 && result->qualifies)
    Require(expected.allFound);
  return 0;
}
