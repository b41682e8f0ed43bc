// For both back ends: a compact record of every name that a search read, so that the run can tell
// which names its directory held without looking each of them up.
#pragma once

#include <cstddef>

namespace platform {

// How the directory compares names, for a record that finds a name in every case it would take:
// ASCII letters alone are folded (Linux), or all letters are, as Windows does.
enum class SeenFolding { kAsciiLetters, kAllLetters };

// Starts the record of a new search. Until a back end calls it, nothing is known, and every name
// may have been seen.
void ForgetSeenNames(SeenFolding folding);
// Every entry the search reads, matched by the mask or not.
void NoteSeenName(const char *name, size_t count);
// The short name of an entry (Windows' 8.3 name), which holds that name as its long name does: a
// new name equal to it is taken.
void NoteSeenShortName(const char *name, size_t count);
// Once the directory is read to its end: the record is then compacted for the questions.
void SealSeenNames();
// Whether the latest search may have seen name as a short name: false is certain.
bool SearchMayHaveSeenShortName(const char *name, size_t count);

} // namespace platform
