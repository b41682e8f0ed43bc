// Whether a name qualifies for a run that cuts texts alone: a property of the name and the texts,
// asked by the rename's plan and, below it, by a search that keeps only the names the plan takes.
#pragma once

#include "text/chars.h"
#include "text/str255.h"

#include <cstddef>
#include <cstdint>

// One cut text: its bytes, and the length its removal takes (as stored with the text).
struct CutText {
  const Str255 *text;
  int16_t length;
};

// Room for every cut text a command line can carry.
constexpr int32_t kMaxCutTexts = 128;

struct CutTexts {
  CutText texts[kMaxCutTexts]; // in the order they are cut
  int32_t count;
  CharRule rule;
};

// Whether every text is found in turn, each in the name with the ones before it removed, as whole
// clusters of rule: a later text may be found only once an earlier one is removed ("b" then "ac"
// in "abc"). False for no texts.
bool CutTextsQualify(const CutText *texts, int32_t count, const Str255 &name,
                     const CharRule &rule);
// The same for a name as a search finds it, of any length: the plan holds its first 255 bytes.
bool CutTextsQualifyFound(const CutTexts &cuts, const char *name, size_t length);
