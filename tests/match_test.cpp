// The Linux mask as a shell's pattern: what each part of the notation takes, in the matcher and
// through the executable.
#include "harness.h"
#include "reference_glob.h"
#include "text/match.h"
#include "text/unicode_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CharRule kUtf8 = reference::Rule(Encoding::kUtf8);

struct Row {
  std::string mask, name;
  bool taken; // by the Linux search, which hides dot names
};

// Rows written from the description of pattern matching notation, each group around one of its
// rules. A name is written as UTF-8 unless its bytes say otherwise.
const Row kRows[] = {
    // A set, a range, and both negations.
    {"[abc].txt", "b.txt", true},
    {"[abc].txt", "d.txt", false},
    {"[abc].txt", "ab.txt", false},
    {"IMG_[0-9]*", "IMG_0412.jpg", true},
    {"IMG_[0-9]*", "IMG_[0-9]a.jpg", false},
    {"IMG_[0-9]*", "IMG_x.jpg", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[a-c]x", "-x", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "bx", false},
    {"[^a-c]x", "dx", true},
    {"[^a-c]x", "ax", false},
    {"[a-cx-z]", "y", true},
    {"[z-a]", "m", false}, // a range that runs backwards takes nothing
    {"[z-a]", "z", false},
    // ']' first and '-' first or last stand for themselves.
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[]a]", "]", true},
    {"[!]]", "a", true},
    {"[!]]", "]", false},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    {"[a-]", "b", false},
    {"[]-a]", "^", true}, // ']' to 'a' by code point
    // Ranges by code point, beyond ASCII; a set member is one whole character.
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},      // é within à to ÿ
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\x89", false},     // É is not
    {"[\xCE\xB1-\xCF\x89]", "\xCE\xBB", true},      // λ within α to ω
    {"[\xE6\x97\xA5\xE6\x9C\xAC]x", "\xE6\x9C\xACx", true},
    {"[\xE6\x97\xA5\xE6\x9C\xAC]", "\xE6\x97", false},
    {"[\xC3\xA9]", "e", false},
    {"x[\xF0\x9F\x98\x80]", "x\xF0\x9F\x98\x80", true},
    // Ill-formed bytes: one character each, taken by the very same bytes, never by a range.
    {"[\xA9]", "\xA9", true},
    {"[\xA9]", "\xC3\xA9", false},
    {"*[\xA9]", "\xC3\xA9", false},
    {"[\x80-\xBF]", "\xA9", false},
    {"[!a]", "\xA9", true},
    {"[!a]", "\xE6\x97", true},
    {"[[:alpha:]]", "\xE6\x97", false},
    // Classes: the C locale for ASCII, Unicode beyond it; digit and xdigit stay ASCII.
    {"[[:alpha:]]", "a", true},
    {"[[:alpha:]]", "1", false},
    {"[[:alpha:]]", "\xC3\xA9", true},              // é
    {"[[:alpha:]]", "\xE6\x97\xA5", true},          // 日
    {"[[:alpha:]]", "\xF0\x9F\x98\x80", false},     // an emoji
    {"[[:upper:]]", "A", true},
    {"[[:upper:]]", "a", false},
    {"[[:upper:]]", "\xC3\x89", true},              // É
    {"[[:upper:]]", "\xC3\xA9", false},
    {"[[:lower:]]", "\xC3\xA9", true},
    {"[[:lower:]]", "\xCE\xA9", false},             // Ω
    {"[[:digit:]]", "7", true},
    {"[[:digit:]]", "\xD9\xA3", false},             // Arabic-Indic three
    {"[[:alnum:]]", "\xD9\xA3", false},
    {"[[:alnum:]]", "\xCE\xA9", true},
    {"[[:alnum:]]", "_", false},
    {"[[:xdigit:]]", "f", true},
    {"[[:xdigit:]]", "g", false},
    {"[[:xdigit:]]", "\xEF\xBC\xA1", false},        // a fullwidth A
    {"[[:space:]]", "\t", true},
    {"[[:space:]]", "\xC2\xA0", true},              // no-break space
    {"[[:space:]]", "_", false},
    {"[[:blank:]]", " ", true},
    {"[[:blank:]]", "\n", false},
    {"[[:blank:]]", "\xE3\x80\x80", true},          // ideographic space
    {"[[:punct:]]", "$", true},
    {"[[:punct:]]", "\xC2\xBF", true},              // ¿
    {"[[:punct:]]", "\xE2\x82\xAC", true},          // €, a symbol, as '$' is
    {"[[:punct:]]", "a", false},
    {"[[:cntrl:]]", "\x7F", true},
    {"[[:cntrl:]]", "\xC2\x85", true},
    {"[[:cntrl:]]", " ", false},
    {"[[:graph:]]", "~", true},
    {"[[:graph:]]", " ", false},
    {"[[:graph:]]", "\xCD\xB8", false},             // U+0378, unassigned
    {"[[:print:]]", " ", true},
    {"[[:print:]]", "\t", false},
    {"[[:print:]]", "\xC2\xA0", true},
    {"[[:alpha:][:digit:]_]", "_", true},
    {"[![:alpha:]]", "\xC3\xA9", false},
    {"[![:alpha:]]", "1", true},
    // "[.x.]" and "[=x=]" are the one character x.
    {"[[.a.]]", "a", true},
    {"[[=a=]]", "a", true},
    {"[[=a=]]", "\xC3\xA1", false},
    {"[[.-.]a]", "-", true},
    {"[[.].]]", "]", true},
    {"[[.\xC3\xA9.]]", "\xC3\xA9", true},
    {"[[.a.]-c]", "b", true},
    {"[+-[:a]", "A", true}, // a range ends in a character: here '+' to '[', then ':' and 'a'
    {"[+-[:a]", "b", false},
    // A '[' that opens no bracket expression is itself: no closing ']', an unknown class, more
    // than one character in "[.x.]"; the rest is read on.
    {"[abc", "[abc", true},
    {"[abc", "a", false},
    {"x[", "x[", true},
    {"[]", "[]", true},
    {"[!", "[!", true},
    {"[*", "[xyz", true},
    {"[[:word:]]", "[w]", true},
    {"[[:word:]]", "w", false},
    {"[[.ab.]]", "[a]", true},
    {"[[.ab.]]", "a", false},
    {"[[=ab=]]", "[=]", true},
    {"[[.a]", "[a", true}, // a literal [, then the set of . and a
    {"[[.a]", "a", false},
    {"[[=a]", "=", true}, // an open "[=" is only a '[' in the set
    {"[a\\]", "[a]", true},
    // A backslash takes the next character as itself, in a bracket expression too.
    {"a\\*b.txt", "a*b.txt", true},
    {"a\\*b.txt", "axb.txt", false},
    {"a[*]b.txt", "a*b.txt", true},
    {"a[*]b.txt", "axb.txt", false},
    {"\\?", "?", true},
    {"\\?", "a", false},
    {"\\[a]", "[a]", true},
    {"\\[a]", "a", false},
    {"[\\]a]", "]", true},
    {"[\\]a]", "a", true},
    {"[\\]a]", "\\", false},
    {"[a\\-z]", "-", true},
    {"[a\\-z]", "b", false},
    {"[\\!a]", "!", true},
    {"[\\!a]", "b", false},
    {"\\a", "a", true},
    {"\\\\", "\\", true},
    {"x\\", "x\\", true}, // a trailing backslash is itself
    {"x\\", "x", false},
    {"\\\xC3\xA9", "\xC3\xA9", true},
    // '*' and '?' around them.
    {"*[0-9]", "abc7", true},
    {"*[0-9]", "abc", false},
    {"[a-z]*[0-9]", "a1", true},
    {"[a-z]*[0-9]", "1a", false},
    {"*[!.]", "a.", false},
    {"*[!.]", "a.b", true},
    {"?[[:upper:]]*\\*", "xYz*", true},
    {"?[[:upper:]]*\\*", "xyz*", false},
    {"*\\**", "a*b", true},
    {"*\\**", "ab", false},
    {"*.*", "a.b", true},
    {"*.*", "README", false},
    {"*.*", "a.", true},
    // A leading dot only by a literal dot.
    {"\\.x", ".x", true},
    {"[.]x", ".x", false},
    {"?x", ".x", false},
    {"[!a]x", ".x", false},
    {"*.*", ".x", false},
    {".[a-z]*", ".git", true},
    {"\\.*", ".", false},
    {"[.]*", "x.", false},
};

TEST(GlobMask, TakesWhatTheNotationDescribes) {
  for (const Row &r : kRows) {
    Mask hidden = PrepareMask(kUtf8, r.mask.data(), r.mask.size(), DotNames::kHidden);
    EXPECT_EQ(MaskMatches(hidden, r.name.data(), r.name.size()), r.taken)
        << ::testing::PrintToString(r.mask) << " on " << ::testing::PrintToString(r.name);
    // Without the dot rule the answer is the reference's; the fuzz target holds the two together
    // for masks at random.
    bool plain = MaskMatches(kUtf8, r.mask.data(), r.mask.size(), r.name.data(), r.name.size());
    EXPECT_EQ(reference::MaskMatches(kUtf8, r.mask, r.name), plain)
        << "reference: " << ::testing::PrintToString(r.mask) << " on "
        << ::testing::PrintToString(r.name);
    if (r.name[0] != '.')
      EXPECT_EQ(plain, r.taken) << ::testing::PrintToString(r.mask) << " with dot names plain";
  }
}

// The table holds the classes beyond ASCII at their edges: where a run of the data starts or
// stops, one code point off is another answer.
TEST(GlobMask, ClassTableKeepsItsRunsEdges) {
  struct Point {
    uint32_t codePoint;
    uint16_t classes;
  } points[] = {
      {0x7F, kCntrl},
      {0x80, kCntrl},
      {0x9F, kCntrl},
      {0xA0, kSpace | kBlank | kPrint},
      {0xA1, kPunct | kGraph | kPrint},
      {0xAA, kAlpha | kLower | kAlnum | kGraph | kPrint}, // ª
      {0xD7, kPunct | kGraph | kPrint},                   // ×
      {0x0378, 0},
      {0x2028, kSpace},                                   // line separator: no blank, no graph
      {0x3000, kSpace | kBlank | kPrint},
      {0xE000, kGraph | kPrint},                          // private use
      {0xFFFF, 0},
      {0x1F600, kPunct | kGraph | kPrint},                // 😀, a symbol
      {0x2A6DF, kAlpha | kAlnum | kGraph | kPrint},       // the last of CJK extension B
      {0x2A6E0, 0},
      {0x10FFFF, 0},
      {0x110000, 0},
  };
  for (const Point &p : points)
    EXPECT_EQ(CharClassesOf(p.codePoint), p.classes) << std::hex << "U+" << p.codePoint;
}

// Through the executable, with /L: the names a mask takes from one directory.
TEST(GlobMask, PreviewListsWhatTheShellWouldTake) {
  const std::vector<std::string> files = {
      "IMG_0412.jpg", "IMG_[0-9]a.jpg", "a*b.txt",        "axb.txt", "README",
      ".bashrc",      "[abc",           "x]",             "b-c",     "\xC3\x89mile1",
      "\xC3\xA9mile2", "\xE6\x97\xA5\xE8\xA8\x98.txt",    "\xA9x"};
  struct Case {
    std::string mask;
    std::vector<std::string> taken; // in byte order
  } cases[] = {
      {"IMG_[0-9]*", {"IMG_0412.jpg"}},
      {"IMG_[[:digit:]]*", {"IMG_0412.jpg"}},
      {"IMG_\\[*", {"IMG_[0-9]a.jpg"}},
      {"a\\*b.txt", {"a*b.txt"}},
      {"a[*]b.txt", {"a*b.txt"}},
      {"a?b.txt", {"a*b.txt", "axb.txt"}},
      {"*.*", {"IMG_0412.jpg", "IMG_[0-9]a.jpg", "a*b.txt", "axb.txt",
               "\xE6\x97\xA5\xE8\xA8\x98.txt"}},
      {"[[:upper:]]*", {"IMG_0412.jpg", "IMG_[0-9]a.jpg", "README", "\xC3\x89mile1"}},
      {"[[:lower:]]*", {"a*b.txt", "axb.txt", "b-c", "x]", "\xC3\xA9mile2"}},
      {"[![:alpha:]]*", {"[abc", "\xA9x"}},
      {"[a-c]*", {"a*b.txt", "axb.txt", "b-c"}},
      {"[abc", {"[abc"}},
      {"*[]-]*", {"IMG_[0-9]a.jpg", "b-c", "x]"}},
      {"\\.b*", {".bashrc"}},
      {"[.]b*", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    TempDir here;
    for (const std::string &name : files)
      WriteFileBytes(here / name, name);
    Contents before = HeldIn(here.path());
    RunRequest request;
    request.workDir = here.path();
    request.args = {here / c.mask, "/F:1", "/L"};
    RunResult r = RunTool(request);
    std::string listing;
    for (const std::string &name : c.taken)
      listing += name + " => " + reference::CutClusters(kUtf8, name, 1) + "\n";
    EXPECT_EQ(r.out, listing + std::to_string(c.taken.size()) + " files would be renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(HeldIn(here.path()), before);
  }
}

} // namespace
