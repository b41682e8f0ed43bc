// /L: the plan played against the directory as it is now, in place of the renames.
#pragma once

#include "platform/platform.h"
#include "platform/search_listing.h"
#include "rename/carry_out.h"
#include "rename/plan.h"
#include "text/str255.h"

#include <cstdint>

// Index of the first entry whose rename would fail if the plan were carried out now, with the code
// the rename would give; -1 when every one would succeed. For a plan that the names refuse
// nothing in: what the names say is theirs to tell.
int32_t FirstFailingEntry(const RenamePlan &plan, const platform::SearchListing &listing,
                          const platform::DirectoryAnswers &answers, uint32_t &code);

// Says what the real run would refuse, skip or where it would stop, or else writes the summary;
// returns the exit status. listing: what the search read of the directory; incomplete: the search
// already left names out, as the real run would report; how: as the real run would take the
// names' refusals.
unsigned FinishPreview(const RenamePlan &plan, const platform::SearchListing &listing,
                       const Str255 &directory, bool incomplete, const NamesJudgement &how);
