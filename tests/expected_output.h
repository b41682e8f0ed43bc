// What the tool prints, written once for every test that checks its output.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline constexpr char kUsage[] =
    "\r\n"
    "CropName renames files cutting out some parts of the name. Usage:\r\n"
    "CropName filemask [options]\r\n"
    "     /F:n           truncate first n characters\r\n"
    "     /C:part        cut out substring part\r\n"
    "    \"/C:part \"      cut out substring part (containing space)\r\n"
    "\r\n";

// The start of a failed rename's message, up to the system's reason.
inline std::string RenameFailureHead(const std::string &from, const std::string &to) {
  return "CropName: cannot rename \"" + from + "\" to \"" + to + "\": ";
}

// The counts after the reason: the failed rename is neither made nor among those not tried.
inline std::string RenameFailureCounts(size_t renamed, size_t planned) {
  return " (" + std::to_string(renamed) + " of " + std::to_string(planned) + " renamed, " +
         std::to_string(planned - renamed - 1) + " not tried)";
}

// The message of a plan that the names refuse before any rename: the whole line.
inline std::string PlanRefusal(const std::string &from, const std::string &to,
                               const std::string &reason) {
  return RenameFailureHead(from, to) + reason + "; nothing renamed\n";
}

inline ::testing::AssertionResult StartsWith(const std::string &text, const std::string &head) {
  if (text.compare(0, head.size(), head) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" does not start with \"" << head << '"';
}

inline ::testing::AssertionResult EndsWith(const std::string &text, const std::string &tail) {
  if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" does not end with \"" << tail << '"';
}

// A message whose reason the system words itself (Windows, or a Linux reason a test leaves open):
// the known head and tail, one line.
inline void ExpectMessageAround(const std::string &err, const std::string &head,
                                const std::string &end) {
  ASSERT_GT(err.size(), head.size() + end.size()) << err;
  EXPECT_TRUE(StartsWith(err, head));
  EXPECT_TRUE(EndsWith(err, end));
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}
