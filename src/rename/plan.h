// The rename plan that the search fills and that the rename phase and the preview both read, with
// the rules the run applies to an entry before it tries the rename, and the check of the whole
// plan against the directory's names before the first rename.
#pragma once

#include "platform/directory_answers.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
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

// True, with the code it reports, when the run refuses the entry itself instead of trying it in the
// directory that answers so.
bool RefusedBeforeRename(const PlanEntry &entry, const platform::DirectoryAnswers &answers,
                         uint32_t &code);

// What the run's directory answers, asked once after the search (platform::AskDirectory); with
// caseOnly, only its answers on names (whether it ignores case, which names its volume refuses:
// platform::AskDirectoryNames), and the file system is asked nothing else.
void AskRunDirectory(const RenamePlan &plan, bool caseOnly, platform::DirectoryAnswers &answers);

// Whether two names are one entry in the run's directory.
bool SameName(const platform::DirectoryAnswers &answers, const Str255 &a, const Str255 &b);

// Why the names alone refuse an entry's rename, the plan being played in order against the
// directory's names as the search read them.
enum class Refusal : uint8_t {
  kNone,
  kNameCut, // the name found is longer than a name here can be
  kEmptyName,
  kCannotMake, // the new name is no bare name
  kDeviceName,
  kHeldByStaying, // the new name is held by an entry the plan leaves alone
  kHeldByLater,   // by entry `other`, which the plan renames only later
  kHeldByRefused, // by entry `other`, whose own rename is refused, so that it keeps its name
  kTakenBefore,   // entry `other`, earlier, is renamed to it too
  kOwnName,       // the new name is the entry's own name
};

struct Verdict {
  Refusal refusal;
  int16_t other; // the entry that holds or takes the name, where the refusal names one
};

struct PlanVerdicts {
  Verdict entries[kPlanCapacity]; // one for each plan entry, in plan order
  int16_t refusedCount;
};

// Plays the plan in order against the directory's names, as listing holds them: an entry the run
// refuses itself, or whose new name is held at its turn (by an entry the plan leaves alone, one
// not yet renamed, one an earlier entry has taken, or one whose own rename is refused), is refused
// and keeps its name, which stays held for the entries after it; a name an earlier entry has
// freed is free. Nothing else refuses an entry here: what depends on the file system's own answer
// may be wrong when foretold, and a rename that meets it stops the run where it happens. Returns
// refusedCount.
int16_t JudgePlanByNames(const RenamePlan &plan, const platform::SearchListing &listing,
                         const platform::DirectoryAnswers &answers, PlanVerdicts &verdicts);

// The plan's entries that verdicts do not refuse, in order, into kept.
void KeepAllowed(const RenamePlan &plan, const PlanVerdicts &verdicts, RenamePlan &kept);
