// The names' verdict on a plan, before the first rename: each entry played in order against the
// directory's names, what earlier entries free and take, and which entries are kept to rename.
#include "platform/directory_answers.h"
#include "platform/platform.h"
#include "platform/search_listing.h"
#include "rename/plan.h"
#include "str255_shorthands.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The test's directory as a run holds it once its search is over: entered, as the run enters it,
// and read by a search whose listing the check is handed; or, as for the undo, with the listing
// of no search. How the check learns which names the directory held is this class's business
// alone.
class SearchedDirectory {
public:
  explicit SearchedDirectory(const std::string &path, bool search = true) {
    if (getcwd(saved_, sizeof saved_) == nullptr || !platform::SetCurrentDirectoryA(path.c_str()))
      ADD_FAILURE() << "cannot enter " << path;
    if (!search)
      return;
    platform::WIN32_FIND_DATAA found;
    platform::HANDLE handle =
        platform::FindFirstListed("*", platform::SearchRequest{0, nullptr}, listing_, &found);
    if (handle == platform::InvalidHandleValue())
      return;
    while (platform::FindNextFileA(handle, &found)) {
    }
    platform::FindClose(handle);
  }
  ~SearchedDirectory() {
    platform::ReleaseListing(listing_);
    if (chdir(saved_) != 0)
      ADD_FAILURE() << "cannot return to " << saved_;
  }
  SearchedDirectory(const SearchedDirectory &) = delete;
  SearchedDirectory &operator=(const SearchedDirectory &) = delete;

  int16_t Judge(const RenamePlan &plan, const platform::DirectoryAnswers &answers,
                PlanVerdicts &verdicts) const {
    return JudgePlanByNames(plan, listing_, answers, verdicts);
  }

private:
  char saved_[4096] = "";
  platform::SearchListing listing_ = {};
};

platform::DirectoryAnswers Answers(bool ignoresCase) {
  platform::DirectoryAnswers answers = {};
  answers.ignoresCase = ignoresCase;
  return answers;
}

struct Entry {
  std::string oldName, newName;
  bool oldNameCut = false;
};

std::unique_ptr<RenamePlan> PlanOf(const std::vector<Entry> &entries) {
  auto plan = std::make_unique<RenamePlan>();
  plan->planCount = 0;
  for (const Entry &entry : entries) {
    PlanEntry &slot = plan->slots[plan->planCount++];
    slot.oldName = S(entry.oldName);
    slot.newName = S(entry.newName);
    slot.oldNameCut = entry.oldNameCut;
  }
  return plan;
}

const char *Word(Refusal refusal) {
  switch (refusal) {
  case Refusal::kNone:
    return "none";
  case Refusal::kNameCut:
    return "name cut";
  case Refusal::kEmptyName:
    return "empty name";
  case Refusal::kCannotMake:
    return "cannot make";
  case Refusal::kDeviceName:
    return "device name";
  case Refusal::kHeldByStaying:
    return "held by staying";
  case Refusal::kHeldByLater:
    return "held by later";
  case Refusal::kHeldByRefused:
    return "held by refused";
  case Refusal::kTakenBefore:
    return "taken before";
  case Refusal::kOwnName:
    return "own name";
  }
  return "?";
}

// A verdict as a failure shows it: the refusal, and the entry it names.
std::string Shown(const Verdict &verdict) {
  std::string shown = Word(verdict.refusal);
  return verdict.other >= 0 ? shown + " " + std::to_string(verdict.other) : shown;
}

const Verdict kFree = {Refusal::kNone, -1};

// Each row in a fresh directory that holds the names `held`, searched before the check (unless
// not `searched`); `made` is created and `gone` removed between the search and the check, as
// another program may.
TEST(PlanVerdict, PlaysThePlanInOrderAgainstTheNamesTheSearchRead) {
  struct Row {
    const char *what;
    Names held;
    std::vector<Entry> plan;
    std::vector<Verdict> verdicts;
    bool ignoresCase = false;
    Names made, gone;
    bool searched = true;
  } rows[] = {
      {"new names that nothing holds", {"xa", "xb"}, {{"xa", "a"}, {"xb", "b"}}, {kFree, kFree}},
      {"a name the plan leaves alone holds it", {"a", "xa"}, {{"xa", "a"}},
       {{Refusal::kHeldByStaying, -1}}},
      {"a name an earlier entry frees is free", {"ab", "xab"}, {{"ab", "b"}, {"xab", "ab"}},
       {kFree, kFree}},
      {"a chain freed in turn", {"ab", "xab", "xxab"},
       {{"ab", "b"}, {"xab", "ab"}, {"xxab", "xab"}}, {kFree, kFree, kFree}},
      {"a name a later entry frees is held at its turn", {"ab", "xab"},
       {{"xab", "ab"}, {"ab", "b"}}, {{Refusal::kHeldByLater, 1}, kFree}},
      {"a swap: the first held by the second, the second by the first, refused", {"ab", "ba"},
       {{"ab", "ba"}, {"ba", "ab"}}, {{Refusal::kHeldByLater, 1}, {Refusal::kHeldByRefused, 0}}},
      {"two entries to one new name", {"1a", "2a"}, {{"1a", "a"}, {"2a", "a"}},
       {kFree, {Refusal::kTakenBefore, 0}}},
      {"a refused entry keeps its name for the entries after it", {"ab", "b", "xab"},
       {{"ab", "b"}, {"xab", "ab"}}, {{Refusal::kHeldByStaying, -1}, {Refusal::kHeldByRefused, 0}}},
      {"the entry's own name", {"a"}, {{"a", "a"}}, {{Refusal::kOwnName, 0}}},
      {"entries the run refuses itself", {"xa", "xb", "xc", "xd"},
       {{"xa", ""}, {"xb", "b/c"}, {"xc", "c", true}, {"xd", "d"}},
       {{Refusal::kEmptyName, -1}, {Refusal::kCannotMake, -1}, {Refusal::kNameCut, -1}, kFree}},
      {"an entry the run refuses itself keeps its name", {"x", "xx"}, {{"x", ""}, {"xx", "x"}},
       {{Refusal::kEmptyName, -1}, {Refusal::kHeldByRefused, 0}}},
      {"a new name taken before in another case, ignoring case", {"1a", "2A"},
       {{"1a", "a"}, {"2A", "A"}}, {kFree, {Refusal::kTakenBefore, 0}}, true},
      {"a new name taken before in another case, telling case apart", {"1a", "2A"},
       {{"1a", "a"}, {"2A", "A"}}, {kFree, kFree}},
      // A directory that ignores case finds "XAB" for "Xab"; here the disk holds that spelling
      // too, so that the look at the new name answers as such a directory would.
      {"a name an earlier entry frees in another case, ignoring case", {"XAB", "Xab", "yXAB"},
       {{"Xab", "ab"}, {"yXAB", "XAB"}}, {kFree, kFree}, true},
      {"a name an earlier entry frees in another case, telling case apart", {"XAB", "Xab", "yXAB"},
       {{"Xab", "ab"}, {"yXAB", "XAB"}}, {kFree, {Refusal::kHeldByStaying, -1}}},
      {"a name made after the search is left to the rename that meets it", {"xa"},
       {{"xa", "a"}}, {kFree}, false, {"a"}},
      {"a name gone since the search is free", {"a", "xa"}, {{"xa", "a"}}, {kFree}, false, {},
       {"a"}},
      {"without a search every name may be held: one made meanwhile holds", {"xa"},
       {{"xa", "a"}}, {{Refusal::kHeldByStaying, -1}}, false, {"a"}, {}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    for (const std::string &name : row.held)
      WriteFileBytes(dir / name, name);
    std::unique_ptr<RenamePlan> plan = PlanOf(row.plan);
    auto verdicts = std::make_unique<PlanVerdicts>();
    int16_t refused;
    {
      SearchedDirectory searched(dir.path(), row.searched);
      for (const std::string &name : row.made)
        WriteFileBytes(dir / name, name);
      for (const std::string &name : row.gone)
        ASSERT_EQ(std::remove((dir / name).c_str()), 0);
      refused = searched.Judge(*plan, Answers(row.ignoresCase), *verdicts);
    }
    ASSERT_EQ(row.verdicts.size(), row.plan.size());
    std::vector<Entry> allowed;
    int16_t expectedRefused = 0;
    for (size_t i = 0; i < row.plan.size(); ++i) {
      EXPECT_EQ(Shown(verdicts->entries[i]), Shown(row.verdicts[i])) << "entry " << i;
      if (row.verdicts[i].refusal == Refusal::kNone)
        allowed.push_back(row.plan[i]);
      else
        ++expectedRefused;
    }
    EXPECT_EQ(refused, expectedRefused);
    EXPECT_EQ(verdicts->refusedCount, expectedRefused);

    auto kept = std::make_unique<RenamePlan>();
    KeepAllowed(*plan, *verdicts, *kept);
    ASSERT_EQ(kept->planCount, static_cast<int16_t>(allowed.size()));
    for (size_t i = 0; i < allowed.size(); ++i) {
      EXPECT_EQ(Text(kept->slots[i].oldName), allowed[i].oldName);
      EXPECT_EQ(Text(kept->slots[i].newName), allowed[i].newName);
      EXPECT_EQ(kept->slots[i].oldNameCut, allowed[i].oldNameCut);
    }
  }
}

// A full plan, every new name the old name of another entry: in order each name is freed before
// its turn, and in the reverse order each is still held by the entry after it. The check's tables
// over the plan's names must hold them all, in either case of the directory.
TEST(PlanVerdict, FullPlanOfChainsIsJudgedAsAShortOne) {
  TempDir dir;
  std::vector<Entry> forward;
  for (int i = 1; i <= kPlanCapacity; ++i) {
    char oldName[16], newName[16];
    std::snprintf(oldName, sizeof oldName, "k%04d", i);
    std::snprintf(newName, sizeof newName, "k%04d", i - 1);
    WriteFileBytes(dir / oldName, oldName);
    forward.push_back({oldName, newName});
  }
  std::vector<Entry> backward(forward.rbegin(), forward.rend());
  SearchedDirectory searched(dir.path());
  for (bool ignoresCase : {false, true}) {
    SCOPED_TRACE(ignoresCase ? "ignoring case" : "telling case apart");
    auto verdicts = std::make_unique<PlanVerdicts>();
    EXPECT_EQ(searched.Judge(*PlanOf(forward), Answers(ignoresCase), *verdicts), 0);

    EXPECT_EQ(searched.Judge(*PlanOf(backward), Answers(ignoresCase), *verdicts),
              kPlanCapacity - 1);
    for (int16_t i = 0; i + 1 < kPlanCapacity; ++i)
      ASSERT_EQ(Shown(verdicts->entries[i]), Shown({Refusal::kHeldByLater, int16_t(i + 1)}))
          << "entry " << i;
    EXPECT_EQ(Shown(verdicts->entries[kPlanCapacity - 1]), Shown(kFree));
  }
}

} // namespace
