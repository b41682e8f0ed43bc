// The record of the last run that renamed, which its undo reads: where the run renamed and what,
// each file by its identity, so that the undo can tell a file put back from one renamed again, and
// the file it renamed from another that has its number now. Here, the record in its folder (the
// environment's state folder, see platform::OpenRecordFolder): written, kept aside, put back, read
// and removed; its bytes are record_format.h's.
#pragma once

#include "rename/plan.h"
#include "rename/record_format.h"

#include <cstdint>

// Before the first rename of a plan that passed its check: the record of the plan, in the current
// directory, takes the last one's place, which is kept aside (last-run.previous) until the next
// run. Where the record cannot be written the run goes on, and the last record is removed, so
// that an undo never takes an older run for this one; where even that fails, or the environment
// names no folder for it, one line on standard error says that the undo will not undo this run.
// The folder is locked while its files move.
void RecordRun(const RenamePlan &plan);
// After RecordRun, when the first rename failed and nothing was renamed: the record that was there
// before is put back as it was (removed where there was none), as long as the record in place is
// still the one this run wrote; another run's record stays.
void PutBackPreviousRecord();

enum class RecordRead : uint8_t {
  kRead,
  kNone,         // no run is recorded
  kUnreadable,   // code says why
  kUntrusted,    // code is the platform::RecordTrust that says why
  kOlderVersion, // written by an older version of the program, in a format it reads no more
  kNewerVersion,
  kMalformed,    // the file is there but is no record
};
RecordRead ReadLastRun(RunRecord &record, uint32_t &code);
// Once an undo has renamed all it meant to (every file it found, or every one /S left in): the
// record it read is gone, so that it is not undone twice; a record another run wrote meanwhile
// stays.
void RemoveLastRun();
