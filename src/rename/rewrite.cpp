/*
 * Cuts a prefix off a copy of the old name, then each text from what remains; a second function
 * gives only the verdict.
 */
#include "rename/rewrite.h"

Rewrite RewriteName(const Str255 &oldName, const RenameOptions &options, bool applyPatterns,
                    const CharRule &rule) {
  Rewrite result;
  int32_t cutCount = options.cutCount;
  int32_t cutBytes = ClusterBytes(rule, oldName, cutCount);
  // The name's own bytes moved, not a whole Str255 copied: this runs for every name a search keeps.
  Assign(result.newName, oldName);
  Delete(result.newName, 1, cutBytes);
  bool ok = applyPatterns;
  bool lastFound = false;
  for (int32_t i = 0; i < options.patternCount; ++i) {
    const PatternEntry &pattern = options.patterns.slots[i];
    // Cleared on each pass: a miss leaves ok false, so only a run that found every text ends with
    // this true.
    lastFound = false;
    int32_t p = 0;
    if (ok) {
      // Searches the name as cut so far: texts "b" then "ac" turn "abc" into "ac", then into
      // nothing.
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
  // Points into options, so no text is copied.
  CutText texts[kPatternCapacity];
  for (int32_t i = 0; i < options.patternCount; ++i)
    texts[i] = CutText{&options.patterns.slots[i].text, options.patterns.slots[i].length};
  return CutTextsQualify(texts, options.patternCount, oldName, rule);
}
