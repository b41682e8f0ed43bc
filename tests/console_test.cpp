// Console output through the real standard output descriptor, redirected for each test.
#include "console/console.h"
#include "console/escape.h"
#include "platform/platform.h"
#include "str255_shorthands.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

CharRule NameRule() {
  CharRule rule;
  platform::GetCharRule(rule);
  return rule;
}

// Points standard output at path for the life of the object, starting the console afresh on it.
class RedirectedStdout {
public:
  explicit RedirectedStdout(const std::string &path, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    saved_ = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), flags, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    StartConsole(NameRule());
  }
  ~RedirectedStdout() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    StartConsole(NameRule());
  }

private:
  int saved_;
};

TEST(Console, WritesIntegersAsPlainDigits) {
  TempDir dir;
  {
    RedirectedStdout out(dir / "out");
    WriteInt(0);
    WriteText(S(" "));
    WriteInt(1024);
    WriteText(S(" "));
    WriteInt(-5);
    WriteText(S(" "));
    WriteInt(-2147483647 - 1);
    EndLine();
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), "0 1024 -5 -2147483648\n");
}

TEST(Console, LongLineArrivesWholeAndOnlyLinesAreFlushed) {
  TempDir dir;
  std::string a(255, 'a'), b(255, 'b');
  {
    RedirectedStdout out(dir / "out");
    WriteText(S(a));
    WriteText(S(" => "));
    EXPECT_EQ(ReadFileBytes(dir / "out"), a + " ")
        << "a full buffer goes out only when a further byte needs the room";
    WriteText(S(b));
    EndLine();
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), a + " => " + b + "\n");
}

TEST(Console, BufferFilledExactlyStaysUntilTheNextByte) {
  TempDir dir;
  RedirectedStdout out(dir / "out");
  std::string text(255, 'x');
  WriteText(S(text));
  WriteText(S("y"));
  EXPECT_EQ(ReadFileBytes(dir / "out"), "") << "256 bytes fill the buffer exactly";
  WriteText(S("z"));
  EXPECT_EQ(ReadFileBytes(dir / "out"), text + "y");
  EndLine();
  EXPECT_EQ(ReadFileBytes(dir / "out"), text + "yz\n");
}

TEST(Console, FailedWriteSilencesOutputUntilTaken) {
  TempDir dir;
  {
    RedirectedStdout full("/dev/full", O_WRONLY);
    WriteText(S("lost"));
    EndLine();
    EXPECT_NE(TakeIoStatus(), 0);
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  RedirectedStdout out(dir / "out");
  WriteText(S("kept"));
  EndLine();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "out"), "kept\n");
}

TEST(Console, FailedRenameSilencesOutputAndLaterRenamesUntilTaken) {
  TempDir dir;
  WriteFileBytes(dir / "b", "B");
  RedirectedStdout out(dir / "out");
  RenameFile(S(dir / "missing"), S(dir / "x"));
  RenameFile(S(dir / "b"), S(dir / "c"));
  WriteText(S("skipped"));
  EndLine();
  EXPECT_EQ(ReadFileBytes(dir / "out"), "");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"b", "out"}));
  EXPECT_NE(TakeIoStatus(), 0);
  EXPECT_EQ(TakeIoStatus(), 0);

  RenameFile(S(dir / "b"), S(dir / "c"));
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "c"), "B");
  WriteText(S("works"));
  EndLine();
  EXPECT_EQ(ReadFileBytes(dir / "out"), "works\n");
}

TEST(Console, NamesShowControlBytesOnATerminalAndGoExactlyToAFile) {
  SKIP_WITHOUT_TERMINAL();
  struct Case {
    std::string name;
    std::string shown; // on a terminal
  } cases[] = {
      {"x\r\n0 files renamed.\r\nq.dat", "x\\r\\n0 files renamed.\\r\\nq.dat"},
      {"a\tb\x1b[2Jc", "a\\tb\\x1b[2Jc"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xC3\xA9 ~ ", "caf\xC3\xA9 ~ "},
      {std::string(255, '\x1b'), [] {
         std::string all;
         for (int i = 0; i < 255; ++i)
           all += "\\x1b";
         return all;
       }()},
  };
  PseudoTerminal terminal;
  TempDir dir;
  std::string onTerminal, inFile;
  for (const Case &c : cases) {
    onTerminal += c.shown + " => \n";
    inFile += c.name + " => \n";
  }
  for (bool toTerminal : {true, false}) {
    RedirectedStdout out(toTerminal ? terminal.path() : dir / "out",
                         toTerminal ? O_WRONLY | O_NOCTTY : O_WRONLY | O_CREAT | O_TRUNC);
    for (const Case &c : cases) {
      WriteName(S(c.name));
      WriteText(S(" => "));
      EndLine();
    }
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  EXPECT_EQ(terminal.ReadAll(), onTerminal);
  EXPECT_EQ(ReadFileBytes(dir / "out"), inFile);
}

// Names as UTF-8 (Linux) and in code page 1252 (older Windows): the C1 controls, which terminals
// reading 8-bit controls act on, are escaped only where the rule makes them controls.
TEST(Console, ShownTextEscapesC1ControlsByTheCharacterRule) {
  CharRule utf8 = {};
  utf8.encoding = Encoding::kUtf8;
  CharRule singleByte = {};
  singleByte.encoding = Encoding::kSingleByte;
  CharRule doubleByte = {};
  doubleByte.encoding = Encoding::kDoubleByte;
  doubleByte.leadByte[0x81] = doubleByte.leadByte[0x95] = true;
  struct Case {
    const CharRule &rule;
    std::string text;
    std::string shown;
  } cases[] = {
      {utf8, "a\xC2\x85" "b", "a\\u0085b"},                // NEL, a second line to some terminals
      {utf8, "\xC2\x9B" "2J\xC2\x80\xC2\x9F", "\\u009b2J\\u0080\\u009f"},
      {utf8, "x\x9B" "2J\x80", "x\\x9b2J\\x80"},           // CSI alone, and a stray byte
      {utf8, "\xC2\xA0\xC3\xA9\xE2\x80\x9C\xF0\x9F\x98\x80", "\xC2\xA0\xC3\xA9\xE2\x80\x9C\xF0\x9F\x98\x80"},
      // Bytes of no well-formed character, however they look: a sequence cut short (its 0x9B
      // would be CSI), a lone lead byte, bytes no sequence holds, a surrogate's and an overlong
      // form's.
      {utf8, "Z\xE2\x9B" "2J", "Z\\xe2\\x9b2J"},
      {utf8, "Z\xF0\x9F\x9B" "2J", "Z\\xf0\\x9f\\x9b2J"},
      {utf8, "Z\xED\x9B" "2J", "Z\\xed\\x9b2J"},
      {utf8, "\xFF\xA0\xE9\xC2", "\\xff\\xa0\\xe9\\xc2"},
      {utf8, "\xED\xA0\x80\xC0\xAF", "\\xed\\xa0\\x80\\xc0\\xaf"},
      // What reorders or breaks a line, and its neighbours, which do not.
      {utf8, "a\xE2\x80\xAE" "b\xE2\x80\xAA\xE2\x80\xAC\xE2\x81\xA6\xE2\x81\xA9",
       "a\\u202eb\\u202a\\u202c\\u2066\\u2069"},
      {utf8, "\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      // The marks, which turn the neutral characters around them, and their neighbours: ZWJ,
      // U+2010 and, in the Arabic block, U+061B and U+061D.
      {utf8, "(\xE2\x80\x8F" "a\xE2\x80\x8E)\xD8\x9C", "(\\u200fa\\u200e)\\u061c"},
      {utf8, "\xE2\x80\x8D\xE2\x80\x90\xD8\x9B\xD8\x9D",
       "\xE2\x80\x8D\xE2\x80\x90\xD8\x9B\xD8\x9D"},
      {utf8, "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {utf8, "\x1b\\\x7f\r", "\\x1b\\\\\\x7f\\r"},
      {singleByte, "\x80\x85\x9B\x1b", "\x80\x85\x9B\\x1b"}, // € … › in 1252
      {doubleByte, "\x95\\\x81\n\x81", "\x95\\\\x81\\n\x81"}, // a pair, a broken one, a lone lead
  };
  for (const Case &c : cases) {
    char shown[kShownBytesPerByte * 64];
    size_t length = ShowText(c.rule, c.text.data(), c.text.size(), shown);
    EXPECT_EQ(std::string(shown, length), c.shown) << ::testing::PrintToString(c.text);
  }
}

TEST(Console, ErrorCodeWithZeroLow16BitsStillFails) {
  RefuseRename(0x10000);
  EXPECT_NE(TakeIoStatus(), 0);
  EXPECT_EQ(LastIoErrorCode(), 0x10000u);
  EXPECT_EQ(TakeIoStatus(), 0) << "with no failure the status stays 0";
}

} // namespace
