#include "text/cut_texts.h"

#include <cstring>

// Every removal but the last is made; the first text is looked for in the name itself.
bool CutTextsQualify(const CutText *texts, int32_t count, const Str255 &name,
                     const CharRule &rule) {
  if (count == 0)
    return false;
  const Str255 *text = &name;
  Str255 rest;
  for (int32_t i = 0;; ++i) {
    int32_t p = ClusterPos(rule, *texts[i].text, *text);
    if (p == 0)
      return false;
    if (i + 1 == count)
      return true;
    if (text != &rest)
      rest = *text;
    Delete(rest, p, texts[i].length);
    text = &rest;
  }
}

bool CutTextsQualifyFound(const CutTexts &cuts, const char *name, size_t length) {
  Str255 held;
  held.length = static_cast<uint8_t>(length > kStrBound ? kStrBound : length);
  std::memcpy(held.bytes, name, held.length);
  return CutTextsQualify(cuts.texts, cuts.count, held, cuts.rule);
}
