// The record of the last run that renamed, which its undo reads: where the run renamed and what,
// each file by its identity, so that the undo can tell a file put back from one renamed again, and
// the file it renamed from another that has its number now.
//
// The file is text with the names as length-prefixed bytes, so that a name holds anything a name
// can (a line end, a blank, any byte but NUL):
//   cropname last run 2
//   directory <identity> <length>:<absolute path, ending in its separator>
//   entries <count>
//   entry <identity> <length>:<old name> <length>:<new name>     (count lines)
//   end
// An identity is six numbers of 16 lower-case hexadecimal digits, each followed by a blank:
// volume, file (high and low halves), birth time, size, modification time, as
// platform::FileIdentity holds them:
// - Linux: the device, 0 and the inode number, then the birth time (statx, nanoseconds from 1970)
//   and two zeros where the file system gives one; else 0, and for a file its size and
//   modification time (nanoseconds from 1970), so that an edited file is no longer the one the
//   run renamed, and for a directory two zeros.
// - Windows: the volume serial number, the 128-bit file ID (FileIdInfo) where the volume gives
//   one, else 0 and the 64-bit file index, the creation time (100 ns units from 1601), 0, 0.
// Lengths and the count are decimal, without leading zeros. A record is outside input:
// ParseRecord takes nothing beyond the bounds of a run's own plan.
#pragma once

#include "platform/platform.h"
#include "platform/record_store.h"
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

// An identity's six numbers, each of 16 digits and a blank.
constexpr size_t kIdentityBytes = size_t{6} * 17;
// Room for the longest record: every name and path at 255 bytes.
constexpr size_t kRecordLineBytes = 6 + kIdentityBytes + 2 * (4 + kStrBound + 1);
constexpr size_t kMaxRecordBytes = 64 + kRecordLineBytes + kPlanCapacity * kRecordLineBytes;

// The record's bytes in out; 0 when they do not fit size.
size_t FormatRecord(const RunRecord &record, char *out, size_t size);
// False for anything but a whole record within the bounds: 1 to kPlanCapacity entries, a directory
// of 1 to 255 bytes without NUL, and names of 1 to 255 bytes, no NUL, no separator of the platform
// (platform::IsBareName), no character the system forbids in a name, neither "." nor "..", nor a
// name the program makes for a moment of its own (platform::IsOwnPrivateName); and no file, old
// name or new name in two entries.
bool ParseRecord(const char *bytes, size_t count, RunRecord &record);

constexpr uint64_t kRecordVersion = 2;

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
// Once an undo has put back every file: the record it read is gone, so that it is not undone
// twice; a record another run wrote meanwhile stays.
void RemoveLastRun();
