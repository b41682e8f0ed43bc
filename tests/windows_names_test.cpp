// Names as Windows reads them, for the Windows search: its masks.
#include "support/windows_masks.h"
#include "text/windows_mask.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(WindowsMasks, FindWhatTheSystemsSearchFinds) {
  for (const WindowsMaskCase &c : kWindowsMaskCases) {
    char mask[64];
    size_t length = TranslateWindowsMask(c.mask.data(), c.mask.size(), false, mask);
    std::vector<std::string> found;
    for (const std::string &name : kWindowsMaskFolder) {
      if (WindowsMaskMatches(mask, length, name.data(), name.size()))
        found.push_back(name);
    }
    std::vector<std::string> expected = c.found;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "'" << c.mask << "'";
  }
}

} // namespace
