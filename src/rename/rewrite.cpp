#include "rename/rewrite.h"

Rewrite RewriteName(const Str255 &oldName, const RenameOptions &options, bool applyPatterns,
                    const CharRule &rule) {
  Rewrite result;
  int32_t cutCount = options.cutCount;
  int32_t cutBytes = CharBytes(rule, oldName, cutCount);
  result.newName = Copy(oldName, cutBytes + 1, oldName.length - cutBytes);
  bool ok = applyPatterns;
  bool lastFound = false;
  for (int32_t i = 0; i < options.patternCount; ++i) {
    const PatternEntry &pattern = options.patterns.slots[i];
    lastFound = false;
    int32_t p = 0;
    if (ok) {
      p = CharPos(rule, pattern.text, result.newName);
      ok = p != 0;
    }
    if (ok) {
      int32_t length = result.newName.length;
      int32_t m = pattern.length;
      Str255 cut = Copy(result.newName, 1, p - 1);
      Append(cut, Copy(result.newName, p + m, length - m - p + 1));
      result.newName = cut;
      lastFound = true;
    }
  }
  result.qualifies = cutCount > 0 || lastFound;
  return result;
}
