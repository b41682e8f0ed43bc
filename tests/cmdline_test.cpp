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
      {"99999999999x", 0}, {"-65536", 0},   {"-65535", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ParseCount(S(c.text)), c.expected) << '"' << c.text << '"';
}

// Why a count is refused: what was typed, not what its low 16 bits happen to read as.
TEST(ParseCount, SaysWhyACountCannotBeUsed) {
  struct Case {
    const char *text;
    CountFault fault;
  } cases[] = {
      {"4", CountFault::kNone},          {"0", CountFault::kNone},
      {"-0", CountFault::kNone},         {"65539", CountFault::kNone}, // reads as 3, and is used
      {"-65535", CountFault::kNone},     {"four", CountFault::kNotANumber},
      {"", CountFault::kNotANumber},     {"3x", CountFault::kNotANumber},
      {"-", CountFault::kNotANumber},    {"99999999999x", CountFault::kNotANumber},
      {"-4", CountFault::kNegative},     {"-$10", CountFault::kNegative},
      {"-65536", CountFault::kNegative}, {"-2147483649", CountFault::kNegative},
      {"40000", CountFault::kOutOfRange}, {"$FFFF", CountFault::kOutOfRange},
      {"65536", CountFault::kOutOfRange}, {"2147483649", CountFault::kOutOfRange},
      {"%11111111111111111111111111111111111", CountFault::kOutOfRange},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CountFaultOf(S(c.text)), c.fault) << '"' << c.text << '"';
}

struct Parsed {
  bool usable;
  RenameOptions options;
};

// As Windows reads a line: a word that is no option is ignored.
Parsed Read(const std::string &line) {
  Parsed p;
  p.usable = ParseOptions(S(line), false, p.options) == Request::kRenames;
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

TEST(ParseOptions, RefusesLinesWithNothingToCut) {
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

TEST(ParseOptions, ReadsMaskCountAndCutTexts) {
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

TEST(ParseOptions, ListOnlyIsAWordOfItsOwnAfterTheMask) {
  struct Case {
    const char *line;
    bool listOnly;
  } cases[] = {
      {"prog *.txt /F:1 /L", true},    {"prog *.txt /l /C:a", true},
      {"prog *.txt /L /F:1 /L", true}, {"prog *.txt /F:1", false},
      {"prog /L /F:1", false}, // as typed at cmd the mask is never an option
  };
  for (const Case &c : cases) {
    Parsed p = Read(c.line);
    EXPECT_TRUE(p.usable) << c.line;
    EXPECT_EQ(p.options.listOnly, c.listOnly) << c.line;
  }
  // The last line left its mark on the record: a fresh read must clear it.
  Parsed p;
  EXPECT_EQ(ParseOptions(S("prog * /L /S /F:-1 x"), true, p.options), Request::kStrayWord);
  EXPECT_EQ(ParseOptions(S("prog * /F:1"), true, p.options), Request::kRenames);
  EXPECT_FALSE(p.options.listOnly);
  EXPECT_FALSE(p.options.skipRefused);
  EXPECT_EQ(p.options.strayWord, 0);
  EXPECT_EQ(p.options.countWord, 2);
  EXPECT_EQ(p.options.countFault, CountFault::kNone);
}

// After a shell that expands masks, a word that is no option may be a name the mask matched;
// at cmd only a word that reads as an option refuses the line, since a preview typed "-L" must
// not rename; other words are ignored there. After a shell, too, the line is refused with its
// reason where the mask stands after the options or the count cannot be used.
TEST(ParseOptions, RefusedLinesNameTheWordThatRefusesThem) {
  constexpr Request kRenames = Request::kRenames, kUsage = Request::kUsage,
                    kStray = Request::kStrayWord, kMaskLast = Request::kOptionForMask,
                    kCount = Request::kCountRefused, kUndoBeside = Request::kUndoBeside,
                    kHelp = Request::kHelp, kVersion = Request::kVersion, kUndo = Request::kUndo,
                    kOpenQuote = Request::kQuoteLeftOpen;
  struct Case {
    const char *line;
    Request afterShell;
    int16_t shellWord; // strayWord, or countWord for kCount
    Request asTyped;
    int16_t typedWord; // strayWord
  } cases[] = {
      {"p *.txt /F:2", kRenames, 0, kRenames, 0},
      {"p ab1.txt cd2.txt xxnote.txt /F:2", kStray, 2, kRenames, 0},
      {"p * /F:1 -n", kStray, 3, kStray, 3},
      {"p * --dry-run /F:1 -n", kStray, 2, kStray, 2},
      {"p * /F:1 /list", kStray, 3, kStray, 3},
      {"p * /F:1 /L:", kStray, 3, kStray, 3},
      {"p * /F:1 /LL", kStray, 3, kStray, 3},
      {"p * /F:1 -L", kStray, 3, kStray, 3},
      {"p * /F:1 \"/L\"", kStray, 3, kStray, 3},
      {"p * /F:1 \"/F:2\"", kStray, 3, kStray, 3},
      {"p * /F:1 \"-L", kStray, 3, kStray, 3},
      {"p * /F:1 -F:2", kStray, 3, kStray, 3},
      {"p * /F:1 /F=2", kStray, 3, kStray, 3},
      {"p * /F:1 /P", kStray, 3, kStray, 3},
      {"p * /F:1 /?", kStray, 3, kStray, 3},
      {"p * /F:1 - x", kStray, 3, kStray, 3},
      {"p * /F:1 foo /list", kStray, 3, kStray, 4},
      // Options that set nothing are options still; the quoted cut is one.
      {"p * /L /l /C: \"/C:\" /C:\"x y\" /f:x /F:1", kStray, 7, kRenames, 0},
      {"p * /L /s /C: \"/C:\" /f:x /c:a \"/c:b\" \"/C:part \"", kRenames, 0, kRenames, 0},
      // Nothing to cut: the word is named all the same, often the reason there is no cut.
      {"p * -F:2", kStray, 2, kStray, 2},
      {"p * /X:2", kStray, 2, kStray, 2},
      {"p * foo", kStray, 2, kUsage, 0},
      {"p * /F:-1 /C:a -n", kStray, 4, kStray, 4},
      {"p * /F:-1 /C:a foo", kStray, 4, kUsage, 0},
      {"p --version foo", kStray, 2, kUsage, 0},
      // The count: no number with nothing else to cut, or negative even beside a cut.
      {"p * /F:four", kCount, 2, kUsage, 0},
      {"p * /F:", kCount, 2, kUsage, 0},
      {"p * /F:-4", kCount, 2, kUsage, 0},
      {"p * /F:-1 /C:a", kCount, 2, kUsage, 0},
      {"p * /F:40000 /C:a", kCount, 2, kUsage, 0},
      {"p * /F:5 /f:x", kCount, 3, kUsage, 0},
      {"p * /F:x /F:2", kRenames, 0, kRenames, 0},
      {"p * /F:abc /C:x", kRenames, 0, kRenames, 0},
      {"p * /F:0", kUsage, 0, kUsage, 0},
      {"p * /C:", kUsage, 0, kUsage, 0},
      // Word 1 is the mask: one that reads as an option is refused after a shell only.
      {"p /F:4 IMG_*", kMaskLast, 1, kUsage, 0},
      {"p /F:4 /C:x", kMaskLast, 1, kRenames, 0},
      {"p /c:x", kMaskLast, 1, kUsage, 0},
      {"p \"/C:x y\" *", kMaskLast, 1, kUsage, 0},
      {"p /l *.txt /F:1", kMaskLast, 1, kRenames, 0},
      {"p /S *.txt /F:1", kMaskLast, 1, kRenames, 0},
      {"p /F:2 --help", kMaskLast, 1, kStray, 2},
      {"p -n /F:1", kRenames, 0, kRenames, 0},
      {"p /X /F:1", kRenames, 0, kRenames, 0},
      // The undo's word: alone or with /L and /S; beside anything else, refused naming it.
      {"p --undo /L /S", kUndo, 0, kUsage, 0},
      {"p /U /s /l", kUsage, 0, kUndo, 0},
      {"p * /F:4 --undo", kUndoBeside, 3, kStray, 3},
      {"p --undo *", kUndoBeside, 1, kUsage, 0},
      {"p --undo /L /L", kUndoBeside, 1, kUsage, 0},
      {"p * /F:4 /U", kStray, 3, kUndoBeside, 3},
      {"p /u * /F:4", kStray, 2, kUndoBeside, 1},
      {"p /U /L /S /F:1", kRenames, 0, kUndoBeside, 1},
      {"p * /F:4 \"/U\"", kStray, 3, kStray, 3},
      // A quote never closed runs to the line's end: an option it takes in would go unread, and a
      // preview asked for would rename. Text alone that it takes in is its text, as ever.
      {"p * \"/C:b /L", kOpenQuote, 2, kOpenQuote, 2},
      {"p * /F:1 \"x /s", kOpenQuote, 3, kOpenQuote, 3},
      {"p * /F:1 \"/C:b  /F:2 c", kOpenQuote, 3, kOpenQuote, 3},
      {"p * \"/C:a b", kRenames, 0, kRenames, 0},
      {"p * \"/C:abc", kRenames, 0, kRenames, 0},
      {"p * \"/C:b /Lx", kRenames, 0, kRenames, 0},
      {"p * \"/C:b\" /L", kRenames, 0, kRenames, 0},
      // Asked alone: help and version after a shell, help at cmd.
      {"p --help", kHelp, 0, kUsage, 0},
      {"p -h", kHelp, 0, kUsage, 0},
      {"p --version", kVersion, 0, kUsage, 0},
      {"p /?", kUsage, 0, kHelp, 0},
      {"p -?", kUsage, 0, kHelp, 0},
      {"p /? /F:1", kRenames, 0, kRenames, 0},
      {"p --help /F:2", kRenames, 0, kRenames, 0},
      {"p -h /F:2", kRenames, 0, kRenames, 0},
      {"p --HELP", kUsage, 0, kUsage, 0},
      {"p \"/?\"", kUsage, 0, kUsage, 0},
      {"p \"--help\"", kUsage, 0, kUsage, 0},
  };
  for (const Case &c : cases) {
    for (bool shellExpands : {true, false}) {
      RenameOptions options;
      Request request = ParseOptions(S(c.line), shellExpands, options);
      Request expected = shellExpands ? c.afterShell : c.asTyped;
      int16_t word = shellExpands ? c.shellWord : c.typedWord;
      EXPECT_EQ(request, expected) << c.line << (shellExpands ? " after a shell" : " as typed");
      if (request == kCount)
        EXPECT_EQ(options.countWord, word) << c.line;
      else if (request != kHelp && request != kVersion && request != kUndo)
        EXPECT_EQ(options.strayWord, word)
            << c.line << (shellExpands ? " after a shell" : " as typed");
    }
  }
}

TEST(ParseOptions, FiftyCutOptionsFitALine) {
  std::string line = "p *";
  while (line.size() + 5 <= 255)
    line += " /C:x";
  Parsed p = Read(line);
  EXPECT_TRUE(p.usable);
  EXPECT_EQ(p.options.patternCount, 50);
}

} // namespace
