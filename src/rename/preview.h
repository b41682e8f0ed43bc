// /L: the plan played against the directory as it is now, in place of the renames.
#pragma once

#include "rename/plan.h"
#include "text/str255.h"

#include <cstdint>

// Index of the first entry whose rename would fail if the plan were carried out now, with the code
// the rename would give; -1 when every one would succeed.
int32_t FirstFailingEntry(const RenamePlan &plan, uint32_t &code);

// Writes the summary and, where the real run would stop, what would fail; then ends the process.
// incomplete: the search already left names out, as the real run would report.
[[noreturn]] void FinishPreview(const RenamePlan &plan, const Str255 &directory, bool incomplete);
