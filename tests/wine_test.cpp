// The one Wine server that every Windows test shares: started here, before any of them, confined
// to the Wine root, and shown to be confined by a run that must fail to rename outside it. Then
// CropName.exe's runs that only Windows has: its masks, and short names.
#include "expected_output.h"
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

// Wine gives "longfilename.txt" the short name "LONG~LMQ.TXT", and a rename to that name fails as
// one to a long name held would. The plan's check and the preview know it, and say whose it is.
TEST_F(WineRun, ShortNamesAreHeldUntilTheirEntryIsRenamed) {
  const std::string longName = "longfilename.txt", shortName = "LONG~LMQ.TXT";
  struct Case {
    const char *what;
    std::vector<std::string> files;
    std::string mask;
    std::string refusedFrom; // empty: every rename is made
    std::vector<std::string> after;
  } cases[] = {
      {"held by an entry the mask leaves alone", {longName, "xa", "xb", "x" + shortName, "xz"},
       "x*", "x" + shortName, {}},
      {"held by an entry renamed later", {"a" + shortName, longName}, "*", "a" + shortName, {}},
      {"freed by an entry renamed earlier", {longName, "x" + shortName}, "*", "",
       {"ongfilename.txt", shortName}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &name : ListDirectory(dir.path()))
      ASSERT_EQ(unlink((dir / name).c_str()), 0);
    for (const std::string &name : c.files)
      WriteFileBytes(dir / name, name);
    RunRequest request;
    request.target = Target::kWindows;
    request.workDir = dir.path();
    request.args = {Mask(c.mask), "/F:1"};
    RunResult r = PreviewThenRun(request);
    std::vector<std::string> expected = c.after.empty() ? c.files : c.after;
    std::vector<std::string> held = ListDirectory(dir.path());
    std::sort(expected.begin(), expected.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
    if (c.refusedFrom.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      continue;
    }
    ExpectMessageAround(r.err,
                        RenameFailureHead(dir / c.refusedFrom, dir / shortName, Target::kWindows),
                        "; that is the short name of \"" + (dir / longName) +
                            "\"; nothing renamed\r\n");
    EXPECT_EQ(r.status, 2);
  }
}

} // namespace
