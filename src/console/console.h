// Standard output, renames and the one pending I/O status they share.
//
// A failing write or rename leaves the status nonzero; while it is, every output call and every
// rename does nothing, until TakeIoStatus clears it. Only zero versus nonzero matters; the full
// error code of the failure that set it is kept beside it for diagnostics.
#pragma once

#include "platform/move_leftovers.h"
#include "text/chars.h"
#include "text/str255.h"

#include <cstdint>

using IoStatus = uint16_t;

// Fetches the standard output handle and takes the rule by which names form characters; runs
// once at start, with nothing pending and nothing buffered.
void StartConsole(const CharRule &rule);
// The rule StartConsole was handed, by which messages show names as the listing does.
const CharRule &OutputCharRule();

void WriteText(const Str255 &s);
// A file name, as WriteText writes it, except on a terminal: there it is shown as ShowText
// (console/escape.h) shows it, control characters as escapes (\r, \x1b, \u009b), so that a name
// cannot forge a line or drive the terminal. Files and pipes get the exact bytes.
void WriteName(const Str255 &name);
void WriteInt(int32_t v);
// Ends the line as the platform does (platform::LineEnd) and flushes, so every line reaches the
// output as it ends.
void EndLine();

IoStatus TakeIoStatus();
// The error code of the most recent failure, kept after the status is taken.
uint32_t LastIoErrorCode();

// Renames within the run's directory (or along paths, which tests use); never replaces an
// existing entry.
void RenameFile(const Str255 &oldName, const Str255 &newName);
// Records a rename that the program refuses on its own as failed with code.
void RefuseRename(uint32_t code);
// What the rename whose failure is pending left that it could not set right: kept, as its code
// is, after the status is taken; empty for a rename the program refused itself.
const platform::MoveLeftovers &LastRenameLeftovers();

// Ends the process without flushing: the only bytes left unwritten belong to a failed line.
[[noreturn]] void Terminate(unsigned status);
