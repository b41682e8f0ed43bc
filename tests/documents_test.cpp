// The users' documents show the options as the program itself lists them: a document that a
// changed option line has left behind fails here, whichever copy it is.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A line of the help's option table: an option at column 5 (column 4 for the quoted cut, whose
// quote stands before it), or the continuation of a description at column 21.
bool IsOptionLine(const std::string &line) {
  auto at = [&line](size_t column, const std::string &text) {
    return line.size() > column && line.find_first_not_of(' ') == column &&
           line.compare(column, text.size(), text) == 0;
  };
  return at(5, "/") || at(5, "-") || at(4, "\"/") ||
         (line.size() > 20 && line.find_first_not_of(' ') == 20);
}

Lines OptionLines(const Lines &lines, size_t indent) {
  Lines options;
  for (const std::string &line : lines)
    if (line.size() >= indent && line.find_first_not_of(' ') >= indent &&
        IsOptionLine(line.substr(indent)))
      options.push_back(line.substr(indent));
  return options;
}

// What an option line names: from its first character to the blanks before its description.
Lines OptionNames(const Lines &optionLines) {
  Lines names;
  for (const std::string &line : optionLines) {
    size_t start = line.find_first_not_of(' ');
    if (start == 20)
      continue;
    names.push_back(line.substr(start, line.find("  ", start) - start));
  }
  return names;
}

// The text that one line of troff's font macros (".B", ".BI", ".BR", ...) shows: its arguments
// joined, a quoted one as one argument, with the escapes the man page uses written out.
std::string TroffShown(const std::string &line) {
  std::string shown;
  size_t at = line.find(' ');
  bool quoted = false;
  for (at = at == std::string::npos ? line.size() : at + 1; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"')
      quoted = !quoted;
    else if (c != ' ' || quoted)
      shown += c;
  }
  const std::pair<const char *, const char *> escapes[] = {
      {"\\-", "-"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\(aq", "'"}};
  for (const auto &[escape, text] : escapes)
    for (size_t found = shown.find(escape); found != std::string::npos;
         found = shown.find(escape, found))
      shown.replace(found, std::string(escape).size(), text);
  return shown;
}

// The tags of the man page's OPTIONS section: the line after each ".TP".
Lines ManPageOptionNames(const Lines &page) {
  Lines names;
  bool inOptions = false;
  for (size_t at = 0; at < page.size(); ++at) {
    if (page[at].rfind(".SH", 0) == 0)
      inOptions = page[at] == ".SH OPTIONS";
    else if (inOptions && page[at] == ".TP" && at + 1 < page.size())
      names.push_back(TroffShown(page[at + 1]));
  }
  return names;
}

class Documents : public EachTargetTest {
protected:
  // The option lines of the program's own help: --help on Linux, /? on Windows.
  Lines HelpOptionLines() const {
    RunRequest request = Request({GetParam() == Target::kWindows ? "/?" : "--help"});
    request.checkMask = false; // the line holds no mask
    RunResult r = RunTool(request);
    EXPECT_EQ(r.status, 0) << r.err;
    Lines options = OptionLines(SplitLines(r.out), 0);
    EXPECT_GE(options.size(), 4u) << "the help lists no options:\n" << r.out;
    return options;
  }
};

struct Document {
  std::string path;
  size_t indent; // of the option table in it
};

// The folder of the Windows build, where its document for users is made.
std::string WindowsBuildTree() {
  std::string exe = CROPNAME_WIN32_EXE;
  return exe.substr(0, exe.rfind('/'));
}

TEST_P(Documents, OptionLinesAreWhatTheProgramPrints) {
  Lines help = HelpOptionLines();
  std::vector<Document> documents;
  if (GetParam() == Target::kLinux)
    documents = {{std::string(CROPNAME_SOURCE_DIR) + "/README.md", 0},
                 {std::string(CROPNAME_BUILD_TREE) + "/README", 4}};
  else
    documents = {{WindowsBuildTree() + "/CropName.txt", 2}};
  for (const Document &document : documents)
    EXPECT_EQ(OptionLines(SplitLines(ReadFileBytes(document.path)), document.indent), help)
        << document.path;
  if (GetParam() == Target::kLinux) {
    std::string page = std::string(CROPNAME_BUILD_TREE) + "/cropname.1";
    EXPECT_EQ(ManPageOptionNames(SplitLines(ReadFileBytes(page))), OptionNames(help)) << page;
  }
}

} // namespace

// No prefix: the tests are named Documents.Test/Linux and Documents.Test/Windows.
INSTANTIATE_FOR_EACH_TARGET(Documents);
