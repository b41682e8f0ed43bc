/*
 * ExpectOutcome derives two expectations from the same listing lines: the output a run must print,
 * and the directory it must leave, found by replaying those lines on a map of names to contents.
 * FilesIn makes each content from the original name, so the final comparison shows which file
 * ended up where.
 */
#include "end_to_end.h"

void FilesIn(const TempDir &dir, const Names &names) {
  for (const std::string &name : names)
    WriteFileBytes(dir / name, "content of " + name);
}

ListedRename Listed(const std::string &line) {
  // The line must hold the arrow, whose four characters are skipped; "x. . => " splits at 4 into
  // "x. ." and an empty new name.
  size_t arrow = line.find(" => ");
  return {line.substr(0, arrow), line.substr(arrow + 4)};
}

void RenameListed(Contents &held, const std::string &line) {
  ListedRename rename = Listed(line);
  // Copied before the erase, so the content outlives its old entry.
  std::string content = held[rename.from];
  held.erase(rename.from);
  held[rename.to] = content;
}

void EndToEnd::ExpectDiagnostic(const std::string &err, const std::string &head,
                                const std::string &linuxReason, const std::string &tail) const {
  if (!Windows()) {
    EXPECT_EQ(err, head + linuxReason + tail + "\n");
    return;
  }
  ExpectMessageAround(err, head, tail + "\r\n");
}

void EndToEnd::ExpectOutcome(const Names &files, const std::vector<std::string> &args,
                             const Outcome &outcome) {
  RemoveFilesIn(dir.path());
  Files(files);
  RunResult r = PreviewThenRun(args);
  std::string out;
  for (const std::string &line : outcome.listing)
    out += Out(line + "\n");
  Contents after;
  for (const std::string &name : files)
    after[name] = "content of " + name;
  // One refused entry stops them all: with failing at 1, entry 0 is not replayed either.
  int renamed = outcome.failing < 0 ? static_cast<int>(outcome.listing.size()) : 0;
  for (int i = 0; i < renamed; ++i)
    RenameListed(after, outcome.listing[static_cast<size_t>(i)]);
  if (outcome.failing < 0) {
    EXPECT_EQ(r.out, out + Out(std::to_string(renamed) + " files renamed.\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  } else {
    // A refused plan prints its listing without the closing count.
    EXPECT_EQ(r.out, out);
    ListedRename failed = Listed(outcome.listing[static_cast<size_t>(outcome.failing)]);
    std::string head = RenameFailureHead(Path(failed.from), Path(failed.to));
    EXPECT_EQ(r.err, ErrLine(head + outcome.reason) +
                         RefusalEnd(1, outcome.listing.size(), GetParam()));
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(Held(), after);
}

// No prefix: the tests are named EndToEnd.Test/Linux and EndToEnd.Test/Windows.
INSTANTIATE_FOR_EACH_TARGET(EndToEnd);
