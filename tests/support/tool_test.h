// The fixture of the tests that run the tool in a directory of their own: a fresh directory on the
// real file system, the target the test names, and the runs there.
#pragma once

#include "files.h"
#include "runs.h"
#include "target.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Environment = std::vector<std::pair<std::string, std::string>>;

// A run of args in dir, on target.
RunRequest RequestIn(const TempDir &dir, Target target, const std::vector<std::string> &args);

// What the fixtures below share, whichever gtest base each takes.
class ToolRuns {
protected:
  explicit ToolRuns(Target target) : target_(target), dir(target) {}
  // For SetUp: skips the test where target was not built here, and fails it where target was
  // built but cannot run. The caller's SetUp goes on only while neither happened.
  void RequireTarget() const;
  Target target() const { return target_; }
  bool Windows() const { return target_ == Target::kWindows; }
  std::string Mask(const std::string &pattern) const { return dir / pattern; }
  // A run of args in the test's directory, on its target.
  RunRequest Request(const std::vector<std::string> &args) const;
  RunResult Run(const std::vector<std::string> &args, Stdout mode = Stdout::kCapture);
  // request on the test's target, in its directory, whatever the request said of either.
  RunResult Run(RunRequest request);
  // The real run, after its preview: the preview must leave the tree as it was, list the same
  // lines and predict the run's standard error and exit status.
  RunResult PreviewThenRun(const std::vector<std::string> &args);
  RunResult PreviewThenRun(RunRequest request);
  // The record of the last run kept in the test's own folder "state", from one run to the next
  // (on Linux XDG_STATE_HOME is "state/xdg", which the first record makes, and HOME is "home").
  Environment RecordInTestDirectory() const;
  // A run that keeps its record there. The undo's line has no mask ("/U" would read as one from
  // the drive's root): the mask is checked only where word 1 lies in the test's directory.
  RunRequest RecordedRequest(const std::vector<std::string> &args) const;

private:
  Target target_;

protected:
  TempDir dir;
};

// A test run on both targets, named Suite.Test/Linux and Suite.Test/Windows
// (INSTANTIATE_FOR_EACH_TARGET).
class EachTargetTest : public ::testing::TestWithParam<Target>, public ToolRuns {
protected:
  EachTargetTest() : ToolRuns(GetParam()) {}
  void SetUp() override { RequireTarget(); }
  using ToolRuns::Run; // not the Run of ::testing::Test
};

// A test of the Windows executable alone.
class WindowsTest : public ::testing::Test, public ToolRuns {
protected:
  WindowsTest() : ToolRuns(Target::kWindows) {}
  void SetUp() override { RequireTarget(); }
  using ToolRuns::Run; // not the Run of ::testing::Test
};

// Whether SetUp may go on: neither skipped nor failed.
inline bool SetUpHolds() {
  return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
}

std::string TargetName(const ::testing::TestParamInfo<Target> &info);

#define INSTANTIATE_FOR_EACH_TARGET(suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Target::kLinux, Target::kWindows),          \
                           TargetName)
