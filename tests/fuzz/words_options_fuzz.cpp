// Any raw command line: the words are non-empty, in order and taken from the line, and the
// options read from them keep every bound of their tables.
#include "cmdline/options.h"
#include "cmdline/words.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each value on its own allocation, so that a byte touched past a Str255 meets a redzone.
  auto line = std::make_unique<Str255>();
  line->length = static_cast<uint8_t>(size < 255 ? size : 255);
  std::memcpy(line->bytes, data, line->length);

  int16_t last = CountWords(*line);
  Require(last >= -1 && last <= 127);
  size_t from = 0;
  for (int32_t k = 0; k <= last; ++k) {
    auto word = std::make_unique<Str255>(WordAt(*line, k));
    Require(word->length >= 1);
    const void *at = memmem(line->bytes + from, line->length - from, word->bytes, word->length);
    Require(at != nullptr);
    from = static_cast<size_t>(static_cast<const char *>(at) - line->bytes) + word->length;
  }
  Require(WordAt(*line, last + 1).length == 0);
  Require(WordAt(*line, -1).length == 0);

  // Both platforms' readings: they differ in what they ask of a word that is no option, of the
  // mask and the count, and in the words asked alone.
  for (bool shellExpands : {false, true}) {
    auto options = std::make_unique<RenameOptions>();
    Request request = ParseOptions(*line, shellExpands, *options);
    Require(options->patternCount >= 0 && options->patternCount <= 50);
    for (int32_t i = 0; i < options->patternCount; ++i) {
      const PatternEntry &slot = options->patterns.slots[i];
      Require(slot.text.length >= 1 && slot.length == slot.text.length);
    }
    Require(options->strayWord == 0 || (options->strayWord >= 1 && options->strayWord <= last));
    Require(options->countWord == 0 || (options->countWord >= 2 && options->countWord <= last));
    if (request == Request::kHelp)
      Require(last == 1);
    if (request == Request::kVersion)
      Require(shellExpands && last == 1);
    if (request == Request::kStrayWord)
      Require(options->strayWord >= 2);
    if (request == Request::kOptionForMask)
      Require(shellExpands && options->strayWord == 1);
    if (request == Request::kUndoBeside)
      Require(options->strayWord >= 1);
    if (request == Request::kQuoteLeftOpen)
      Require(last >= 2 && options->strayWord == last);
    if (request == Request::kCountRefused)
      Require(shellExpands && options->countWord != 0 && options->countFault != CountFault::kNone);
    if (request == Request::kRenames || request == Request::kStrayWord) {
      Require(last >= 2);
      Str255 mask = WordAt(*line, 1);
      Require(Equals(mask, options->mask));
    }
    if (request == Request::kRenames) {
      Require(options->cutCount >= 0);
      Require(options->cutCount > 0 || options->patternCount > 0);
    }
  }
  return 0;
}
