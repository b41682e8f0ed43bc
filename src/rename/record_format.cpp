#include "rename/record_format.h"

#include "platform/platform.h"
#include "rename/paths.h"
#include "text/name_hash.h"

#include <cstring>

namespace {

const char kHeader[] = "cropname last run 2\n";
static_assert(kRecordVersion == 2, "the header names the version");
// What every version's record begins with, before its number.
const char kAnyVersion[] = "cropname last run ";

// The head's longest form: the header, the directory's line at 255 bytes, the count's line.
constexpr size_t kHeadBytes = (sizeof kHeader - 1) + 10 + kIdentityBytes + 4 + kStrBound + 1 + 13;
static_assert(kHeadBytes <= 64 + kRecordLineBytes, "the room for a record holds its head");

template <size_t N> char *PlaceText(char *at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// A length or the count: at most four digits.
char *PlaceNumber(char *at, uint32_t value) {
  size_t count = value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
  for (size_t i = count; i > 0; --i) {
    at[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + count;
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
  at = PlaceNumber(at, text.length);
  *at++ = ':';
  std::memcpy(at, text.bytes, text.length);
  return at + text.length;
}

char *PlaceIdentityAfterVolume(char *at, const platform::FileIdentity &identity) {
  at = PlaceHex(at, identity.fileHigh);
  at = PlaceHex(at, identity.file);
  at = PlaceHex(at, identity.born);
  at = PlaceHex(at, identity.size);
  return PlaceHex(at, identity.written);
}

// Where a line of at most bytes goes, or nullptr, the record then being full.
char *RoomFor(RecordWriter &w, size_t bytes) {
  if (w.full || bytes > w.size - w.used) {
    w.full = true;
    return nullptr;
  }
  return w.out + w.used;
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

// Whether two of the count values are the same.
template <typename Value, typename ValueAt> bool TwoAlike(int32_t count, ValueAt valueAt) {
  std::memset(entrySlots, 0, sizeof entrySlots);
  for (int32_t i = 0; i < count; ++i) {
    const Value &value = valueAt(i);
    uint32_t at = HashOf(value) & (kEntrySlots - 1);
    for (; entrySlots[at] != 0; at = (at + 1) & (kEntrySlots - 1)) {
      if (Same(valueAt(entrySlots[at] - 1), value))
        return true;
    }
    entrySlots[at] = static_cast<int16_t>(i + 1);
  }
  return false;
}

// A run renames each file once, from a name no other entry had to a name no other entry took:
// a record that says otherwise would have its undo stop halfway.
bool NamesAFileTwice(const RunRecord &record) {
  const RenamePlan &renames = record.renames;
  return TwoAlike<platform::FileIdentity>(renames.planCount,
                                          [&](int32_t i) -> const platform::FileIdentity & {
                                            return record.files[i];
                                          }) ||
         TwoAlike<Str255>(renames.planCount,
                          [&](int32_t i) -> const Str255 & { return renames.slots[i].oldName; }) ||
         TwoAlike<Str255>(renames.planCount,
                          [&](int32_t i) -> const Str255 & { return renames.slots[i].newName; });
}

} // namespace

RecordWriter StartRecord(char *out, size_t size, const Str255 &directory,
                         const platform::FileIdentity &directoryIdentity, int16_t count) {
  RecordWriter w = {out, size, 0, false, 0, {}};
  char *at = RoomFor(w, kHeadBytes);
  if (at == nullptr)
    return w;
  at = PlaceText(at, kHeader);
  at = PlaceText(at, "directory ");
  at = PlaceHex(at, directoryIdentity.volume);
  at = PlaceIdentityAfterVolume(at, directoryIdentity);
  at = PlaceBytes(at, directory);
  at = PlaceText(at, "\nentries ");
  at = PlaceNumber(at, static_cast<uint32_t>(count));
  *at++ = '\n';
  w.used = static_cast<size_t>(at - w.out);
  return w;
}

// Placed in one piece once the longest line fits: a run writes one for each entry.
void AddRecordEntry(RecordWriter &w, const platform::FileIdentity &file, const PlanEntry &entry) {
  char *at = RoomFor(w, kRecordLineBytes);
  if (at == nullptr)
    return;
  at = PlaceText(at, "entry ");
  if (w.volumeDigits[0] == '\0' || file.volume != w.volume) {
    PlaceHex(w.volumeDigits, file.volume);
    w.volume = file.volume;
  }
  std::memcpy(at, w.volumeDigits, sizeof w.volumeDigits);
  at = PlaceIdentityAfterVolume(at + sizeof w.volumeDigits, file);
  at = PlaceBytes(at, entry.oldName);
  *at++ = ' ';
  at = PlaceBytes(at, entry.newName);
  *at++ = '\n';
  w.used = static_cast<size_t>(at - w.out);
}

size_t EndRecord(RecordWriter &w) {
  char *at = RoomFor(w, 4);
  if (at == nullptr)
    return 0;
  w.used = static_cast<size_t>(PlaceText(at, "end\n") - w.out);
  return w.used;
}

size_t FormatRecord(const RunRecord &record, char *out, size_t size) {
  const RenamePlan &renames = record.renames;
  RecordWriter w =
      StartRecord(out, size, record.directory, record.directoryIdentity, renames.planCount);
  for (int32_t i = 0; i < renames.planCount; ++i)
    AddRecordEntry(w, record.files[i], renames.slots[i]);
  return EndRecord(w);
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
  RenamePlan &renames = record.renames;
  renames.planCount = static_cast<int16_t>(entries);
  for (int32_t i = 0; i < renames.planCount && !r.failed; ++i) {
    PlanEntry &entry = renames.slots[i];
    Expect(r, "entry ");
    TakeIdentity(r, record.files[i]);
    TakeName(r, entry.oldName);
    Expect(r, " ");
    TakeName(r, entry.newName);
    entry.oldNameCut = false;
    Expect(r, "\n");
  }
  Expect(r, "end\n");
  return !r.failed && r.at == r.count && !NamesAFileTwice(record);
}

uint64_t RecordVersionOf(const char *bytes, size_t count) {
  size_t prefix = sizeof kAnyVersion - 1;
  if (count <= prefix || std::memcmp(bytes, kAnyVersion, prefix) != 0)
    return 0;
  Reader r = {bytes, count, prefix, false};
  uint64_t version = TakeNumber(r);
  Expect(r, "\n");
  return r.failed ? 0 : version;
}
