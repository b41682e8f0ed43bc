// The record of the last run that renamed, which its undo reads: where the run renamed and what,
// each file by its identity, so that the undo can tell a file put back from one renamed again.
//
// The file is text with the names as length-prefixed bytes, so that a name holds anything a name
// can (a line end, a blank, any byte but NUL):
//   cropname last run 1
//   directory <volume> <file> <length>:<absolute path, ending in its separator>
//   entries <count>
//   entry <volume> <file> <length>:<old name> <length>:<new name>     (count lines)
//   end
// An identity is two numbers of 16 lower-case hexadecimal digits (volume, file);
// lengths and the count are decimal, without leading zeros. A record is outside input:
// ParseRecord takes nothing beyond the bounds of a run's own plan.
#pragma once

#include "platform/platform.h"
#include "rename/plan.h"
#include "text/str255.h"

#include <cstddef>
#include <cstdint>

struct RecordEntry {
  Str255 oldName;
  Str255 newName;
  platform::FileIdentity file;
};

struct RunRecord {
  Str255 directory; // absolute, ending in its separator
  platform::FileIdentity directoryIdentity;
  int16_t count;
  RecordEntry entries[kPlanCapacity]; // in the order the run renamed them
};

// Room for the longest record: every name and path at 255 bytes, every number at 20 digits.
constexpr size_t kRecordLineBytes = 6 + 2 * 17 + 2 * (4 + kStrBound + 1);
constexpr size_t kMaxRecordBytes = 64 + kRecordLineBytes + kPlanCapacity * kRecordLineBytes;

// The record's bytes in out; 0 when they do not fit size.
size_t FormatRecord(const RunRecord &record, char *out, size_t size);
// False for anything but a whole record within the bounds: 1 to kPlanCapacity entries, a directory
// of 1 to 255 bytes without NUL, and names of 1 to 255 bytes, no NUL, no separator of the platform
// (platform::IsBareName), neither "." nor "..".
bool ParseRecord(const char *bytes, size_t count, RunRecord &record);

// Before the first rename of a plan that passed its check: the record of the plan, in the current
// directory, takes the last one's place, which is kept aside (last-run.previous) until the next
// run. Where the record cannot be written the run goes on and nothing is said; where this plan
// cannot be described the last record is moved aside all the same, so that an undo never takes an
// older run for this one.
void RecordRun(const RenamePlan &plan);
// After RecordRun, when the first rename failed and nothing was renamed: the record that was there
// before is put back as it was (removed where there was none).
void PutBackPreviousRecord();

enum class RecordRead : uint8_t {
  kRead,
  kNone,       // no run is recorded
  kUnreadable, // code says why
  kMalformed,  // the file is there but is no record
};
RecordRead ReadLastRun(RunRecord &record, uint32_t &code);
// Once an undo has put back every file: the record is gone, so that it is not undone twice.
void RemoveLastRun();
