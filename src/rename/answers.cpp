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
  WriteLine("The manual, with the rules for masks, dot files and exit statuses: man cropname");
}

void WriteVersion() { WriteLine("cropname " CROPNAME_VERSION); }
