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

class WineRun : public WindowsTest {};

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
    std::string held; // what the refusal says of the short name
    size_t planned;
  } cases[] = {
      {"held by an entry the mask leaves alone", {longName, "xa", "xb", "x" + shortName, "xz"},
       "x*", "x" + shortName, {}, " exists", 4},
      {"held by an entry renamed later", {"a" + shortName, longName}, "*", "a" + shortName, {},
       " exists until its own rename, which comes later", 2},
      {"freed by an entry renamed earlier", {longName, "x" + shortName}, "*", "",
       {"ongfilename.txt", shortName}, "", 2},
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
    EXPECT_EQ(r.err, PlanRefusal(dir / c.refusedFrom, dir / shortName,
                                 "\"" + (dir / shortName) + "\"" + c.held +
                                     "; that is the short name of \"" + (dir / longName) + "\"",
                                 c.planned, Target::kWindows));
    EXPECT_EQ(r.status, 2);
  }
}

// Where the directory's entries end, Windows may answer a call with success and nothing returned:
// the listing ends there, rather than reading the batch before again and planning each name twice.
TEST_F(WineRun, ListingEndsAtACallThatReturnsNothing) {
  for (const char *name : {"xa", "xb", "xc"})
    WriteFileBytes(dir / name, name);
  RunRequest request = Request({Mask("x*"), "/F:1", "/L"});
  request.windowsExe = std::string(CROPNAME_WIN32_EXE);
  request.windowsExe.replace(request.windowsExe.rfind("CropName.exe"), 12,
                             "CropNameEmptyBatch.exe");
  RunResult r = RunTool(request);
  EXPECT_EQ(r.out, "xa => a\r\nxb => b\r\nxc => c\r\n3 files would be renamed.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Wine has no UAC: the built executable's own manifest is read instead. Without the request to
// run as the user, a 32-bit program's renames in a protected folder would land in VirtualStore.
TEST(Win32Manifest, AsksForUtf8AndToRunAsTheUser) {
  std::string exe = CROPNAME_WIN32_EXE;
  if (exe.empty())
    GTEST_SKIP() << "CropName.exe is not built here (no MinGW or no Wine)";
  std::string bytes = ReadFileBytes(exe);
  size_t start = bytes.find("<assembly");
  size_t end = bytes.find("</assembly>");
  ASSERT_NE(start, std::string::npos) << "no manifest in " << exe;
  ASSERT_NE(end, std::string::npos);
  std::string manifest = bytes.substr(start, end - start);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
}

} // namespace
