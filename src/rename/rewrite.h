// The new name of one file: a leading cut, then each cut text removed once, in order.
#pragma once

#include "cmdline/options.h"
#include "text/chars.h"
#include "text/cut_texts.h"
#include "text/str255.h"

struct Rewrite {
  Str255 newName;
  bool qualifies; // whether the file is to be renamed at all
};

// The first cut text that is missing stops the pattern cuts; without a leading cut the name then
// does not qualify, with one it keeps the removals made so far. The leading cut counts clusters
// of rule and a cut text is found only as whole clusters, so no cut splits what a reader takes
// for one character.
Rewrite RewriteName(const Str255 &oldName, const RenameOptions &options, bool applyPatterns,
                    const CharRule &rule);

// Whether RewriteName would find that the name qualifies (with applyPatterns), without building
// the new name: for the names past a full plan, which are only counted.
bool Qualifies(const Str255 &oldName, const RenameOptions &options, const CharRule &rule);
