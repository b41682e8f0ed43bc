#include "tool_test.h"

void ToolRuns::RequireTarget() const {
  std::string missing = TargetMissing(target_);
  if (!missing.empty())
    GTEST_SKIP() << missing;
  ASSERT_EQ(TargetBroken(target_), "");
}

RunRequest RequestIn(const TempDir &dir, Target target, const std::vector<std::string> &args) {
  RunRequest request;
  request.target = target;
  request.workDir = dir.path();
  request.args = args;
  return request;
}

RunRequest ToolRuns::Request(const std::vector<std::string> &args) const {
  return RequestIn(dir, target_, args);
}

RunResult ToolRuns::Run(const std::vector<std::string> &args, Stdout mode) {
  RunRequest request = Request(args);
  request.stdoutMode = mode;
  return RunTool(request);
}

RunResult ToolRuns::Run(RunRequest request) {
  request.workDir = dir.path();
  request.target = target_;
  return RunTool(request);
}

RunResult ToolRuns::PreviewThenRun(const std::vector<std::string> &args) {
  return ::PreviewThenRun(Request(args));
}

RunResult ToolRuns::PreviewThenRun(RunRequest request) {
  request.workDir = dir.path();
  request.target = target_;
  return ::PreviewThenRun(request);
}

Environment ToolRuns::RecordInTestDirectory() const {
  if (Windows())
    return {{"LOCALAPPDATA", WindowsPath(dir / "state")}};
  return {{"XDG_STATE_HOME", dir / "state/xdg"}, {"HOME", dir / "home"}};
}

RunRequest ToolRuns::RecordedRequest(const std::vector<std::string> &args) const {
  RunRequest request = Request(args);
  request.environment = RecordInTestDirectory();
  request.checkMask = !args.empty() && args[0].rfind(dir.path(), 0) == 0;
  return request;
}

std::string TargetName(const ::testing::TestParamInfo<Target> &info) {
  return info.param == Target::kWindows ? "Windows" : "Linux";
}
