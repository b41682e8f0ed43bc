// What the tool prints, written once for every test that checks its output.
#pragma once

#include "support/target.h"

#include <gtest/gtest.h>

#include <string>

// Lines written here with "\n" as target writes them on standard output: Linux ends a line so,
// Windows with CR LF.
inline std::string Lines(Target target, std::string text) {
  if (target == Target::kWindows) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
      text.insert(at, "\r");
  }
  return text;
}

// The usage text as Linux writes it.
inline constexpr char kUsage[] =
    "\n"
    "CropName renames files cutting out some parts of the name. Usage:\n"
    "CropName filemask [options]\n"
    "     /F:n           truncate first n characters\n"
    "     /C:part        cut out substring part\n"
    "    \"/C:part \"      cut out substring part (containing space)\n"
    "\n";

inline std::string Usage(Target target) { return Lines(target, kUsage); }

// What --help adds after the usage text on Linux.
inline constexpr char kHelpNotes[] =
    "     /L             list the renames and what would fail; rename nothing\n"
    "     /S             skip the entries whose new names are taken; rename the rest\n"
    "     --help, -h     show this text\n"
    "     --version      show the version\n"
    "     --undo         put back what the last run renamed; with /L, show it only;\n"
    "                    with /S, skip the files that cannot be put back\n"
    "The last run is recorded in $XDG_STATE_HOME/cropname/last-run (~/.local/state).\n"
    "The manual, with the rules for masks, dot files, the undo and exit statuses:\n"
    "man cropname\n";

// How every message of target begins.
inline std::string Prefix(Target target) {
  return target == Target::kWindows ? "CropName: " : "cropname: ";
}

// The start of a failed rename's message, up to the system's reason.
inline std::string RenameFailureHead(const std::string &from, const std::string &to,
                                     Target target = Target::kLinux) {
  return Prefix(target) + "cannot rename \"" + from + "\" to \"" + to + "\": ";
}

// The counts after the reason: the failed rename is neither made nor among those not tried.
inline std::string RenameFailureCounts(size_t renamed, size_t planned) {
  return " (" + std::to_string(renamed) + " of " + std::to_string(planned) + " renamed, " +
         std::to_string(planned - renamed - 1) + " not tried)";
}

// The line that closes a refusal of the whole plan: refused of planned renames, and what /S does.
inline std::string RefusalEnd(size_t refused, size_t planned, Target target = Target::kLinux) {
  std::string line = Prefix(target) + "nothing renamed: the names refuse " +
                     std::to_string(refused) + " of " + std::to_string(planned) + " renames";
  if (refused < planned)
    line += "; /S renames the other " + std::to_string(planned - refused);
  return line + (target == Target::kWindows ? "\r\n" : "\n");
}

// The message of a plan whose names refuse one entry before any rename: the entry's line, with
// what holds or takes its new name in the user's terms, then the closing line.
inline std::string PlanRefusal(const std::string &from, const std::string &to,
                               const std::string &reason, size_t planned = 1,
                               Target target = Target::kLinux) {
  return RenameFailureHead(from, to, target) + reason +
         (target == Target::kWindows ? "\r\n" : "\n") + RefusalEnd(1, planned, target);
}

// The reasons a refusal gives, with the paths it names.
inline std::string Exists(const std::string &path) { return "\"" + path + "\" exists"; }
inline std::string AlsoNewNameOf(const std::string &path, const std::string &earlier) {
  return "\"" + path + "\" is the new name of \"" + earlier + "\" too";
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
