// What the program writes on standard output when the command line asks about it rather than for
// renames: help, and --version, which only a shell's command line can ask.
#pragma once

// The usage text, then what it leaves out: /L, /S, the undo and where the rules are; for a shell's
// command line (--help) or for cmd's (/?), which has its own undo word, record and documents.
void WriteHelp(bool shellExpands);
void WriteVersion();
