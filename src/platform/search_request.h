// For both back ends: what the program asked the search to keep (KeepFirstNames,
// KeepOnlyQualifyingNames), and what the search tells of the names it did not keep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The bound KeepFirstNames asked for, and the count that NamesNotKept is to give.
uint32_t FirstNamesBound();
void SetNamesNotKept(uint32_t count);
// Whether a search keeps name, by what KeepOnlyQualifyingNames asked: a name it does not keep is
// neither listed nor counted.
bool FoundNameQualifies(const char *name, size_t length);
// A name left out of the list, for NotKeptPrefix; ForgetNamesNotKept starts again with none.
void NoteNameNotKept(const char *name, size_t length);
void ForgetNamesNotKept();

} // namespace platform
