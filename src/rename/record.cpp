#include "rename/record.h"

#include "platform/platform.h"
#include "rename/messages.h"
#include "rename/record_format.h"

#include <cstring>

namespace {

const char kRecordName[] = "last-run";
// Written beside the record and renamed into its place, so that the record is always whole.
const char kNewRecordName[] = "last-run.new";
// The record that a run moves aside.
const char kPreviousRecordName[] = "last-run.previous";

// Braced, as the plan is: zero from the load, and only the pages a record uses are touched.
char recordBytes[kMaxRecordBytes] = {};
// The record in place read again, to tell it from the one in recordBytes.
char recordInPlace[kMaxRecordBytes] = {};

// What RecordRun leaves for PutBackPreviousRecord: whether it put a record in place, which file
// that is, and whether the record before it is kept aside.
struct Written {
  bool recorded;
  bool previousKept;
  platform::FileIdentity record;
  size_t count;
};
Written written = {};

// The file the undo read its record from, which only it may remove, and how many bytes it read.
platform::FileIdentity readFrom = {};
size_t readCount = 0;

// Whether the record in place is file and holds the count bytes of recordBytes. The file alone
// does not tell: a run writes over the record from two runs ago, so that two runs meanwhile give
// the file back its name with another run's record in it.
bool RecordInPlaceIs(const platform::FileIdentity &file, size_t count) {
  platform::RecordFileRead now;
  return platform::ReadRecordFile(kRecordName, recordInPlace, sizeof recordInPlace, now) == 0 &&
         platform::SameFile(now.identity, file) && now.count == count &&
         std::memcmp(recordInPlace, recordBytes, count) == 0;
}

// The record of the plan in recordBytes, written straight from the plan rather than through a
// RunRecord, whose half a megabyte a run would have to touch; 0 when the plan cannot be
// described (its directory's path is too long for a record, or an identity cannot be read), with
// code saying why.
size_t Describe(const RenamePlan &plan, uint32_t &code) {
  char path[kStrBound + 1];
  platform::FileIdentity identity;
  code = platform::GetCurrentDirectoryPath(path, sizeof path);
  if (code == 0)
    code = platform::GetCurrentDirectoryIdentity(identity);
  if (code != 0)
    return 0;
  RecordWriter w =
      StartRecord(recordBytes, sizeof recordBytes, FromCString(path), identity, plan.planCount);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    char name[kStrBound + 1];
    ToCString(entry.oldName, name);
    code = platform::GetEntryIdentity(name, identity);
    if (code != 0)
      return 0;
    AddRecordEntry(w, identity, entry);
  }
  size_t count = EndRecord(w);
  // The room holds the longest record; a record cut short must still never be written.
  if (count == 0)
    code = platform::kErrorShortWrite;
  return count;
}

// Written beside, then renamed into place, so that an undo never reads half a record. The last
// record keeps its name until this one replaces it, and is kept aside by a second name rather
// than moved: a run killed at any moment leaves either record readable, never the last one
// aside with none in its place, which the undo would read as no run at all.
//
// Where the record from two runs ago is there, it is written over and swapped with the last one
// instead: a run then neither makes a file nor frees one, which on tmpfs cost more than the
// record's own writes. Killed meanwhile, it leaves the last record in place.
uint32_t PutRecordInPlace(size_t count) {
  written.count = count;
  uint32_t code = platform::WriteOverAndSwapRecordFiles(kPreviousRecordName, kRecordName,
                                                         recordBytes, count);
  if (code == 0) {
    written.previousKept = true;
    code = platform::GetRecordFileIdentity(kRecordName, written.record);
    written.recorded = code == 0;
    return code;
  }
  platform::RemoveRecordFile(kNewRecordName);
  code = platform::WriteRecordFile(kNewRecordName, recordBytes, count);
  if (code != 0)
    return code;
  platform::RemoveRecordFile(kPreviousRecordName);
  written.previousKept = platform::LinkRecordFile(kRecordName, kPreviousRecordName) == 0;
  code = platform::ReplaceRecordFile(kNewRecordName, kRecordName);
  if (code == 0)
    code = platform::GetRecordFileIdentity(kRecordName, written.record);
  else
    platform::RemoveRecordFile(kNewRecordName);
  written.recorded = code == 0;
  return code;
}

} // namespace

// Only the record's files are moved under the folder's lock; the identities are read before it,
// so that two runs at once wait for each other the shortest time.
void RecordRun(const RenamePlan &plan) {
  written = {};
  // A run that found nothing to rename renames nothing, and its record would hide the last one.
  if (plan.planCount == 0)
    return;
  uint32_t code = platform::OpenRecordFolder(true);
  if (code != 0) {
    if (platform::RecordFolderNamed())
      ReportRunNotRecorded(code);
    else
      ReportRunNotRecordedForTheEnvironment();
    return;
  }
  size_t count = Describe(plan, code);
  // Held even when the run cannot be described, so that the removal below never falls between
  // the steps of another run's rotation.
  uint32_t lockCode = platform::LockRecordFolder();
  bool locked = lockCode == 0;
  if (code == 0)
    code = lockCode;
  if (code == 0)
    code = PutRecordInPlace(count);
  // An undo must not take the last run, maybe in another directory, for this one.
  if (code != 0) {
    uint32_t removed = platform::RemoveRecordFile(kRecordName);
    if (removed != 0 && !platform::NoSuchEntry(removed))
      ReportRunNotRecorded(code);
  }
  if (locked)
    platform::UnlockRecordFolder();
}

// Another run may have recorded itself since: its record stays, and so does what it keeps aside.
void PutBackPreviousRecord() {
  if (!written.recorded || platform::LockRecordFolder() != 0)
    return;
  if (RecordInPlaceIs(written.record, written.count) &&
      (!written.previousKept ||
       platform::ReplaceRecordFile(kPreviousRecordName, kRecordName) != 0))
    platform::RemoveRecordFile(kRecordName);
  written = {};
  platform::UnlockRecordFolder();
}

RecordRead ReadLastRun(RunRecord &record, uint32_t &code) {
  code = platform::OpenRecordFolder(false);
  platform::RecordFileRead read = {};
  if (code == 0)
    code = platform::ReadRecordFile(kRecordName, recordBytes, sizeof recordBytes, read);
  readFrom = read.identity;
  size_t count = read.count;
  if (code != 0)
    return platform::NoSuchEntry(code) ? RecordRead::kNone : RecordRead::kUnreadable;
  if (read.trust != platform::RecordTrust::kTrusted) {
    code = static_cast<uint32_t>(read.trust);
    return RecordRead::kUntrusted;
  }
  uint64_t version = RecordVersionOf(recordBytes, count);
  if (version != 0 && version != kRecordVersion)
    return version < kRecordVersion ? RecordRead::kOlderVersion : RecordRead::kNewerVersion;
  // A file that fills the room is longer than any record.
  readCount = count;
  if (count >= sizeof recordBytes || !ParseRecord(recordBytes, count, record))
    return RecordRead::kMalformed;
  return RecordRead::kRead;
}

// Only the record that was read goes: a run that recorded itself meanwhile keeps its own.
void RemoveLastRun() {
  bool locked = platform::LockRecordFolder() == 0;
  if (RecordInPlaceIs(readFrom, readCount)) {
    platform::RemoveRecordFile(kRecordName);
    platform::RemoveRecordFile(kPreviousRecordName);
  }
  if (locked)
    platform::UnlockRecordFolder();
}
