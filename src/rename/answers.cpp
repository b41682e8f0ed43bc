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

void WriteHelp() {
  WriteUsage();
  WriteLine("     /L             list the renames and what would fail; rename nothing");
  WriteLine("     --help, -h     show this text");
  WriteLine("     --version      show the version");
  WriteLine("     --undo         put back what the last run renamed; with /L, show it only");
  WriteLine("The last run is recorded in $XDG_STATE_HOME/cropname/last-run (~/.local/state).");
  WriteLine("The manual, with the rules for masks, dot files, the undo and exit statuses:");
  WriteLine("man cropname");
}

void WriteVersion() { WriteLine("cropname " CROPNAME_VERSION); }
