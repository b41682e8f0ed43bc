// Names as Windows reads them, for the Windows search: its masks.
#include "support/windows_masks.h"
#include "text/windows_mask.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// What the matcher takes of folder by each case's mask, against what `dir` shows there.
void ExpectMatcherFinds(const std::vector<WindowsMaskCase> &cases,
                        const std::vector<std::string> &folder) {
  for (const WindowsMaskCase &c : cases) {
    char mask[64];
    size_t length = TranslateWindowsMask(c.mask.data(), c.mask.size(), false, mask);
    std::vector<std::string> found;
    for (const std::string &name : folder) {
      if (WindowsMaskMatches(mask, length, name.data(), name.size()))
        found.push_back(name);
    }
    std::vector<std::string> expected = c.found;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "'" << c.mask << "'";
  }
}

TEST(WindowsMasks, FindWhatTheSystemsSearchFinds) {
  ExpectMatcherFinds(kWindowsMaskCases, kWindowsMaskFolder);
}

// The table that the run of CropName.exe under Wine checks too, in the search's order.
TEST(WindowsMask, MatchesWhatTheSystemsSearchFinds) {
  ExpectMatcherFinds(kWindowsOrderedMaskCases, kWindowsOrderedMaskFolder);
}

} // namespace
