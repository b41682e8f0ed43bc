#include "rename/rewrite.h"

Rewrite RewriteName(const Str255 &oldName, const RenameOptions &options, bool applyPatterns,
                    const CharRule &rule) {
  Rewrite result;
  int32_t cutCount = options.cutCount;
  int32_t cutBytes = ClusterBytes(rule, oldName, cutCount);
  result.newName = Copy(oldName, cutBytes + 1, oldName.length - cutBytes);
  bool ok = applyPatterns;
  bool lastFound = false;
  for (int32_t i = 0; i < options.patternCount; ++i) {
    const PatternEntry &pattern = options.patterns.slots[i];
    lastFound = false;
    int32_t p = 0;
    if (ok) {
      p = ClusterPos(rule, pattern.text, result.newName);
      ok = p != 0;
    }
    if (ok) {
      Delete(result.newName, p, pattern.length);
      lastFound = true;
    }
  }
  result.qualifies = cutCount > 0 || lastFound;
  return result;
}

bool Qualifies(const Str255 &oldName, const RenameOptions &options, const CharRule &rule) {
  if (options.cutCount > 0)
    return true;
  if (options.patternCount == 0)
    return false;
  // A later text may be found only once an earlier one is removed ("b" then "ac" in "abc"), so
  // every removal but the last is made; the first text is looked for in the name itself.
  const Str255 *text = &oldName;
  Str255 rest;
  for (int32_t i = 0;; ++i) {
    const PatternEntry &pattern = options.patterns.slots[i];
    int32_t p = ClusterPos(rule, pattern.text, *text);
    if (p == 0)
      return false;
    if (i + 1 == options.patternCount)
      return true;
    if (text != &rest)
      rest = *text;
    Delete(rest, p, pattern.length);
    text = &rest;
  }
}
