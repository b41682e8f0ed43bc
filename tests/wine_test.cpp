// The one Wine server that every Windows test shares: started here, before any of them, confined
// to the Wine root, and shown to be confined by a run that must fail to rename outside it.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

TEST(WineServer, StartsConfined) {
  std::string missing = TargetMissing(Target::kWindows);
  if (!missing.empty())
    GTEST_SKIP() << missing;
  EXPECT_EQ(TargetBroken(Target::kWindows), "");
}

} // namespace
