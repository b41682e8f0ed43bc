/*
 * Keeps a request and the tally of names not kept in variables shared by the whole process, so one
 * search's values stay until they are set again or forgotten. The bound and the cuts are set
 * beforehand; names left out are noted one at a time, narrowing the prefix they share. Their count
 * is set separately, not by the noting.
 */
#include "platform/search_request.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

uint32_t requestedBound = 0;
const CutTexts *requestedCuts = nullptr;
uint32_t latestNotKept = 0;

// The prefix that every name not kept so far shares, and the shortest of them.
constexpr size_t kPrefixBytes = 255;
char notKeptPrefix[kPrefixBytes];
size_t notKeptPrefixLength = 0;
size_t notKeptShortest = 0;
bool anyNotKept = false;

} // namespace

void KeepFirstNames(uint32_t count) { requestedBound = count; }

// Only the pointer is kept, so the cuts must outlive every check made with them.
void KeepOnlyQualifyingNames(const CutTexts *cuts) { requestedCuts = cuts; }

bool FoundNameQualifies(const char *name, size_t length) {
  return requestedCuts == nullptr || CutTextsQualifyFound(*requestedCuts, name, length);
}

uint32_t NamesNotKept() { return latestNotKept; }

uint32_t FirstNamesBound() { return requestedBound; }

void SetNamesNotKept(uint32_t count) { latestNotKept = count; }

void NoteNameNotKept(const char *name, size_t length) {
  if (!anyNotKept) {
    anyNotKept = true;
    notKeptPrefixLength = std::min(length, kPrefixBytes);
    std::memcpy(notKeptPrefix, name, notKeptPrefixLength);
    notKeptShortest = length;
    return;
  }
  size_t same = 0;
  while (same < notKeptPrefixLength && same < length && name[same] == notKeptPrefix[same])
    ++same;
  notKeptPrefixLength = same;
  notKeptShortest = std::min(notKeptShortest, length);
}

// Otherwise the next name noted would be compared with an old prefix.
void ForgetNamesNotKept() {
  anyNotKept = false;
  notKeptPrefixLength = 0;
  notKeptShortest = 0;
}

size_t NotKeptPrefix(char *prefix, size_t &shortest) {
  // No NUL is added; prefix needs room for up to 255 bytes.
  std::memcpy(prefix, notKeptPrefix, notKeptPrefixLength);
  shortest = notKeptShortest;
  return notKeptPrefixLength;
}

} // namespace platform
