/*
 * Compares the value texts with fixed English strings, including values outside the known ranges.
 * Window and sub-window answers pass through FormatValueText first, while the other functions
 * return finished strings that are compared directly.
 */
#include "tags/valuetexts.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueTexts, WindowAndSubWindow) {
  struct Case {
    int32_t v;
    bool single;
    const char* text;
  };
  // The value -1 stands here twice: the single choice turns "Back" into "Front".
  const Case cases[] = {
      {-1, false, "Back"},          {0, false, "Both"},           {1, false, "Front"},
      {2, false, "Front Window 2"}, {-3, false, "Back Window 3"}, {-1, true, "Front"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatValueText(WindowText(c.v, c.single)), c.text) << c.v;
  EXPECT_EQ(FormatValueText(SubWindowText(0)), "Scan Area");
  EXPECT_EQ(FormatValueText(SubWindowText(2)), "Settings Area 2");
}

TEST(ValueTexts, FeedingTexts) {
  EXPECT_STREQ(ScanTypeText(5), "Back then Front");
  // 7 is the first value past the last known scan type, and -1 lies below the first.
  EXPECT_STREQ(ScanTypeText(7), "Bad ScanType Choice");
  EXPECT_STREQ(ScanTypeText(-1), "Bad ScanType Choice");
  EXPECT_STREQ(TwainScanModeText(1), "Page");
  EXPECT_STREQ(TwainScanModeText(2), "Bad Value");
  EXPECT_STREQ(ManualFeedDeviceText(2), "Panel");
  EXPECT_STREQ(ManualFeedDeviceText(9), "unknown");
  EXPECT_STREQ(ManualFeedText(9), "Bad ManualFeed Choice");
  EXPECT_STREQ(DetectJobSepText(2), "Eject Separator");
  EXPECT_STREQ(DetectJobSepText(7), "Bad Value");
  EXPECT_STREQ(PreviewSpeedText(0), "Normal");
  EXPECT_STREQ(PreviewSpeedText(1), "Fast");
}

}  // namespace
