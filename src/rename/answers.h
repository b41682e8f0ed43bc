// What the program writes on standard output when the command line asks about it rather than for
// renames: --help and --version, which only a shell's command line can ask.
#pragma once

// The usage text, then what it leaves out: /L, these two answers and where the rules are.
void WriteHelp();
void WriteVersion();
