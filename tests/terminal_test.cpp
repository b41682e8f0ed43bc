// What the tool shows on a terminal, and under Wine on a console: the names' characters, and
// escapes for the bytes that would forge a line or drive the terminal, where a pipe gets them as
// they are.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What a console shows, without the cursor sequences and the extra carriage returns that Wine's
// console adds for the terminal.
std::string ConsoleText(const std::string &screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~'))
        ++i;
    } else if (screen[i] != '\r') {
      text += screen[i];
    }
  }
  return text;
}

// A console has a code page of its own, and the bytes of the process code page would show as
// other characters there. Each case's listing line is longer than the output buffer, which cuts
// one of its characters in two. (Wine's console shows a character beyond 16 bits as two
// replacement characters on a terminal, so no emoji here.)
TEST_F(EndToEndWindows, ConsoleShowsTheCharactersOfTheNames) {
  SKIP_WITHOUT_TERMINAL();
  std::string days; // 80 times 日: three bytes each in UTF-8
  for (int i = 0; i < 80; ++i)
    days += "\xE6\x97\xA5";
  std::string beetles; // 100 times Ж, two bytes each
  for (int i = 0; i < 100; ++i)
    beetles += "\xD0\x96";
  // In code page 932 the line's byte 256 is the trail byte of the twelfth 日 of the new name.
  std::string mixed = std::string(95, 'a');
  for (int i = 0; i < 20; ++i)
    mixed += "\xE6\x97\xA5";
  struct Case {
    bool legacyExe;
    const char *locale;
    std::string name;
  } cases[] = {
      {false, "C.UTF-8", "x" + days},
      {false, "C.UTF-8", "x" + beetles},
      {true, "ja_JP.UTF-8", "x" + mixed},
  };
  for (const Case &c : cases) {
    if (c.legacyExe && !JapaneseLocale())
      continue;
    Files({c.name});
    RunResult r = Run({Mask("x*"), "/F:1"}, c.legacyExe, c.locale, Stdout::kTerminal);
    std::string renamed = c.name.substr(1);
    EXPECT_EQ(ConsoleText(r.out), c.name + " => " + renamed + "\n1 files renamed.\n")
        << c.locale << ": " << ::testing::PrintToString(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Held(), (Contents{{renamed, "content of " + c.name}}));
    std::remove((dir / renamed).c_str());
  }
}

// In UTF-8 a C1 control is a character that a console hands on to the terminal behind it; in code
// page 1252 the same bytes are the code page's own characters (here "…" and "›"), shown as such.
TEST_F(EndToEndWindows, C1ControlsAreEscapedOnAConsoleInUtf8Only) {
  SKIP_WITHOUT_TERMINAL();
  Files({"x\xC2\x85" "a\xC2\x9B" "2J"});
  RunResult utf8 = Run({Mask("x*"), "/F:1"}, false, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(utf8.out), "x\\u0085a\\u009b2J => \\u0085a\\u009b2J\n1 files renamed.\n")
      << ::testing::PrintToString(utf8.out);
  EXPECT_EQ(utf8.status, 0);
  Files({"y\xE2\x80\xA6" "a\xE2\x80\xBA"});
  RunResult legacy = Run({Mask("y*"), "/F:1"}, true, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(legacy.out),
            "y\xE2\x80\xA6" "a\xE2\x80\xBA => \xE2\x80\xA6" "a\xE2\x80\xBA\n1 files renamed.\n")
      << ::testing::PrintToString(legacy.out);
  EXPECT_EQ(legacy.status, 0);
}

// A console in UTF-8 gets the same escapes as a terminal for what reorders or breaks a line.
// (Names reach a Windows program as UTF-16, so no name holds a byte of no character there.)
TEST_F(EndToEndWindows, BidiControlsAreEscapedOnAConsole) {
  SKIP_WITHOUT_TERMINAL();
  Files({"xa\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xE2\x80\xA9", "xe\xE2\x80\x8F" "f\xD8\x9C"});
  RunResult r = Run({Mask("x*"), "/F:1"}, false, "C.UTF-8", Stdout::kTerminal);
  EXPECT_EQ(ConsoleText(r.out),
            "xa\\u202eb\\u2066c\\u2029 => a\\u202eb\\u2066c\\u2029\n"
            "xe\\u200ff\\u061c => e\\u200ff\\u061c\n2 files renamed.\n")
      << ::testing::PrintToString(r.out);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A console reads plain bytes in its own code page (437 and the like): the message named "x\xC3\xA9"
// as "x\u251C\u2310" there. Standard error goes through the console path as the listing does.
TEST_P(EndToEnd, FailureMessageOnATerminalShowsTheNamesCharacters) {
  SKIP_WITHOUT_TERMINAL();
  const std::string e = "\xC3\xA9";
  Files({"x" + e, e});
  RunRequest request;
  request.args = {Mask("x*"), "/F:1"};
  request.stdoutMode = Stdout::kTerminal;
  request.stderrToTerminal = true;
  RunResult r = Run(request);
  std::string shown = ConsoleText(r.out);
  std::string listing = "x" + e + " => " + e + "\n";
  EXPECT_TRUE(StartsWith(shown, listing + RenameFailureHead(Path("x" + e), Path(e))))
      << ::testing::PrintToString(r.out);
  EXPECT_TRUE(EndsWith(shown, ": \"" + Path(e) + "\" exists\n" + Prefix() +
                                  "nothing renamed: the names refuse 1 of 1 renames\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Held(), (Contents{{"x" + e, "content of x" + e}, {e, "content of " + e}}));
}

// A name can hold line ends and escape sequences: on a terminal they must neither forge a line
// nor drive the terminal, while a pipe gets the bytes as they are and the rename uses them.
TEST(EndToEndLinux, ControlBytesInNamesAreShownAsEscapesOnATerminalOnly) {
  SKIP_WITHOUT_TERMINAL();
  const std::string forged = "xq\r\n0 files renamed.\r\n\x1b[2J.dat";
  const std::string onTerminal = "xq\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat => "
                                 "q\\r\\n0 files renamed.\\r\\n\\x1b[2J.dat\n1 files renamed.\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    TempDir dir;
    WriteFileBytes(dir / forged, "kept");
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    RunResult r = RunTool(request);
    if (terminal)
      EXPECT_EQ(r.out, onTerminal);
    else
      EXPECT_EQ(r.out, forged + " => " + forged.substr(1) + "\n1 files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListDirectory(dir.path()), Names{forged.substr(1)});
    EXPECT_EQ(ReadFileBytes(dir / forged.substr(1)), "kept");
  }
}

// C1 controls: NEL (U+0085) starts a line and CSI (U+009B, or the byte 9B alone) starts a control
// sequence in terminals that read 8-bit controls, such as GNU screen. A failing rename names the
// file on standard error, which shares the screen: there the name is escaped alike.
TEST(EndToEndLinux, C1ControlsAreEscapedOnATerminalInTheListingAndTheMessages) {
  SKIP_WITHOUT_TERMINAL();
  const std::string forged = "xq\xC2\x85" "2 files renamed.\xC2\x9B" "2J\x9B" "H\x1b[8m";
  const std::string shown = "xq\\u00852 files renamed.\\u009b2J\\x9bH\\x1b[8m";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminals" : "pipes");
    TempDir dir;
    WriteFileBytes(dir / forged, "kept");
    WriteFileBytes(dir / forged.substr(1), "in the way");
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    request.stderrToTerminal = terminal;
    RunResult r = RunTool(request);
    const std::string &name = terminal ? shown : forged;
    std::string listing = name + " => " + name.substr(1) + "\n";
    std::string message =
        PlanRefusal(dir / name, dir / name.substr(1), Exists(dir / name.substr(1)));
    EXPECT_EQ(r.out, terminal ? listing + message : listing);
    EXPECT_EQ(r.err, terminal ? "" : message);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirectory(dir.path()), (Names{forged.substr(1), forged}));
  }
}

// Names whose bytes form no character (a sequence cut short before "2J", whose 0x9B a terminal
// reading 8-bit controls takes for CSI) or that reorder the line (a right-to-left override, an
// isolate, a line separator) are escaped on a terminal; a pipe gets the bytes.
TEST(EndToEndLinux, CutShortSequencesAndBidiControlsAreEscapedOnATerminalOnly) {
  SKIP_WITHOUT_TERMINAL();
  struct Name {
    std::string bytes, shown;
  } names[] = {
      {"xZ\xE2\x9B" "2J", "xZ\\xe2\\x9b2J"},
      {"xZ\xF0\x9F\x9B" "2J", "xZ\\xf0\\x9f\\x9b2J"},
      {"xZ\xED\x9B" "2J", "xZ\\xed\\x9b2J"},
      {"xa\xE2\x80\xAE" "txt.exe", "xa\\u202etxt.exe"},
      {"xb\xE2\x81\xA7" "c\xE2\x81\xA9\xE2\x80\xA8" "d", "xb\\u2067c\\u2069\\u2028d"},
      {"xc\xE2\x80\x8F" "d\xE2\x80\x8E" "e\xD8\x9C", "xc\\u200fd\\u200ee\\u061c"},
  };
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    TempDir dir;
    std::vector<const Name *> sorted;
    for (const Name &name : names) {
      WriteFileBytes(dir / name.bytes, name.bytes);
      sorted.push_back(&name);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Name *a, const Name *b) { return a->bytes < b->bytes; });
    RunRequest request;
    request.args = {dir / "x*", "/F:1"};
    request.workDir = dir.path();
    request.stdoutMode = terminal ? Stdout::kTerminal : Stdout::kCapture;
    RunResult r = RunTool(request);
    std::string listing;
    for (const Name *name : sorted) {
      const std::string &shown = terminal ? name->shown : name->bytes;
      listing += shown + " => " + shown.substr(1) + "\n";
    }
    EXPECT_EQ(r.out, listing + "6 files renamed.\n");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Name &name : names)
      EXPECT_EQ(ReadFileBytes(dir / name.bytes.substr(1)), name.bytes);
  }
}

} // namespace
