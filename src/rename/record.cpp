#include "rename/record.h"

#include "platform/platform.h"
#include "rename/paths.h"

#include <cstring>

namespace {

const char kHeader[] = "cropname last run 1\n";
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

// 16 hexadecimal digits and a blank: a run writes two for each entry, and decimal digits would
// cost a division each.
void PutHex(Writer &w, uint64_t value) {
  if (w.full || 17 > w.size - w.used) {
    w.full = true;
    return;
  }
  w.used = static_cast<size_t>(PlaceHex(w.out + w.used, value) - w.out);
}

void PutIdentity(Writer &w, const platform::FileIdentity &identity) {
  PutHex(w, identity.volume);
  PutHex(w, identity.file);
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
  identity.file = TakeHex(r);
}

// A name that stays in the recorded directory: no separator, not the directory or its parent.
void TakeName(Reader &r, Str255 &name) {
  TakeBytes(r, name);
  if (!r.failed && (!platform::IsBareName(name.bytes, name.length) || NamesDirectoryItself(name)))
    r.failed = true;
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
  at = PlaceHex(at + sizeof w.volumeDigits, file.file);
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
  return !r.failed && r.at == r.count;
}

// ---------------------------------------------------------------------------------------------
// The record in its folder.
// ---------------------------------------------------------------------------------------------

namespace {

// Braced, as the plan is: zero from the load, and only the pages a record uses are touched.
char recordBytes[kMaxRecordBytes] = {};

// Whether RecordRun moved a record aside, to be put back.
bool previousKept = false;

// The record of the plan in recordBytes, written straight from the plan rather than through a
// RunRecord, whose half a megabyte a run would have to touch; 0 when the plan cannot be
// described: its directory's path is too long for a record, or an identity cannot be read.
size_t Describe(const RenamePlan &plan) {
  char path[kStrBound + 1];
  platform::FileIdentity identity;
  if (platform::GetCurrentDirectoryPath(path, sizeof path) != 0 ||
      platform::GetCurrentDirectoryIdentity(identity) != 0)
    return 0;
  Writer w = {recordBytes, sizeof recordBytes, 0, false, 0, {}};
  PutHead(w, FromCString(path), identity, plan.planCount);
  platform::ExpectEntryIdentities(identity, static_cast<size_t>(plan.planCount));
  for (int32_t i = 0; i < plan.planCount; ++i) {
    const PlanEntry &entry = plan.slots[i];
    char name[kStrBound + 1];
    ToCString(entry.oldName, name);
    if (platform::GetEntryIdentity(name, identity) != 0)
      return 0;
    PutEntry(w, identity, entry.oldName, entry.newName);
  }
  PutText(w, "end\n");
  return w.full ? 0 : w.used;
}

} // namespace

// The last record is moved aside rather than replaced: it is what a first rename that fails puts
// back, and a file system may write out a file that replaces another at once (ext4 does, which
// costs a run some 0.5 ms). It stays there until the next run or undo.
void RecordRun(const RenamePlan &plan) {
  previousKept = false;
  // A run that found nothing to rename renames nothing, and its record would hide the last one.
  if (plan.planCount == 0 || platform::OpenRecordFolder(true) != 0)
    return;
  platform::RemoveRecordFile(kPreviousRecordName);
  uint32_t code = platform::ReplaceRecordFile(kRecordName, kPreviousRecordName);
  previousKept = code == 0;
  if (code != 0 && !platform::NoSuchEntry(code))
    return; // the folder cannot be changed: nothing can be recorded
  size_t count = Describe(plan);
  // Written beside, then renamed into place: an undo never reads half a record.
  platform::RemoveRecordFile(kNewRecordName);
  if (count == 0 || platform::WriteRecordFile(kNewRecordName, recordBytes, count) != 0)
    return;
  if (platform::ReplaceRecordFile(kNewRecordName, kRecordName) != 0)
    platform::RemoveRecordFile(kNewRecordName);
}

void PutBackPreviousRecord() {
  if (!previousKept || platform::ReplaceRecordFile(kPreviousRecordName, kRecordName) != 0)
    platform::RemoveRecordFile(kRecordName);
  previousKept = false;
}

RecordRead ReadLastRun(RunRecord &record, uint32_t &code) {
  code = platform::OpenRecordFolder(false);
  size_t count = 0;
  if (code == 0)
    code = platform::ReadRecordFile(kRecordName, recordBytes, sizeof recordBytes, count);
  if (code != 0)
    return platform::NoSuchEntry(code) ? RecordRead::kNone : RecordRead::kUnreadable;
  // A file that fills the room is longer than any record.
  if (count >= sizeof recordBytes || !ParseRecord(recordBytes, count, record))
    return RecordRead::kMalformed;
  return RecordRead::kRead;
}

void RemoveLastRun() {
  platform::RemoveRecordFile(kRecordName);
  platform::RemoveRecordFile(kPreviousRecordName);
}
