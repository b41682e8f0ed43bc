// The rename plan that the search fills and that the rename phase and the preview both read, with
// the rules the run applies to an entry before it tries the rename, and the check of the whole
// plan against the directory's names before the first rename.
#pragma once

#include "platform/platform.h"
#include "text/str255.h"

#include <cstdint>

constexpr int16_t kPlanCapacity = 1024;

struct PlanEntry {
  Str255 oldName; // as found, cut to 255 bytes
  Str255 newName;
  bool oldNameCut; // the found name was longer than 255 bytes, so oldName may name another file
};

struct RenamePlan {
  PlanEntry slots[kPlanCapacity]; // the first entry is slots[0]
  int16_t planCount;
};

// True, with the code it reports, when the run refuses the entry itself instead of trying it.
bool RefusedBeforeRename(const PlanEntry &entry, uint32_t &code);

// What the run's directory answers, asked once after the search (platform::AskDirectory); with
// caseOnly, only whether it ignores case, and the file system is asked nothing else.
void AskRunDirectory(const RenamePlan &plan, bool caseOnly, platform::DirectoryAnswers &answers);

// Whether two names are one entry in the run's directory.
bool SameName(const platform::DirectoryAnswers &answers, const Str255 &a, const Str255 &b);

// The first entry whose rename the names alone already refuse, the plan being played in order
// against the directory's names as the search read them: an entry the run refuses itself, or a
// new name held at the entry's turn (by an entry the plan leaves alone, one not yet renamed, or one
// an earlier entry has taken; a name an earlier entry has freed is free). code says why; -1 when
// none is. Nothing else refuses an entry here: what depends on the file system's own answer may be
// wrong when foretold, and a rename that meets it stops the run where it happens.
int32_t FirstRefusedByNames(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                            uint32_t &code);
