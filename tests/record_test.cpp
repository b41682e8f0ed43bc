// The record of the last run as bytes: whatever a name holds comes back exactly, and nothing but a
// whole record within the plan's bounds is read.
#include "rename/record_format.h"
#include "str255_shorthands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Format(const RunRecord &record) {
  std::string bytes(kMaxRecordBytes, '\0');
  size_t count = FormatRecord(record, bytes.data(), bytes.size());
  bytes.resize(count);
  return bytes;
}

bool Parses(const std::string &bytes, RunRecord &record) {
  return ParseRecord(bytes.data(), bytes.size(), record);
}

// Records are large: kept off the stack.
std::unique_ptr<RunRecord> NewRecord() { return std::make_unique<RunRecord>(); }

void Fill(RunRecord &record, const std::vector<std::pair<std::string, std::string>> &names) {
  record.directory = S("/home/u/photos/");
  record.directoryIdentity = {64768, 7, 18446744073709551615u, 0, 0, 0};
  record.renames.planCount = static_cast<int16_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    record.renames.slots[i] = PlanEntry{S(names[i].first), S(names[i].second), false};
    record.files[i] = {1, 0, i, 1700000000123456789u + i, 10 + i, 20 + i};
  }
}

TEST(Record, EveryNameComesBackExactly) {
  std::string everyByte; // all but NUL and the separator, a line end and "9:" among them
  for (int c = 1; c < 256; ++c) {
    if (c != '/')
      everyByte += static_cast<char>(c);
  }
  std::vector<std::pair<std::string, std::string>> names = {
      {"IMG_0412.jpg", "0412.jpg"},
      {everyByte.substr(0, 128), everyByte.substr(128)},
      {"a\nentry 1 2 1:x 1:y\nend\n", " "},
      {std::string(255, 'x'), "9:"},
      {"...", "\r\n"},
  };
  auto record = NewRecord();
  Fill(*record, names);
  std::string bytes = Format(*record);
  ASSERT_FALSE(bytes.empty());
  auto read = NewRecord();
  ASSERT_TRUE(Parses(bytes, *read));
  EXPECT_EQ(Text(read->directory), "/home/u/photos/");
  EXPECT_TRUE(platform::SameFile(read->directoryIdentity, record->directoryIdentity));
  ASSERT_EQ(read->renames.planCount, static_cast<int16_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Text(read->renames.slots[i].oldName), names[i].first) << i;
    EXPECT_EQ(Text(read->renames.slots[i].newName), names[i].second) << i;
    EXPECT_TRUE(platform::SameFile(read->files[i], record->files[i])) << i;
  }
}

TEST(Record, AWholePlanOfTheLongestNamesFits) {
  auto record = NewRecord();
  Fill(*record, {});
  record->directory = S(std::string(255, 'd'));
  record->renames.planCount = kPlanCapacity;
  const uint64_t most = 18446744073709551615u;
  for (int32_t i = 0; i < kPlanCapacity; ++i) {
    // Names unlike in their last four bytes, each file its own: a record never names one twice.
    std::string tail = std::to_string(10000 + i).substr(1);
    record->renames.slots[i] =
        PlanEntry{S(std::string(251, 'o') + tail), S(std::string(251, 'n') + tail), false};
    record->files[i] = {most, most, static_cast<uint64_t>(i), most, most, most};
  }
  std::string bytes = Format(*record);
  ASSERT_FALSE(bytes.empty());
  EXPECT_LT(bytes.size(), kMaxRecordBytes);
  auto read = NewRecord();
  EXPECT_TRUE(Parses(bytes, *read));
  EXPECT_EQ(read->renames.planCount, kPlanCapacity);
  char small[64];
  EXPECT_EQ(FormatRecord(*record, small, sizeof small), 0u) << "cut, not written in part";
}

// Each form a damaged or hostile file may take, made from a good record of one entry.
TEST(Record, AnythingButAWholeRecordIsRefused) {
  auto record = NewRecord();
  Fill(*record, {{"xa", "a"}});
  const std::string good = Format(*record);
  auto read = NewRecord();
  ASSERT_TRUE(Parses(good, *read));
  auto replaced = [&good](const std::string &from, const std::string &to) {
    size_t at = good.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    std::string bytes = good;
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
  };
  const std::string longName(256, 'x');
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"another version", replaced("run 2\n", "run 3\n")},
      {"cut short", good.substr(0, good.size() - 4)},
      {"cut in a name", good.substr(0, good.find("2:xa") + 3)},
      {"bytes after the end", good + "x"},
      {"a name with a separator", replaced("2:xa", "4:../a")},
      {"the parent", replaced("2:xa", "2:..")},
      {"the directory itself", replaced("1:a\n", "1:.\n")},
      {"a name with NUL", replaced("2:xa", std::string("2:x\0", 4))},
      {"an empty name", replaced("1:a\n", "0:\n")},
      {"a name of 256 bytes", replaced("2:xa", "256:" + longName)},
      {"a length past the name", replaced("1:a\n", "3:a\n")},
      {"a length short of the name", replaced("2:xa", "1:xa")},
      {"no entries", good.substr(0, good.find("entries 1\n")) + "entries 0\nend\n"},
      {"more entries than a plan", replaced("entries 1\n", "entries 1025\n")},
      {"fewer entries than counted", replaced("entries 1\n", "entries 2\n")},
      {"a leading zero", replaced("entries 1\n", "entries 01\n")},
      {"a length past 64 bits", replaced("2:xa", "99999999999999999999:xa")},
      {"a sign", replaced("entry 0000000000000001", "entry +000000000000001")},
      {"upper-case digits", replaced("entry 0000000000000001", "entry 000000000000000A")},
      {"an identity short of a digit", replaced("entry 0000000000000001 ", "entry 000000000000001 ")},
      {"a directory with NUL", replaced("photos", std::string("pho\0os", 6))},
      {"an empty directory", replaced("15:/home/u/photos/", "0:")},
      {"an identity of the first version", replaced(" 0000000000000007", "")},
      {"a private name of the fallback", replaced("2:xa", "26:.cropname-0123456789abcdef")},
  };
  for (const Case &c : cases)
    EXPECT_FALSE(Parses(c.bytes, *read)) << c.what;
}

// A forged record whose undo would stop halfway, or move a file twice.
TEST(Record, OneFileOrNameInTwoEntriesIsRefused) {
  auto record = NewRecord();
  Fill(*record, {{"xa", "a"}, {"xb", "b"}});
  auto read = NewRecord();
  ASSERT_TRUE(Parses(Format(*record), *read));
  struct Case {
    const char *what;
    std::function<void(RunRecord &)> forge;
  } cases[] = {
      {"one file twice", [](RunRecord &r) { r.files[1] = r.files[0]; }},
      {"one old name twice", [](RunRecord &r) { r.renames.slots[1].oldName = S("xa"); }},
      {"one new name twice", [](RunRecord &r) { r.renames.slots[1].newName = S("a"); }},
  };
  for (const Case &c : cases) {
    auto forged = NewRecord();
    Fill(*forged, {{"xa", "a"}, {"xb", "b"}});
    c.forge(*forged);
    EXPECT_FALSE(Parses(Format(*forged), *read)) << c.what;
  }
}

} // namespace
