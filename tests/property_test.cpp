// Generated directories and options, run through the real executable: whatever the names and
// cuts, no file is lost or replaced, renames follow the listing and stop at the first failure,
// and the exit status and standard error say what happened.
//
// Every case prints its seed; CROPNAME_PROPERTY_SEED=N replays case N alone.
#include "cmdline/options.h"
#include "cmdline/words.h"
#include "expected_output.h"
#include "reference_glob.h"
#include "reference_rewrite.h"
#include "harness.h"
#include "text/str255.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum class Kind { kFile, kDirectory, kSymlink };

struct Entry {
  std::string name;
  Kind kind;
  std::string identity; // file content, the content of a directory's "id" file, or a link target
};

// What the entry at path is, or empty when there is none.
std::string IdentityAt(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return "";
  if (S_ISLNK(info.st_mode)) {
    char target[512];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISDIR(info.st_mode))
    return "dir:" + ReadFileBytes(path + "/id");
  return "file:" + ReadFileBytes(path);
}

std::string Identity(const Entry &e) {
  switch (e.kind) {
  case Kind::kFile:
    return "file:" + e.identity;
  case Kind::kDirectory:
    return "dir:" + e.identity;
  case Kind::kSymlink:
    return "link:" + e.identity;
  }
  return "";
}

const CharRule kNames = reference::Rule(Encoding::kUtf8); // how Linux reads every name

class Generator {
public:
  explicit Generator(unsigned seed) : random_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

  std::string Piece() {
    // Whole UTF-8 characters and fragments of them, which a cut may join or pass over.
    static const char *pieces[] = {"a", "b", "x", "xa", "ab", ".", "..", "_", "\t", " ",
                                   "\x80", "\xff", "\xe9", "-", "txt", "aa", "\"", "$",
                                   "\xC3\xA9", "\xD0\x96", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                                   "e\xCC\x81", "\xC3", "\xA9", "\xE6\x97", "\x97\xA5",
                                   // what joins a cluster: an accent, ZWJ, a regional indicator,
                                   // a skin tone, Hangul jamo, a prepended mark, a vowel sign
                                   "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x87\xAF", "\xF0\x9F\x8F\xBD",
                                   "\xE1\x84\x80", "\xE1\x85\xA1", "\xD8\x80", "\xE0\xA4\xBF",
                                   "\xF0\x9F", "\x98\x80", "["};
    return pieces[Below(sizeof pieces / sizeof *pieces)];
  }

  std::string Name() {
    std::string name;
    size_t pieces = 1 + Below(4);
    for (size_t i = 0; i < pieces; ++i)
      name += Piece();
    return name;
  }

  std::vector<Entry> Entries() {
    std::set<std::string> names;
    std::vector<std::string> order;
    auto add = [&](const std::string &name) {
      if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
          !names.insert(name).second)
        return;
      order.push_back(name);
    };
    size_t count = 2 + Below(10);
    while (order.size() < count) {
      std::string base = order.empty() || Chance(50) ? Name() : order[Below(order.size())];
      switch (Below(5)) {
      case 0: // shares a prefix with another name
        add(base + Name());
        break;
      case 1: // rewrites onto another name, or onto "." and ".."
        add(Piece() + base);
        add(Piece() + (Chance(50) ? "." : ".."));
        break;
      case 2:
        add(std::string(255 - std::min<size_t>(base.size(), 200), 'x') +
            base.substr(0, std::min<size_t>(base.size(), 200)));
        break;
      default:
        add(base);
      }
    }
    std::vector<Entry> entries;
    for (size_t i = 0; i < order.size(); ++i) {
      Kind kind = Chance(15) ? Kind::kDirectory : Chance(8) ? Kind::kSymlink : Kind::kFile;
      entries.push_back({order[i], kind, "entry " + std::to_string(i)});
    }
    return entries;
  }

  std::vector<std::string> Options(const std::vector<Entry> &entries) {
    std::vector<std::string> args;
    if (Chance(60)) {
      static const char *counts[] = {"1", "2", "3", "0", "$2", "%11", "255", "300", "x", "-1"};
      args.push_back((Chance(80) ? "/F:" : "/f:") + std::string(counts[Below(10)]));
    }
    size_t patterns = Below(4);
    for (size_t i = 0; i < patterns; ++i) {
      std::string text;
      if (Chance(70)) {
        const std::string &from = entries[Below(entries.size())].name;
        size_t start = Below(from.size());
        text = from.substr(start, 1 + Below(std::min<size_t>(from.size() - start, 6)));
      } else {
        text = Piece();
      }
      args.push_back((Chance(85) ? "/C:" : "/c:") + text);
    }
    if (Chance(5))
      args.push_back("stray");
    return args;
  }

  std::string MaskPattern(const std::vector<Entry> &entries) {
    static const char *patterns[] = {"*", "x*", "*a*", "?*", "*.*", "a?", "*\t*", "* *", "*.",
                                     "*\xA9*", "??", "\xE6\x97*", ".*", ".?*",
                                     "[a-x]*", "[!a]*", "*[[:alpha:]]", "*[[:punct:][:space:]]*",
                                     "[^.\xC3\xA9]*", "\\.*", "[.]*", "*[\xC3\xA9-\xE6\x97\xA5]*",
                                     "*[[:upper:][:lower:]]", "[*", "*\\\t*", "*[\xA9]*"};
    if (Chance(15))
      return entries[Below(entries.size())].name;
    return patterns[Below(sizeof patterns / sizeof *patterns)];
  }

private:
  std::mt19937 random_;
};

void Create(const TempDir &dir, const Entry &e) {
  std::string path = dir / e.name;
  switch (e.kind) {
  case Kind::kFile:
    WriteFileBytes(path, e.identity);
    break;
  case Kind::kDirectory:
    MakeDirectory(path);
    WriteFileBytes(path + "/id", e.identity);
    break;
  case Kind::kSymlink:
    ASSERT_EQ(symlink(e.identity.c_str(), path.c_str()), 0);
    break;
  }
}

// name -> identity of every entry the directory holds.
std::map<std::string, std::string> Snapshot(const TempDir &dir) {
  std::map<std::string, std::string> held;
  for (const std::string &name : ListDirectory(dir.path()))
    held[name] = IdentityAt(dir / name);
  return held;
}

struct Planned {
  std::string oldName, newName;
};

// The listing lines of a run's standard output: all of it but a closing summary.
// Runs the case's command line with /L added after the mask, which must change nothing; false
// when that line does not read as the same options plus /L (too long, or /L swallowed by a quote),
// so that the preview has nothing to predict.
bool RunPreview(const RunRequest &request, const TempDir &dir, RunResult &preview) {
  RunRequest previewRequest = request;
  previewRequest.args.insert(previewRequest.args.begin() + 1, "/L");
  auto line = [](const std::vector<std::string> &args) {
    std::vector<std::string> argv = {ProgramWord(Target::kLinux)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RawCommandLine(argv);
  };
  std::string realLine = line(request.args);
  std::string previewLine = line(previewRequest.args);
  if (previewLine.size() > 255)
    return false;
  RenameOptions real, previewed;
  Request realRequest = realLine.size() <= 255
                            ? ParseOptions(FromCString(realLine.c_str()), true, real)
                            : Request::kUsage;
  bool usable = realRequest == Request::kRenames;
  if (ParseOptions(FromCString(previewLine.c_str()), true, previewed) != realRequest ||
      (usable && (!previewed.listOnly || previewed.cutCount != real.cutCount ||
                  previewed.patternCount != real.patternCount)))
    return false;
  // A quote in the mask can join "/L" to the word the message names.
  if ((realRequest == Request::kStrayWord || realRequest == Request::kQuoteLeftOpen) &&
      !Equals(WordAt(FromCString(realLine.c_str()), real.strayWord),
              WordAt(FromCString(previewLine.c_str()), previewed.strayWord)))
    return false;
  std::map<std::string, std::string> before = Snapshot(dir);
  preview = RunTool(previewRequest);
  EXPECT_EQ(Snapshot(dir), before) << "the preview changed the directory";
  return true;
}

// Cases whose preview was compared with the real run.
unsigned previewsCompared = 0;

// The preview lists what the real run lists and predicts its standard error and exit status.
void ExpectPredicted(const RunResult &preview, const RunResult &real) {
  ++previewsCompared;
  ExpectPreviewPredicts(preview, real);
}

// One generated case: what the directory holds and the arguments after the program path.
struct Case {
  std::vector<Entry> entries;
  std::vector<std::string> args;
};

Case Generate(Generator &gen, const TempDir &dir) {
  Case c;
  c.entries = gen.Entries();
  c.args = {dir / gen.MaskPattern(c.entries)};
  for (const std::string &option : gen.Options(c.entries))
    c.args.push_back(option);
  return c;
}

// The command line as the tool will read it, worked out before the run.
struct Reading {
  std::string raw;     // the raw command line, program path included
  bool usable = false; // within 255 bytes, and options the tool acts on
  bool strayWord = false; // refused with a word named: one that is no option, or the count
  bool quoteLeftOpen = false; // refused: a quote never closed took an option in
  RenameOptions options;
  std::string pattern; // the mask's name part, when usable
};

// False when the case is not this model's: a mask that could reach outside the directory, or one
// that the word rule moved into a subdirectory.
bool ReadCommandLine(const Case &c, const TempDir &dir, Reading &reading) {
  std::vector<std::string> argv = {ProgramWord(Target::kLinux)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  reading.raw = RawCommandLine(argv);
  Request request = reading.raw.size() <= 255
                        ? ParseOptions(FromCString(reading.raw.c_str()), true, reading.options)
                        : Request::kUsage;
  reading.usable = request == Request::kRenames;
  reading.strayWord = request == Request::kStrayWord || request == Request::kCountRefused;
  reading.quoteLeftOpen = request == Request::kQuoteLeftOpen;
  if (!reading.usable)
    return true;
  if (!MaskConfined(argv, dir.path()))
    return false;
  std::string mask(reading.options.mask.bytes, reading.options.mask.length);
  mask.erase(std::remove(mask.begin(), mask.end(), '"'), mask.end());
  if (mask.rfind('/') != dir.path().size())
    return false;
  reading.pattern = mask.substr(dir.path().size() + 1);
  return true;
}

// The run, and what the directory held before and after it.
struct Observed {
  RunResult result;
  std::map<std::string, std::string> before, after;
};

Observed RunObserved(const Case &c, const Reading &reading, const TempDir &dir) {
  Observed o;
  o.before = Snapshot(dir);
  RunRequest request;
  request.args = c.args;
  request.workDir = dir.path();
  request.checkMask = reading.usable; // a refused line is never searched
  RunResult preview;
  bool previewed = RunPreview(request, dir, preview);
  o.result = RunTool(request);
  o.after = Snapshot(dir);
  if (previewed)
    ExpectPredicted(preview, o.result);
  return o;
}

// Data safety, whatever happened: every original is there exactly once.
void ExpectNothingLost(const Observed &o) {
  std::multiset<std::string> identitiesBefore, identitiesAfter;
  for (const auto &[name, identity] : o.before)
    identitiesBefore.insert(identity);
  for (const auto &[name, identity] : o.after)
    identitiesAfter.insert(identity);
  EXPECT_EQ(identitiesAfter, identitiesBefore);
}

// True when the tool had to refuse the line; it must then have touched nothing.
bool ExpectRefusedWhenUnusable(const Reading &reading, const Observed &o) {
  const RunResult &r = o.result;
  if (reading.raw.size() > 255) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cropname: the command line is " + std::to_string(reading.raw.size()) +
                         " bytes long; at most 255 are read\n");
    EXPECT_EQ(o.after, o.before);
    return true;
  }
  if (!reading.usable) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
    if (reading.strayWord) // its wording is the end-to-end tests' to check
      ExpectMessageAround(r.err, "cropname: \"", "\n");
    else if (reading.quoteLeftOpen)
      ExpectMessageAround(r.err, "cropname: the quote before \"", "\n");
    else
      EXPECT_EQ(r.err, "");
    EXPECT_EQ(o.after, o.before);
    return true;
  }
  return false;
}

// The listing: matching names in byte order, "." and ".." left out, dot names only for a dot.
std::vector<Planned> ExpectedPlan(const Reading &reading, const Observed &o,
                                  std::string &listing) {
  const std::string &pattern = reading.pattern;
  std::vector<Planned> plan;
  for (const auto &[name, identity] : o.before) {
    if (pattern.empty() || !reference::MaskMatches(kNames, pattern, name))
      continue;
    // A dot name is hidden from a pattern that does not start with a literal dot, as a shell's is.
    if (name[0] == '.' && !reference::TakesDotNames(pattern))
      continue;
    reference::Rewritten w = reference::Rewrite(name, reading.options, true, kNames);
    if (!w.qualifies)
      continue;
    plan.push_back({name, w.name});
    listing += name + " => " + w.name + "\n";
  }
  return plan;
}

// Each entry sits under its old name or its listed new name; the renamed ones are a prefix of the
// listing. Returns how many were renamed.
size_t ExpectRenamesFollowTheListing(const std::vector<Planned> &plan, const Observed &o) {
  std::map<std::string, std::string> whereIs;
  for (const auto &[name, identity] : o.after)
    whereIs[identity] = name;
  size_t renamed = 0;
  bool stopped = false;
  for (const Planned &p : plan) {
    const std::string &now = whereIs[o.before.at(p.oldName)];
    if (now == p.newName && !stopped) {
      ++renamed;
      continue;
    }
    stopped = true;
    EXPECT_EQ(now, p.oldName) << "after the first failure nothing more is renamed";
  }
  for (const auto &[name, identity] : o.before) {
    bool planned = std::any_of(plan.begin(), plan.end(),
                               [&](const Planned &p) { return p.oldName == name; });
    if (!planned)
      EXPECT_EQ(whereIs[identity], name) << "an entry that was not listed stays where it was";
  }
  return renamed;
}

// The entries whose new names refuse the whole plan before any rename, in plan order: an empty
// one, or one that an entry holds at its turn (one the plan leaves alone, one not yet renamed, one
// an earlier entry took, one whose own rename is refused, so that it keeps its name; what an
// earlier entry freed is free). Empty when the names refuse none.
std::vector<size_t> RefusedByNames(const std::vector<Planned> &plan, const Observed &o) {
  std::set<std::string> held = {".", ".."};
  for (const auto &[name, identity] : o.before)
    held.insert(name);
  std::vector<size_t> refused;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].newName.empty() || held.count(plan[i].newName) > 0) {
      refused.push_back(i);
      continue;
    }
    held.erase(plan[i].oldName);
    held.insert(plan[i].newName);
  }
  return refused;
}

// The summary after a complete run, or the message on the first failed rename.
void ExpectOutcome(const std::vector<Planned> &plan, size_t renamed, const std::string &listing,
                   const RunResult &r, const TempDir &dir) {
  std::string d = dir.path() + "/";
  if (renamed == plan.size()) {
    EXPECT_EQ(r.out, listing + std::to_string(plan.size()) + " files renamed.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return;
  }
  const Planned &p = plan[renamed];
  EXPECT_EQ(r.out, listing);
  EXPECT_TRUE(StartsWith(r.err, RenameFailureHead(d + p.oldName, d + p.newName)));
  EXPECT_TRUE(EndsWith(r.err, RenameFailureCounts(renamed, plan.size()) + "\n"));
  EXPECT_EQ(r.status, 2);
}

// Runs one generated case; false when the case was rejected as not this model's.
bool RunCase(unsigned seed) {
  SCOPED_TRACE("property case seed " + std::to_string(seed));
  Generator gen(seed);
  TempDir dir;
  Case c = Generate(gen, dir);
  for (const Entry &e : c.entries)
    Create(dir, e);
  Reading reading;
  if (!ReadCommandLine(c, dir, reading))
    return false;

  Observed o = RunObserved(c, reading, dir);
  ExpectNothingLost(o);
  if (ExpectRefusedWhenUnusable(reading, o))
    return true;

  std::string listing;
  std::vector<Planned> plan = ExpectedPlan(reading, o, listing);
  EXPECT_EQ(o.result.out.substr(0, listing.size()), listing);
  size_t renamed = ExpectRenamesFollowTheListing(plan, o);
  std::vector<size_t> refused = RefusedByNames(plan, o);
  if (refused.empty()) {
    ExpectOutcome(plan, renamed, listing, o.result, dir);
    return true;
  }
  std::string d = dir.path() + "/";
  EXPECT_EQ(renamed, 0u) << "a plan that the names refuse renames nothing";
  EXPECT_EQ(o.result.out, listing);
  // One line for each refused entry, then the count.
  std::istringstream lines(o.result.err);
  for (size_t i : refused) {
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(StartsWith(line, RenameFailureHead(d + plan[i].oldName, d + plan[i].newName)));
  }
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, RefusalEnd(refused.size(), plan.size()));
  EXPECT_EQ(o.result.status, 2);
  return true;
}

TEST(DataSafetyProperty, GeneratedDirectoriesNeverLoseAFile) {
  if (const char *replay = std::getenv("CROPNAME_PROPERTY_SEED")) {
    RunCase(static_cast<unsigned>(std::strtoul(replay, nullptr, 10)));
    return;
  }
  const unsigned kCases = 400;
  unsigned ran = 0;
  for (unsigned seed = 1; seed <= kCases && !HasFailure(); ++seed)
    ran += RunCase(seed) ? 1 : 0;
  // Rejections must stay rare, or the property would hold vacuously.
  EXPECT_GE(ran, kCases * 9 / 10);
  RecordProperty("casesRun", static_cast<int>(ran));
  RecordProperty("previewsCompared", static_cast<int>(previewsCompared));
  EXPECT_GE(previewsCompared, ran * 3 / 4) << "too few previews to predict anything";
}

} // namespace
