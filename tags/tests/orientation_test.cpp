/*
 * Checks the arithmetic that links data, scan, feed and total orientations, the choice lists
 * offered for them, and the units and texts shown to the user. Conversions are tested as pairs of
 * inverse functions, so a change to one side needs the same change on the other. The functions are
 * called with plain values and no driver.
 */
#include "tags/orientation.h"

#include <gtest/gtest.h>

namespace {

TEST(Orientation, FeedAndTotalRoundTrip) {
  // Setting a feed orientation through the scan orientation reads it back.
  for (int32_t data = 1; data <= 4; ++data)
    for (int32_t feed = 1; feed <= 4; ++feed)
      EXPECT_EQ(FeedFromOrientations(data, ScanForFeed(data, feed)), feed) << data << "/" << feed;
  EXPECT_EQ(FeedFromOrientations(2, 3), 4);  // right edge first
  for (int32_t total = 1; total <= 8; ++total) {
    auto parts = PartsOfTotal(total);
    // Getting all eight totals back proves that each has its own page and feed pair.
    EXPECT_EQ(TotalFromParts(parts.page, parts.feed), total);
  }
  EXPECT_EQ(PartsOfTotal(6).page, 2);
  EXPECT_EQ(PartsOfTotal(6).feed, 2);
  // Extreme values stay defined.
  EXPECT_GE(FeedFromOrientations(INT32_MIN, INT32_MAX), 1);
}

TEST(Orientation, ChoicesFollowPageAndImage) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(ScanOrientationChoices(true, true), (V{1, 2, 3, 4}));
  EXPECT_EQ(ScanOrientationChoices(true, false), (V{1, 3}));
  EXPECT_EQ(ScanOrientationChoices(false, true), (V{1, 2}));
  EXPECT_EQ(ScanOrientationChoices(false, false), (V{1}));
  EXPECT_EQ(FeedChoices(1, V{1, 3}), (V{1, 3}));
  // The result has its own order: 4 comes before 3, whatever the order of the scan list.
  EXPECT_EQ(FeedChoices(1, V{1, 2, 3, 4}), (V{1, 2, 4, 3}));
  EXPECT_TRUE(TotalOrientationChoices(true, true, true).range);
  EXPECT_EQ(TotalOrientationChoices(true, true, false).list, (V{1, 3, 6, 8}));
  EXPECT_EQ(TotalOrientationChoices(false, true, true).list, (V{1, 5}));
  EXPECT_EQ(TotalOrientationChoices(true, false, false).list, (V{1}));
  // Both arguments count: 2 fails with 1 but passes with 3, and 1 passes with 8.
  EXPECT_FALSE(IsDataRotatable(1, 2));
  EXPECT_TRUE(IsDataRotatable(1, 8));
  EXPECT_TRUE(IsDataRotatable(3, 2));
}

TEST(Orientation, DefaultUnitsAndTexts) {
  EXPECT_EQ(DefaultUnitsForPageSize("A4 - 210 x 297 mm"), 2);
  EXPECT_EQ(DefaultUnitsForPageSize("B5 (JIS) - 182 x 257 mm"), 2);
  EXPECT_EQ(DefaultUnitsForPageSize("Letter - 8.5 x 11 in"), 1);
  EXPECT_EQ(DefaultUnitsForPageSize("Auto-detection"), 1);
  // A text too short to hold a unit still gets 1.
  EXPECT_EQ(DefaultUnitsForPageSize("A"), 1);
  EXPECT_STREQ(UnitsText(2), "Centimeters");
  EXPECT_STREQ(UnitsText(7), "unknown");
  EXPECT_STREQ(OrientationText(3), "180-Degrees");
  // Unlike UnitsText, which answers "unknown", this returns null, so a caller must check before
  // using the text.
  EXPECT_EQ(OrientationText(0), nullptr);
  EXPECT_STREQ(FeedOrientationText(4), "Right edge first");
}

}  // namespace
