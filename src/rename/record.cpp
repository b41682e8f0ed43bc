#include "rename/record.h"

#include "platform/platform.h"
#include "rename/messages.h"
#include "rename/paths.h"
#include "text/name_hash.h"

#include <cstring>

namespace {

const char kHeader[] = "cropname last run 2\n";
static_assert(kRecordVersion == 2, "the header names the version");
// What every version's record begins with, before its number.
const char kAnyVersion[] = "cropname last run ";
const char kRecordName[] = "last-run";
// Written beside the record and renamed into its place, so that the record is always whole.
const char kNewRecordName[] = "last-run.new";
// The record that a run moves aside.
const char kPreviousRecordName[] = "last-run.previous";

// ---------------------------------------------------------------------------------------------
// The format.
// ---------------------------------------------------------------------------------------------

struct Writer {
  char *out;
  size_t size;
  size_t used;
  bool full;
  // Every entry of a run is on the directory's volume: its digits are made once.
  uint64_t volume;
  char volumeDigits[17];
};

void Put(Writer &w, const char *bytes, size_t count) {
  if (w.full || count > w.size - w.used) {
    w.full = true;
    return;
  }
  std::memcpy(w.out + w.used, bytes, count);
  w.used += count;
}

template <size_t N> void PutText(Writer &w, const char (&text)[N]) { Put(w, text, N - 1); }

// A length or the count: at most four digits.
void PutNumber(Writer &w, uint32_t value) {
  char digits[4];
  size_t count = value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
  for (size_t i = count; i > 0; --i) {
    digits[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  Put(w, digits, count);
}

void PutBytes(Writer &w, const Str255 &text) {
  PutNumber(w, text.length);
  PutText(w, ":");
  Put(w, text.bytes, text.length);
}

// Eight digits of a 32-bit value, each nibble spread into a byte of its own and then turned into
// its digit, all eight at once: a run writes 32 for each entry.
char *PlaceHexHalf(char *at, uint32_t half) {
  uint64_t n = half;
  n = (n | n << 16) & 0x0000FFFF0000FFFFu;
  n = (n | n << 8) & 0x00FF00FF00FF00FFu;
  n = (n | n << 4) & 0x0F0F0F0F0F0F0F0Fu;
  // A nibble from 10 up carries into its byte's fifth bit at +6, and is then moved on to 'a'.
  uint64_t letters = ((n + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  uint64_t digits = n + 0x3030303030303030u + letters * ('a' - '0' - 10);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
  digits = __builtin_bswap64(digits); // the most significant digit goes first
#endif
  std::memcpy(at, &digits, 8);
  return at + 8;
}

char *PlaceHex(char *at, uint64_t value) {
  at = PlaceHexHalf(PlaceHexHalf(at, static_cast<uint32_t>(value >> 32)),
                    static_cast<uint32_t>(value));
  *at = ' ';
  return at + 1;
}

char *PlaceBytes(char *at, const Str255 &text) {
  uint32_t length = text.length;
  if (length >= 100)
    *at++ = static_cast<char>('0' + length / 100);
  if (length >= 10)
    *at++ = static_cast<char>('0' + length / 10 % 10);
  *at++ = static_cast<char>('0' + length % 10);
  *at++ = ':';
  std::memcpy(at, text.bytes, length);
  return at + length;
}

char *PlaceIdentityAfterVolume(char *at, const platform::FileIdentity &identity) {
  at = PlaceHex(at, identity.fileHigh);
  at = PlaceHex(at, identity.file);
  at = PlaceHex(at, identity.born);
  at = PlaceHex(at, identity.size);
  return PlaceHex(at, identity.written);
}

void PutIdentity(Writer &w, const platform::FileIdentity &identity) {
  if (w.full || kIdentityBytes > w.size - w.used) {
    w.full = true;
    return;
  }
  char *at = PlaceHex(w.out + w.used, identity.volume);
  w.used = static_cast<size_t>(PlaceIdentityAfterVolume(at, identity) - w.out);
}

struct Reader {
  const char *bytes;
  size_t count;
  size_t at;
  bool failed;
};

void Expect(Reader &r, const char *text) {
  size_t length = std::strlen(text);
  if (r.failed || length > r.count - r.at || std::memcmp(r.bytes + r.at, text, length) != 0) {
    r.failed = true;
    return;
  }
  r.at += length;
}

uint64_t TakeNumber(Reader &r) {
  uint64_t value = 0;
  size_t start = r.at;
  while (!r.failed && r.at < r.count && r.bytes[r.at] >= '0' && r.bytes[r.at] <= '9') {
    uint64_t digit = static_cast<uint64_t>(r.bytes[r.at] - '0');
    if (value > 99999)
      r.failed = true;
    value = value * 10 + digit;
    ++r.at;
  }
  size_t digits = r.at - start;
  if (digits == 0 || (digits > 1 && r.bytes[start] == '0'))
    r.failed = true;
  return r.failed ? 0 : value;
}

// 1 to 255 bytes, none of them NUL.
void TakeBytes(Reader &r, Str255 &text) {
  uint64_t length = TakeNumber(r);
  Expect(r, ":");
  if (r.failed || length == 0 || length > kStrBound || length > r.count - r.at) {
    r.failed = true;
    return;
  }
  if (std::memchr(r.bytes + r.at, '\0', length) != nullptr) {
    r.failed = true;
    return;
  }
  text.length = static_cast<uint8_t>(length);
  std::memcpy(text.bytes, r.bytes + r.at, length);
  r.at += length;
}

// Exactly 16 lower-case hexadecimal digits and a blank.
uint64_t TakeHex(Reader &r) {
  uint64_t value = 0;
  if (r.failed || r.count - r.at < 17 || r.bytes[r.at + 16] != ' ') {
    r.failed = true;
    return 0;
  }
  for (size_t i = 0; i < 16; ++i) {
    char c = r.bytes[r.at + i];
    uint64_t digit = c >= '0' && c <= '9' ? static_cast<uint64_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                                            : 16;
    if (digit == 16)
      r.failed = true;
    value = value << 4 | (digit & 0xF);
  }
  r.at += 17;
  return r.failed ? 0 : value;
}

void TakeIdentity(Reader &r, platform::FileIdentity &identity) {
  identity.volume = TakeHex(r);
  identity.fileHigh = TakeHex(r);
  identity.file = TakeHex(r);
  identity.born = TakeHex(r);
  identity.size = TakeHex(r);
  identity.written = TakeHex(r);
}

// A name that stays in the recorded directory: no separator, not the directory or its parent;
// a name the system could not have given a file, or one the program makes for a moment and never
// leaves, is no name a run renamed.
void TakeName(Reader &r, Str255 &name) {
  TakeBytes(r, name);
  if (r.failed)
    return;
  char text[kStrBound + 1];
  ToCString(name, text);
  if (!platform::IsBareName(name.bytes, name.length) || NamesDirectoryItself(name) ||
      platform::HoldsForbiddenCharacter(name.bytes, name.length) || platform::IsOwnPrivateName(text))
    r.failed = true;
}


// An open-addressed table over a record's entries, twice the largest record in size so that it
// never fills, each slot an entry + 1 (0 for a free slot): every pair of 1,024 entries compared
// took an undo twice the time of the run it undid.
constexpr int32_t kEntrySlots = 2 * kPlanCapacity;
static_assert((kEntrySlots & (kEntrySlots - 1)) == 0, "the table's size is a power of two");
int16_t entrySlots[kEntrySlots];

uint32_t HashOf(const Str255 &name) {
  return HashFoldingAsciiLetters(name.bytes, name.length);
}

uint32_t HashOf(const platform::FileIdentity &file) {
  const uint64_t parts[] = {file.volume, file.fileHigh, file.file,
                            file.born,   file.size,     file.written};
  uint64_t mixed = 0;
  for (uint64_t part : parts)
    mixed = (mixed ^ part) * 0x9E3779B97F4A7C15u;
  return static_cast<uint32_t>(mixed >> 32);
}

bool Same(const Str255 &a, const Str255 &b) { return Equals(a, b); }
bool Same(const platform::FileIdentity &a, const platform::FileIdentity &b) {
  return platform::SameFile(a, b);
}

// Whether two entries hold the same field.
template <typename Field> bool TwoEntriesHold(const RunRecord &record, Field RecordEntry::*field) {
  std::memset(entrySlots, 0, sizeof entrySlots);
  for (int32_t i = 0; i < record.count; ++i) {
    const Field &value = record.entries[i].*field;
    uint32_t at = HashOf(value) & (kEntrySlots - 1);
    for (; entrySlots[at] != 0; at = (at + 1) & (kEntrySlots - 1)) {
      if (Same(record.entries[entrySlots[at] - 1].*field, value))
        return true;
    }
    entrySlots[at] = static_cast<int16_t>(i + 1);
  }
  return false;
}

// A run renames each file once, from a name no other entry had to a name no other entry took:
// a record that says otherwise would have its undo stop halfway.
bool NamesAFileTwice(const RunRecord &record) {
  return TwoEntriesHold(record, &RecordEntry::file) ||
         TwoEntriesHold(record, &RecordEntry::oldName) ||
         TwoEntriesHold(record, &RecordEntry::newName);
}

} // namespace

namespace {

void PutHead(Writer &w, const Str255 &directory, const platform::FileIdentity &identity,
             int16_t count) {
  Put(w, kHeader, sizeof kHeader - 1);
  PutText(w, "directory ");
  PutIdentity(w, identity);
  PutBytes(w, directory);
  PutText(w, "\nentries ");
  PutNumber(w, static_cast<uint32_t>(count));
  PutText(w, "\n");
}

// A line per entry, the most a run writes: placed in one piece once its longest form fits.
void PutEntry(Writer &w, const platform::FileIdentity &file, const Str255 &oldName,
              const Str255 &newName) {
  if (w.full || kRecordLineBytes > w.size - w.used) {
    w.full = true;
    return;
  }
  char *at = w.out + w.used;
  static const char kEntry[] = {'e', 'n', 't', 'r', 'y', ' '};
  std::memcpy(at, kEntry, sizeof kEntry);
  at += sizeof kEntry;
  if (w.volumeDigits[0] == '\0' || file.volume != w.volume) {
    PlaceHex(w.volumeDigits, file.volume);
    w.volume = file.volume;
  }
  std::memcpy(at, w.volumeDigits, sizeof w.volumeDigits);
  at = PlaceIdentityAfterVolume(at + sizeof w.volumeDigits, file);
  at = PlaceBytes(at, oldName);
  *at++ = ' ';
  at = PlaceBytes(at, newName);
  *at++ = '\n';
  w.used = static_cast<size_t>(at - w.out);
}

} // namespace

size_t FormatRecord(const RunRecord &record, char *out, size_t size) {
  Writer w = {out, size, 0, false, 0, {}};
  PutHead(w, record.directory, record.directoryIdentity, record.count);
  for (int32_t i = 0; i < record.count; ++i) {
    const RecordEntry &entry = record.entries[i];
    PutEntry(w, entry.file, entry.oldName, entry.newName);
  }
  PutText(w, "end\n");
  return w.full ? 0 : w.used;
}

bool ParseRecord(const char *bytes, size_t count, RunRecord &record) {
  Reader r = {bytes, count, 0, false};
  Expect(r, kHeader);
  Expect(r, "directory ");
  TakeIdentity(r, record.directoryIdentity);
  TakeBytes(r, record.directory);
  Expect(r, "\nentries ");
  uint64_t entries = TakeNumber(r);
  Expect(r, "\n");
  if (r.failed || entries == 0 || entries > static_cast<uint64_t>(kPlanCapacity))
    return false;
  record.count = static_cast<int16_t>(entries);
  for (int32_t i = 0; i < record.count && !r.failed; ++i) {
    RecordEntry &entry = record.entries[i];
    Expect(r, "entry ");
    TakeIdentity(r, entry.file);
    TakeName(r, entry.oldName);
    Expect(r, " ");
    TakeName(r, entry.newName);
    Expect(r, "\n");
  }
  Expect(r, "end\n");
  return !r.failed && r.at == r.count && !NamesAFileTwice(record);
}

// ---------------------------------------------------------------------------------------------
// The record in its folder.
// ---------------------------------------------------------------------------------------------

namespace {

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
  Writer w = {recordBytes, sizeof recordBytes, 0, false, 0, {}};
  PutHead(w, FromCString(path), identity, plan.planCount);
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    char name[kStrBound + 1];
    ToCString(entry.oldName, name);
    code = platform::GetEntryIdentity(name, identity);
    if (code != 0)
      return 0;
    PutEntry(w, identity, entry.oldName, entry.newName);
  }
  PutText(w, "end\n");
  // The room holds the longest record; a record cut short must still never be written.
  if (w.full)
    code = platform::kErrorShortWrite;
  return w.full ? 0 : w.used;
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
  bool locked = false;
  if (code == 0) {
    code = platform::LockRecordFolder();
    locked = code == 0;
  }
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

namespace {

// The version of a record that begins as every version's does, 0 for any other bytes.
uint64_t VersionOf(const char *bytes, size_t count) {
  size_t prefix = sizeof kAnyVersion - 1;
  if (count <= prefix || std::memcmp(bytes, kAnyVersion, prefix) != 0)
    return 0;
  Reader r = {bytes, count, prefix, false};
  uint64_t version = TakeNumber(r);
  Expect(r, "\n");
  return r.failed ? 0 : version;
}

} // namespace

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
  uint64_t version = VersionOf(recordBytes, count);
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
