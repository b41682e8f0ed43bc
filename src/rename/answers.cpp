#include "rename/answers.h"

#include "cmdline/options.h"
#include "console/console.h"
#include "text/str255.h"

namespace {

void WriteLine(const char *text) {
  WriteText(FromCString(text));
  EndLine();
}

} // namespace

namespace {

void WriteShellHelp() {
  WriteLine("     /L             list the renames and what would fail; rename nothing");
  WriteLine("     /S             skip the entries whose new names are taken; rename the rest");
  WriteLine("     --help, -h     show this text");
  WriteLine("     --version      show the version");
  WriteLine("     --undo         put back what the last run renamed; with /L, show it only;");
  WriteLine("                    with /S, skip the files that cannot be put back");
  WriteLine("The last run is recorded in $XDG_STATE_HOME/cropname/last-run (~/.local/state).");
  WriteLine("The manual, with the rules for masks, dot files, the undo and exit statuses:");
  WriteLine("man cropname");
}

// /S means subfolders to dir and del, the commands a cmd user knows it from.
void WriteConsoleHelp() {
  WriteLine("     /L             list the renames and what would fail; rename nothing");
  WriteLine("     /S             skip the files whose new names are taken; rename the rest");
  WriteLine("                    (not subfolders, as for dir and del)");
  WriteLine("     /U             put back what the last run renamed; with /L, show it only;");
  WriteLine("                    with /S, skip the files that cannot be put back");
  WriteLine("The last run is recorded in %LOCALAPPDATA%\\CropName\\last-run.");
  WriteLine("The rules for masks, the undo and exit statuses are in CropName.txt.");
}

} // namespace

void WriteHelp(bool shellExpands) {
  WriteUsage();
  if (shellExpands)
    WriteShellHelp();
  else
    WriteConsoleHelp();
}

void WriteVersion() { WriteLine("cropname " CROPNAME_VERSION); }
