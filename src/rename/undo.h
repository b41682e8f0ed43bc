// The undo: the last recorded run's renames put back, listed, checked and carried out as a run's
// own plan is.
#pragma once

// Reads the record of the last run and renames back every file that still has its new name; with
// listOnly it lists and foretells, renaming nothing; with skip it puts back what can be put back
// and skips the rest. Returns the exit status.
unsigned RunUndo(bool listOnly, bool skip);
