// The fixtures of the end-to-end tests, shared by their files: the built executable, run in fresh
// temporary directories, checked by its standard output's bytes, its standard error, its exit
// status and what the directory holds afterwards.
#pragma once

#include "expected_output.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

// Each file holds its own name, so a test can tell where every original ended up.
void FilesIn(const TempDir &dir, const Names &names);

// A line of the listing, "old => new", as its two names.
struct ListedRename {
  std::string from, to;
};
ListedRename Listed(const std::string &line);
// held as the line's rename leaves it: the old name's content under the new name.
void RenameListed(Contents &held, const std::string &line);

// Each test runs on both targets (instantiated once, in end_to_end.cpp, wherever it is written).
// Where they differ by design, the test says so: Windows matches names case-insensitively, orders
// its search its own way, words its reasons itself and ends diagnostic lines with CR LF.
class EndToEnd : public EachTargetTest {
protected:
  // Standard output as this target writes lines written here with "\n".
  std::string Out(const std::string &lines) const { return Lines(target(), lines); }
  std::string Usage() const { return ::Usage(target()); }
  std::string Prefix() const { return ::Prefix(target()); }
  std::string RenameFailureHead(const std::string &from, const std::string &to) const {
    return ::RenameFailureHead(from, to, target());
  }
  std::string ErrLine(const std::string &text) const {
    return text + (Windows() ? "\r\n" : "\n");
  }
  // A diagnostic line: the reason is the system's own, so only the Linux one is known here.
  void ExpectDiagnostic(const std::string &err, const std::string &head,
                        const std::string &linuxReason, const std::string &tail = "") const;
  void Files(const Names &names) { FilesIn(dir, names); }
  Contents Held() const { return HeldIn(dir.path()); }
  std::string Path(const std::string &name) const { return dir / name; }

  // What one platform does with a case: the listing lines, the entry whose new name the plan's
  // check refuses, so that nothing is renamed (-1 for none), and the reason it gives.
  struct Outcome {
    Names listing; // "old => new"
    int failing;
    std::string reason;
  };
  // In the emptied directory, files holding their own names and a real run after its preview:
  // the listing, the failed rename's message, the status and where every file ended up.
  void ExpectOutcome(const Names &files, const std::vector<std::string> &args,
                     const Outcome &outcome);
};

// The tests of runs and their undo: the files lie in the test's folder "files", and the record of
// the last run is kept in its folder "state".
class FilesAndRecordTest : public EachTargetTest {
protected:
  void SetUp() override {
    EachTargetTest::SetUp();
    if (!SetUpHolds())
      return;
    MakeDirectory(dir / "files");
    MakeDirectory(dir / "state");
  }
  std::string Out(const std::string &lines) const { return Lines(target(), lines); }
  std::string Files() const { return dir / "files"; }
  std::string File(const std::string &name) const { return dir / ("files/" + name); }
  std::string UndoWord() const { return Windows() ? "/U" : "--undo"; }
};

// CropName.exe as users get it runs in UTF-8; the legacy build shows what Windows older than 10
// version 1903 does with it, in the ANSI code page of Wine's locale.
class EndToEndWindows : public WindowsTest {
protected:
  bool JapaneseLocale() const { return LocaleInstalled("ja_JP.UTF-8"); }
  void Files(const Names &names) { FilesIn(dir, names); }
  Contents Held() const { return HeldIn(dir.path()); }
  RunResult Run(const std::vector<std::string> &args, bool legacyExe = false,
                const std::string &locale = "C.UTF-8", Stdout mode = Stdout::kCapture) {
    RunRequest request = Request(args);
    request.legacyExe = legacyExe;
    request.wineLocale = locale;
    request.stdoutMode = mode;
    return RunTool(request);
  }
  std::string ErrLine(const std::string &text) const { return text + "\r\n"; }
  std::string RenameFailureHead(const std::string &from, const std::string &to) const {
    return ::RenameFailureHead(from, to, Target::kWindows);
  }
};

#define NEED_JAPANESE_LOCALE()                                                                    \
  if (!JapaneseLocale())                                                                          \
  GTEST_SKIP() << "the ja_JP.UTF-8 locale is not installed, so Wine cannot run in code page 932"
