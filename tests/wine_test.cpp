// The one Wine server that every Windows test shares: started here, before any of them, confined
// to the Wine root, and shown to be confined by a run that must fail to rename outside it. Then
// CropName.exe's runs that only Windows has: its masks, and short names.
#include "harness.h"
#include "support/windows_masks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(WineServer, StartsConfined) {
  std::string missing = TargetMissing(Target::kWindows);
  if (!missing.empty())
    GTEST_SKIP() << missing;
  EXPECT_EQ(TargetBroken(Target::kWindows), "");
}

class WineRun : public ::testing::Test {
protected:
  void SetUp() override {
    std::string missing = TargetMissing(Target::kWindows);
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(TargetBroken(Target::kWindows), "");
  }
  RunResult Run(const std::vector<std::string> &args) {
    RunRequest request;
    request.target = Target::kWindows;
    request.args = args;
    request.workDir = dir.path();
    return RunTool(request);
  }
  std::string Mask(const std::string &pattern) const { return dir / pattern; }

  TempDir dir{Target::kWindows};
};

// The old names of a listing, sorted.
std::vector<std::string> ListedNames(const std::string &out) {
  std::vector<std::string> listed;
  for (size_t start = 0, end; (end = out.find(" => ", start)) != std::string::npos;
       start = out.find("\r\n", end) + 2)
    listed.push_back(out.substr(start, end - start));
  std::sort(listed.begin(), listed.end());
  return listed;
}

TEST_F(WineRun, MasksFindWhatTheSystemsSearchFinds) {
  for (const std::string &name : kWindowsMaskFolder)
    WriteFileBytes(dir / name, name);
  for (const WindowsMaskCase &c : kWindowsMaskCases) {
    RunResult r = Run({"\"" + Mask(c.mask) + "\"", "/F:1", "/L"});
    std::vector<std::string> expected = c.found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedNames(r.out), expected) << "'" << c.mask << "'";
  }
  EXPECT_EQ(ListDirectory(dir.path()).size(), kWindowsMaskFolder.size());
}

} // namespace
