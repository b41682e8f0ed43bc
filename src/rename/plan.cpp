#include "rename/plan.h"

#include "platform/platform.h"
#include "text/name_hash.h"

#include <cstring>

bool RefusedBeforeRename(const PlanEntry &entry, uint32_t &code) {
  // A cut name may name another file; a name holding a separator would move the file into
  // another directory.
  if (entry.oldNameCut)
    code = platform::kErrorNameTooLong;
  else if (entry.newName.length == 0)
    code = platform::kErrorEmptyName;
  else if (!platform::IsBareName(entry.newName.bytes, entry.newName.length))
    code = platform::kErrorInvalidName;
  // Renamed to a device name, the file would be written into the device (a copy), or be lost.
  else if (platform::IsReservedDeviceName(entry.newName.bytes, entry.newName.length))
    code = platform::kErrorReservedName;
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

// The names the plan has renamed from or to so far, and whether each is held now: an open-
// addressed table over the plan's own names, twice the plan's names in size so that it never
// fills. Braced, so that it is zero from the load.
constexpr int32_t kNameSlots = 4 * kPlanCapacity;
static_assert((kNameSlots & (kNameSlots - 1)) == 0, "the table's size is a power of two");

// Zero is a free slot, so that the whole table is cleared at once.
struct PlayedName {
  int16_t reference; // 2 * entry + 2 for its new name, 2 * entry + 1 for its old; 0 for a free slot
  bool held;
};

PlayedName played[kNameSlots] = {};

const Str255 &NameOf(const RenamePlan &plan, int32_t reference) {
  const PlanEntry &entry = plan.slots[(reference - 1) / 2];
  return reference % 2 == 0 ? entry.newName : entry.oldName;
}

// Equal for two names that SameName takes for one. Where the directory ignores case, Windows folds
// more than ASCII letters, so bytes beyond ASCII count there only through SameName. Elsewhere it is
// the hash the search's record of names knows them by, which its question then takes as it is
// (on Windows that record too leaves bytes beyond ASCII out, which costs a case-sensitive
// directory longer chains, never a wrong answer).
uint32_t NameHash(const platform::DirectoryAnswers &answers, const Str255 &name) {
  return answers.ignoresCase ? HashFoldingAllLetters(name.bytes, name.length)
                             : platform::SeenNameHash(name.bytes, name.length);
}

PlayedName &SlotFor(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                    const Str255 &name, uint32_t hash) {
  uint32_t at = hash & (kNameSlots - 1);
  while (played[at].reference != 0 && !SameName(answers, NameOf(plan, played[at].reference), name))
    at = (at + 1) & (kNameSlots - 1);
  return played[at];
}

// A lookup that fails tells nothing, and is no reason to refuse the plan.
bool DirectoryHeld(const platform::DirectoryAnswers &answers, const Str255 &name, uint32_t hash) {
  if (!(answers.ignoresCase ? platform::SearchMayHaveSeen(name.bytes, name.length)
                            : platform::SearchMayHaveSeenHashed(hash)))
    return false;
  char text[kStrBound + 1];
  ToCString(name, text);
  return platform::GetFileAttributesA(text) != platform::INVALID_FILE_ATTRIBUTES;
}

void Play(PlayedName &slot, int16_t reference, bool held) {
  if (slot.reference == 0)
    slot.reference = reference;
  slot.held = held;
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
  answers = platform::DirectoryAnswers{platform::DirectoryIgnoresCase(found), 0, 0, 0};
}

int32_t FirstRefusedByNames(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                            uint32_t &code) {
  std::memset(played, 0, sizeof played);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    if (RefusedBeforeRename(entry, code))
      return i;
    uint32_t hash = NameHash(answers, entry.newName);
    PlayedName &target = SlotFor(plan, answers, entry.newName, hash);
    if (target.reference != 0 ? target.held : DirectoryHeld(answers, entry.newName, hash)) {
      code = platform::kErrorTargetExists;
      return i;
    }
    // The new name first, in the slot just found; the old name's own slot cannot be that one
    // unless the two are one name, which then stays held.
    Play(target, static_cast<int16_t>(2 * i + 2), true);
    if (!SameName(answers, entry.oldName, entry.newName))
      Play(SlotFor(plan, answers, entry.oldName, NameHash(answers, entry.oldName)),
           static_cast<int16_t>(2 * i + 1), false);
  }
  code = 0;
  return -1;
}
