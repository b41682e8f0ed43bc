#include "cmdline/options.h"
#include "cmdline/words.h"
#include "str255_shorthands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Words(const std::string &line) {
  Str255 s = S(line);
  std::vector<std::string> words;
  for (int32_t k = 1; k <= CountWords(s); ++k)
    words.push_back(Text(WordAt(s, k)));
  return words;
}

using W = std::vector<std::string>;

TEST(Words, SplitByBlanksAndQuotes) {
  struct Case {
    std::string line;
    W expected;
  } cases[] = {
      {"prog.exe *.txt /F:2", {"*.txt", "/F:2"}},
      {"prog.exe ab \"/C:x y\" cd", {"ab", "\"/C:x y\"", "cd"}},
      {"prog.exe  ab   cd  ", {"ab", "cd"}},
      {"prog.exe a\"b c\"d ef", {"a", "\"b c\"d", "ef"}},
      {"prog.exe ab\"cd\"", {"ab", "\"cd\""}},
      {"prog.exe \"a b\"c", {"\"a b\"c"}},
      {"prog.exe \"ab", {"\"ab"}},
      {"prog.exe \"\" x", {"\"\"", "x"}},
      {"prog.exe *", {"*"}},
      {"prog.exe ab\tcd ef", {"ab\tcd", "ef"}},
      {"\"C:\\my tools\\prog.exe\" *.txt", {"*.txt"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Words(c.line), c.expected) << c.line;
}

TEST(Words, CountAndOutOfRangeWords) {
  Str255 line = S("prog.exe *.txt /F:2");
  EXPECT_EQ(CountWords(line), 2);
  EXPECT_EQ(Text(WordAt(line, 0)), "prog.exe");
  EXPECT_EQ(Text(WordAt(line, 3)), "");

  Str255 blanks = S("     ");
  EXPECT_EQ(CountWords(blanks), -1);
  EXPECT_EQ(Text(WordAt(blanks, 0)), "");
  EXPECT_EQ(CountWords(S("")), -1);
}

TEST(Words, OnlyTheFirst255BytesOfTheLineCount) {
  std::string raw = std::string(250, 'x') + " abcdef ghijk";
  Str255 line = FromCString(raw.c_str());
  EXPECT_EQ(CountWords(line), 1);
  EXPECT_EQ(Text(WordAt(line, 1)), "abcd");
}

TEST(Words, FullLineOfOneByteWords) {
  std::string raw = "p";
  while (raw.size() < 255)
    raw += " x";
  Str255 line = S(raw);
  EXPECT_EQ(CountWords(line), 127);
  EXPECT_EQ(Text(WordAt(line, 127)), "x");
}

TEST(ParseCount, ReadsSignBaseAndWrapsTo16Bits) {
  struct Case {
    const char *text;
    int16_t expected;
  } cases[] = {
      {"3", 3},          {"0", 0},          {"abc", 0},       {"3x", 0},
      {"", 0},           {"$10", 16},       {"%101", 5},      {"+7", 7},
      {"-2", -2},        {"65539", 3},      {"40000", -25536}, {"$FFFF", -1},
      {"2147483647", -1}, {"2147483649", 0}, {"$FFFFFFFF", -1}, {"$100000000", 0},
      {" \t 12", 12},    {"12 ", 0},        {"-$10", -16},    {"$-10", 0},
      {"+-1", 0},        {"$", 0},          {"-", 0},         {"%2", 0},
      {"$fF", 255},      {"%", 0},          {"$G", 0},        {"1e3", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ParseCount(S(c.text)), c.expected) << '"' << c.text << '"';
}

struct Parsed {
  bool usable;
  RenameOptions options;
};

// As Windows reads a line: a word that is no option is ignored.
Parsed Read(const std::string &line) {
  Parsed p;
  p.usable = ReadOptions(S(line), false, p.options) == Request::kRenames;
  return p;
}

std::vector<std::string> Patterns(const RenameOptions &options) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < options.patternCount; ++i) {
    EXPECT_EQ(options.patterns.slots[i].length, options.patterns.slots[i].text.length);
    texts.push_back(Text(options.patterns.slots[i].text));
  }
  return texts;
}

TEST(ReadOptions, RefusesLinesWithNothingToCut) {
  const char *refused[] = {
      "prog",
      "prog *.txt",
      "prog *.txt foo",
      "prog *.txt /F:0",
      "prog *.txt /F:abc",
      "prog *.txt /F:3x",
      "prog *.txt /F:",
      "prog *.txt /F:-2 /C:a",
      "prog *.txt /F:40000 /C:a",
      "prog *.txt /F:$FFFF",
      "prog *.txt /F:5 /F:x",
      "prog *.txt /C:",
      "prog *.txt \"/C:\"",
      "prog *.txt /C:\"x y\"",
      "prog /F:2 *.txt",
      "prog *.txt -F:2",
      "prog *.txt /F=2",
      "prog *.txt /L",
      "prog *.txt /l /F:0",
  };
  for (const char *line : refused)
    EXPECT_FALSE(Read(line).usable) << line;
}

TEST(ReadOptions, ReadsMaskCountAndCutTexts) {
  struct Case {
    std::string line;
    std::string mask;
    int16_t cutCount;
    W patterns;
  } cases[] = {
      {"prog *.txt /F:2", "*.txt", 2, {}},
      {"prog *.txt /f:3", "*.txt", 3, {}},
      {"prog *.txt /F:2147483649 /C:a", "*.txt", 0, {"a"}},
      {"prog *.txt /F:0 /C:a", "*.txt", 0, {"a"}},
      {"prog *.txt /F:9 /F:4", "*.txt", 4, {}},
      {"prog *.txt /c:abc", "*.txt", 0, {"abc"}},
      {"prog *.txt \"/C:a b\"", "*.txt", 0, {"a b"}},
      {"prog *.txt \"/C:part \"", "*.txt", 0, {"part "}},
      {"prog *.txt \"/C:abc", "*.txt", 0, {"ab"}},
      {"prog *.txt \"/C:ab\"cd", "*.txt", 0, {"ab\"c"}},
      {"prog *.txt \"/c:x\"", "*.txt", 0, {"x"}},
      {"prog *.txt /C:x /C: /C:y", "*.txt", 0, {"x", "y"}},
      {"prog \"my files\" /C:x", "\"my files\"", 0, {"x"}},
      {"prog /F:2 *.txt /C:x", "/F:2", 0, {"x"}},
      {"prog *.txt /C:/C:x", "*.txt", 0, {"/C:x"}},
  };
  for (const Case &c : cases) {
    Parsed p = Read(c.line);
    EXPECT_TRUE(p.usable) << c.line;
    EXPECT_EQ(Text(p.options.mask), c.mask) << c.line;
    EXPECT_EQ(p.options.cutCount, c.cutCount) << c.line;
    EXPECT_EQ(Patterns(p.options), c.patterns) << c.line;
  }
}

TEST(ReadOptions, ListOnlyIsAWordOfItsOwnAfterTheMask) {
  struct Case {
    const char *line;
    bool listOnly;
  } cases[] = {
      {"prog *.txt /F:1 /L", true},     {"prog *.txt /l /C:a", true},
      {"prog *.txt /L /F:1 /L", true},  {"prog *.txt /F:1", false},
      {"prog *.txt /F:1 /L:", false},   {"prog *.txt /F:1 /LL", false},
      {"prog *.txt /F:1 \"/L\"", false}, {"prog *.txt /F:1 -L", false},
      {"prog /L /F:1", false}, // the mask is never an option
  };
  for (const Case &c : cases) {
    Parsed p = Read(c.line);
    EXPECT_TRUE(p.usable) << c.line;
    EXPECT_EQ(p.options.listOnly, c.listOnly) << c.line;
  }
  // The last line left its mark on the record: a fresh read must clear it.
  Parsed p;
  EXPECT_EQ(ReadOptions(S("prog * /L /F:1 x"), true, p.options), Request::kStrayWord);
  EXPECT_EQ(ReadOptions(S("prog * /F:1"), true, p.options), Request::kRenames);
  EXPECT_FALSE(p.options.listOnly);
  EXPECT_EQ(p.options.strayWord, 0);
}

// Where a shell expands masks, a word that is no option may be a name the mask matched, and
// --help, -h and --version alone are asked for; Windows ignores such a word and knows none.
TEST(ReadOptions, WordsThatAreNoOptionRefuseTheLineOnlyAfterAShell) {
  struct Case {
    const char *line;
    int16_t strayWord;
    Request afterShell;
    Request asTyped;
  } cases[] = {
      {"p *.txt /F:2", 0, Request::kRenames, Request::kRenames},
      {"p ab1.txt cd2.txt xxnote.txt /F:2", 2, Request::kStrayWord, Request::kRenames},
      {"p * /F:1 -n", 3, Request::kStrayWord, Request::kRenames},
      {"p * --dry-run /F:1 -n", 2, Request::kStrayWord, Request::kRenames},
      {"p * /F:1 /list", 3, Request::kStrayWord, Request::kRenames},
      {"p * /F:1 /L:", 3, Request::kStrayWord, Request::kRenames},
      {"p * /F:1 \"/L\"", 3, Request::kStrayWord, Request::kRenames},
      {"p * /F:1 -F:2", 3, Request::kStrayWord, Request::kRenames},
      // Options that set nothing are options still.
      {"p * /L /l /C: \"/C:\" /C:\"x y\" /f:x /F:1", 7, Request::kStrayWord, Request::kRenames},
      {"p * /L /l /C: \"/C:\" /f:x /c:a \"/c:b\"", 0, Request::kRenames, Request::kRenames},
      // Nothing to cut: after a shell the word is named all the same, often the reason there is
      // no cut; as typed, the usage text alone.
      {"p * -F:2", 2, Request::kStrayWord, Request::kUsage},
      {"p * /X:2", 2, Request::kStrayWord, Request::kUsage},
      {"p * foo", 2, Request::kStrayWord, Request::kUsage},
      {"p * /F:-1 /C:a -n", 4, Request::kStrayWord, Request::kUsage},
      {"p /F:2 --help", 2, Request::kStrayWord, Request::kUsage},
      {"p --version foo", 2, Request::kStrayWord, Request::kUsage},
      {"p * /F:-1 /C:a", 0, Request::kUsage, Request::kUsage},
      {"p --help", 0, Request::kHelp, Request::kUsage},
      {"p -h", 0, Request::kHelp, Request::kUsage},
      {"p --version", 0, Request::kVersion, Request::kUsage},
      // Anything else is as before: a mask, or nothing to cut.
      {"p --help /F:2", 0, Request::kRenames, Request::kRenames},
      {"p -h /F:2", 0, Request::kRenames, Request::kRenames},
      {"p --HELP", 0, Request::kUsage, Request::kUsage},
      {"p -H", 0, Request::kUsage, Request::kUsage},
      {"p \"--help\"", 0, Request::kUsage, Request::kUsage},
  };
  for (const Case &c : cases) {
    for (bool shellExpands : {true, false}) {
      RenameOptions options;
      Request request = ReadOptions(S(c.line), shellExpands, options);
      EXPECT_EQ(request, shellExpands ? c.afterShell : c.asTyped)
          << c.line << (shellExpands ? " after a shell" : " as typed");
      if (request != Request::kHelp && request != Request::kVersion)
        EXPECT_EQ(options.strayWord, c.strayWord) << c.line;
    }
  }
}

TEST(ReadOptions, FiftyCutOptionsFitALine) {
  std::string line = "p *";
  while (line.size() + 5 <= 255)
    line += " /C:x";
  Parsed p = Read(line);
  EXPECT_TRUE(p.usable);
  EXPECT_EQ(p.options.patternCount, 50);
}

} // namespace
