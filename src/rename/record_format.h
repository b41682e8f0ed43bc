// The record of a run as bytes: text with the names as length-prefixed bytes, so that a name holds
// anything a name can (a line end, a blank, any byte but NUL):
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

// The names are the run's own plan, so that the undo turns them round in place: a second copy of
// every name, each in a slot of its own, cost the undo of 1,024 entries a tenth of its time in
// pages touched.
struct RunRecord {
  Str255 directory; // absolute, ending in its separator
  platform::FileIdentity directoryIdentity;
  RenamePlan renames;                          // in the order the run renamed them
  platform::FileIdentity files[kPlanCapacity]; // each entry's file
};

constexpr uint64_t kRecordVersion = 2;

// An identity's six numbers, each of 16 digits and a blank.
constexpr size_t kIdentityBytes = size_t{6} * 17;
// The longest entry line: both names at 255 bytes.
constexpr size_t kRecordLineBytes = 6 + kIdentityBytes + 2 * (4 + kStrBound + 1);
// Room for the longest record: every name and path at 255 bytes.
constexpr size_t kMaxRecordBytes = 64 + kRecordLineBytes + kPlanCapacity * kRecordLineBytes;

// A record written a line at a time, each line whole or not at all: the run writes its record
// straight from its plan, each file's identity read as its line is written.
struct RecordWriter {
  char *out;
  size_t size;
  size_t used;
  bool full;
  // Every entry of a run is on the directory's volume: its digits are made once.
  uint64_t volume;
  char volumeDigits[17];
};
// The head of a record of count entries, into out's size bytes.
RecordWriter StartRecord(char *out, size_t size, const Str255 &directory,
                         const platform::FileIdentity &directoryIdentity, int16_t count);
void AddRecordEntry(RecordWriter &w, const platform::FileIdentity &file, const PlanEntry &entry);
// The record's size in bytes; 0 when it did not fit.
size_t EndRecord(RecordWriter &w);

// The record's bytes in out; 0 when they do not fit size.
size_t FormatRecord(const RunRecord &record, char *out, size_t size);
// False for anything but a whole record within the bounds: 1 to kPlanCapacity entries, a directory
// of 1 to 255 bytes without NUL, and names of 1 to 255 bytes, no NUL, no separator of the platform
// (platform::IsBareName), no character the system forbids in a name, neither "." nor "..", nor a
// name the program makes for a moment of its own (platform::IsOwnPrivateName); and no file, old
// name or new name in two entries.
bool ParseRecord(const char *bytes, size_t count, RunRecord &record);
// The version of bytes that begin as every version's record does; 0 for any other bytes.
uint64_t RecordVersionOf(const char *bytes, size_t count);
