// For both back ends' searches: what a request keeps, and the listing's count of what it did not.
#pragma once

#include "platform/search_listing.h"

#include <cstddef>

namespace platform {

// Whether a search keeps name, by what request asks: a name it does not keep is neither listed
// nor counted.
bool Qualifies(const SearchRequest &request, const char *name, size_t length);
// Counts a name left out of the list, and takes it into what those names share.
void NoteNameNotKept(NamesNotKept &notKept, const char *name, size_t length);

} // namespace platform
