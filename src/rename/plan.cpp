#include "rename/plan.h"

#include "platform/platform.h"
#include "platform/search_listing.h"

#include <cstring>

bool RefusedBeforeRename(const PlanEntry &entry, const platform::DirectoryAnswers &answers,
                         uint32_t &code) {
  // A cut name may name another file; a name holding a separator would move the file into
  // another directory.
  if (entry.oldNameCut)
    code = platform::kErrorNameTooLong;
  else if (entry.newName.length == 0)
    code = platform::kErrorEmptyName;
  else if (!platform::IsBareName(entry.newName.bytes, entry.newName.length))
    code = platform::kErrorInvalidName;
  // Renamed to a device name, the file would be written into the device (a copy), or be lost.
  else if (platform::IsReservedDeviceName(answers, entry.newName.bytes, entry.newName.length))
    code = platform::kErrorReservedName;
  else if (platform::VolumeRefusesName(answers, entry.newName.bytes, entry.newName.length))
    code = platform::kErrorRefusedByVolume;
  else
    return false;
  return true;
}

namespace {

bool HoldsAsciiLetter(const Str255 &name) {
  for (int32_t i = 0; i < name.length; ++i) {
    char c = name.bytes[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return true;
  }
  return false;
}

// Open-addressed tables over the plan's own names, twice the plan in size so that they never
// fill, each slot an entry + 1 (0 for a free slot). Braced, so that they are zero from the load.
constexpr int32_t kNameSlots = 2 * kPlanCapacity;
static_assert((kNameSlots & (kNameSlots - 1)) == 0, "a table's size is a power of two");

// The new names that the entries played so far have taken.
int16_t taken[kNameSlots] = {};
// Every entry's old name, made only once a new name is found in the directory: a name an earlier
// entry frees is free, and most plans never ask, so their old names are never hashed.
int16_t oldNames[kNameSlots] = {};
bool oldNamesMade = false;

// Equal for two names that SameName takes for one, whether the directory ignores case or not:
// the hash the listing's record of names knows them by, which its question then takes as it is.
uint32_t NameHash(const platform::SearchListing &listing, const Str255 &name) {
  return platform::SeenNameHash(listing.seen, name.bytes, name.length);
}

// The slot of name in table, whose entries hold their names in field: the one that holds it, or
// the free one where it would go.
int16_t &SlotFor(int16_t *table, const RenamePlan &plan, Str255 PlanEntry::*field,
                 const platform::DirectoryAnswers &answers, const Str255 &name, uint32_t hash) {
  uint32_t at = hash & (kNameSlots - 1);
  while (table[at] != 0 && !SameName(answers, plan.slots[table[at] - 1].*field, name))
    at = (at + 1) & (kNameSlots - 1);
  return table[at];
}

// The entry that renames name away, or -1.
int32_t EntryRenaming(const RenamePlan &plan, const platform::SearchListing &listing,
                      const platform::DirectoryAnswers &answers, const Str255 &name) {
  if (!oldNamesMade) {
    std::memset(oldNames, 0, sizeof oldNames);
    for (int32_t i = 0; i < plan.planCount; ++i) {
      const Str255 &old = plan.slots[i].oldName;
      int16_t &slot =
          SlotFor(oldNames, plan, &PlanEntry::oldName, answers, old, NameHash(listing, old));
      if (slot == 0)
        slot = static_cast<int16_t>(i + 1);
    }
    oldNamesMade = true;
  }
  return SlotFor(oldNames, plan, &PlanEntry::oldName, answers, name, NameHash(listing, name)) - 1;
}

// The entry's own name that holds name: the long name of the entry whose short name it is, or
// name itself.
Str255 HolderOf(const platform::SearchListing &listing, const Str255 &name) {
  char text[kStrBound + 1];
  char holder[platform::kFindNameBytes];
  ToCString(name, text);
  return platform::ShortNameHolder(listing, text, name.length, holder) ? FromCString(holder)
                                                                        : name;
}

// A lookup that fails tells nothing, and is no reason to refuse the plan.
bool DirectoryHeld(const platform::SearchListing &listing, uint32_t hash, const Str255 &name) {
  if (!platform::MayHaveSeen(listing.seen, hash))
    return false;
  char text[kStrBound + 1];
  ToCString(name, text);
  return platform::GetFileAttributesA(text) != platform::INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool SameName(const platform::DirectoryAnswers &answers, const Str255 &a, const Str255 &b) {
  if (!answers.ignoresCase)
    return Equals(a, b);
  char textA[kStrBound + 1];
  char textB[kStrBound + 1];
  ToCString(a, textA);
  ToCString(b, textB);
  return platform::SameEntryName(answers, textA, textB);
}

// A cut never adds a letter, so when no old name holds one, no new name does, and case cannot make
// two of them one entry.
void AskRunDirectory(const RenamePlan &plan, bool caseOnly, platform::DirectoryAnswers &answers) {
  char sample[kStrBound + 1];
  const char *found = nullptr;
  for (int32_t i = 0; i < plan.planCount && found == nullptr; ++i) {
    const PlanEntry &entry = plan.slots[i];
    if (!entry.oldNameCut && HoldsAsciiLetter(entry.oldName)) {
      ToCString(entry.oldName, sample);
      found = sample;
    }
  }
  if (!caseOnly) {
    platform::AskDirectory(found, answers);
    return;
  }
  platform::AskDirectoryNames(found, answers);
}

namespace {

Refusal RefusedItself(const PlanEntry &entry, const platform::DirectoryAnswers &answers) {
  uint32_t code = 0;
  if (!RefusedBeforeRename(entry, answers, code))
    return Refusal::kNone;
  if (code == platform::kErrorNameTooLong)
    return Refusal::kNameCut;
  if (code == platform::kErrorEmptyName)
    return Refusal::kEmptyName;
  if (code == platform::kErrorReservedName)
    return Refusal::kDeviceName;
  return Refusal::kCannotMake;
}

} // namespace

int16_t JudgePlanByNames(const RenamePlan &plan, const platform::SearchListing &listing,
                         const platform::DirectoryAnswers &answers, PlanVerdicts &verdicts) {
  std::memset(taken, 0, sizeof taken);
  oldNamesMade = false;
  verdicts.refusedCount = 0;
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    Verdict &verdict = verdicts.entries[i];
    verdict = Verdict{RefusedItself(entry, answers), -1};
    if (verdict.refusal == Refusal::kNone) {
      uint32_t hash = NameHash(listing, entry.newName);
      int16_t &target = SlotFor(taken, plan, &PlanEntry::newName, answers, entry.newName, hash);
      if (target != 0) {
        verdict = Verdict{Refusal::kTakenBefore, static_cast<int16_t>(target - 1)};
      } else if (DirectoryHeld(listing, hash, entry.newName)) {
        // Free only where an earlier entry renames it away (with its long name its short one);
        // one refused keeps it.
        int32_t renaming =
            EntryRenaming(plan, listing, answers, HolderOf(listing, entry.newName));
        auto other = static_cast<int16_t>(renaming);
        if (renaming < 0)
          verdict = Verdict{Refusal::kHeldByStaying, -1};
        else if (renaming == i)
          verdict = Verdict{Refusal::kOwnName, other};
        else if (renaming > i)
          verdict = Verdict{Refusal::kHeldByLater, other};
        else if (verdicts.entries[renaming].refusal != Refusal::kNone)
          verdict = Verdict{Refusal::kHeldByRefused, other};
      }
      if (verdict.refusal == Refusal::kNone)
        target = static_cast<int16_t>(i + 1);
    }
    if (verdict.refusal != Refusal::kNone)
      ++verdicts.refusedCount;
  }
  return verdicts.refusedCount;
}

void KeepAllowed(const RenamePlan &plan, const PlanVerdicts &verdicts, RenamePlan &kept) {
  kept.planCount = 0;
  for (int32_t i = 0; i < plan.planCount; ++i) {
    if (verdicts.entries[i].refusal != Refusal::kNone)
      continue;
    PlanEntry &into = kept.slots[kept.planCount];
    ++kept.planCount;
    const PlanEntry &entry = plan.slots[i];
    Assign(into.oldName, entry.oldName);
    Assign(into.newName, entry.newName);
    into.oldNameCut = entry.oldNameCut;
  }
}
