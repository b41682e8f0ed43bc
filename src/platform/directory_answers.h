// What the run's directory will answer to renames there, asked of it once and handed back as a
// value the caller owns.
#pragma once

#include "platform/platform.h"

namespace platform {

// What the run's directory will answer to renames there, which a run that only looks must know to
// say what the real run would meet. Linux answers each; on Windows a rename never replaces, so
// every answer there is the plain one (no code), and ignoresCase is true unless the directory is
// one that Windows 10 version 1803 and later can make case-sensitive.
struct DirectoryAnswers {
  bool ignoresCase;       // names that differ only in case are one entry (Linux: the case of
                          // ASCII letters; Windows: of any letter)
  DWORD readOnly;         // nonzero: every rename fails with this code, before a name is looked up
  DWORD unwritable;       // nonzero: every rename fails with this code once both names are
                          // looked up: the directory cannot be written (its permissions, or the
                          // immutable or append-only flag)
  DWORD directoryRefused; // nonzero: what the rename of a directory fails with: the file system
                          // cannot rename without replacing, and a directory cannot be linked, or
                          // (overlayfs) moves no directory of its lower layer
  bool windowsNamesOnly;  // the volume refuses the names that Windows refuses (Linux: ntfs3 with
                          // windows_names); never on Windows, whose own rules every name meets
  // Where whether an entry may be renamed depends on who owns it (Linux: a sticky directory that
  // the user neither owns nor may override), what the rename of name fails with once both names
  // are looked up, or 0; asked for each entry, since the search's entries carry no owner. nullptr
  // where no entry is refused for its owner (always on Windows).
  DWORD (*entryRefused)(const char *name) = nullptr;
};
// Asked once, after SetCurrentDirectoryA, changing nothing there. sample is a name the search found
// that holds an ASCII letter, or nullptr when none does (then case cannot tell two plan names apart
// either): the directory is asked for it in the other case.
void AskDirectory(const char *sample, DirectoryAnswers &answers);
// Whether the directory takes two names for one entry: the same bytes, or on a directory that
// ignores case (as answered) equal but for case.
bool SameEntryName(const DirectoryAnswers &directory, const char *a, const char *b);
// AskDirectory's answers on names alone (whether it ignores case, which names the volume refuses),
// which is all a run that renames needs to know: it asks the file system nothing else, and every
// other answer is the plain one.
void AskDirectoryNames(const char *sample, DirectoryAnswers &answers);

// Whether the system would take name for a device rather than a file (CON, NUL.txt, COM1.log and
// the like on Windows): renaming a file to it would write into that device. On Linux, only where
// the directory's volume refuses Windows' device names (windowsNamesOnly).
bool IsReservedDeviceName(const DirectoryAnswers &directory, const char *name, size_t count);
// Whether the directory's volume refuses name for holding a character that Windows forbids or for
// ending in a dot or a blank (windowsNamesOnly; never on Windows, which stores such a name
// otherwise), with kErrorRefusedByVolume.
bool VolumeRefusesName(const DirectoryAnswers &directory, const char *name, size_t count);

} // namespace platform
