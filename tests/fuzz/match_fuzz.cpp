// Any mask and any name, in any encoding: the matcher gives the reference's answer, and the mask
// prepared once gives the same answer as the mask read for the one name, and with dot names hidden
// the shell's answer.
#include "fuzz_support.h"
#include "reference_glob.h"
#include "text/match.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  CharRule rule = AnyRule(input);
  std::string mask = input.ConsumeRandomLengthString(32);
  std::string name = input.ConsumeRemainingBytesAsString();

  std::unique_ptr<char[]> maskBytes = OwnCopy(mask);
  std::unique_ptr<char[]> nameBytes = OwnCopy(name);

  bool expected = reference::MaskMatches(rule, mask, name);
  Require(MaskMatches(rule, maskBytes.get(), mask.size(), nameBytes.get(), name.size()) == expected);
  Mask prepared = PrepareMask(rule, maskBytes.get(), mask.size());
  Require(MaskMatches(prepared, nameBytes.get(), name.size()) == expected);
  // Hidden dot names: a name that starts with '.' is taken only by a mask that starts with a
  // literal one, and never when it is "." or "..".
  bool dotName = !name.empty() && name[0] == '.';
  bool takenHidden =
      expected && (!dotName || (reference::TakesDotNames(mask) && name != "." && name != ".."));
  Mask hidden = PrepareMask(rule, maskBytes.get(), mask.size(), DotNames::kHidden);
  Require(MaskMatches(hidden, nameBytes.get(), name.size()) == takenHidden);
  return 0;
}
