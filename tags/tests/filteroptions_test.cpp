#include "tags/filteroptions.h"

#include <gtest/gtest.h>

namespace vz::tags {
namespace {

TEST(FilterOptions, SoftwareFeaturesFromTheCapabilityKeys) {
  struct Case {
    FilterOptionKeys keys;
    std::int32_t want;
  };
  const Case cases[] = {
      {{0, 1, 0, 0}, 0},                     // this scanner's model table: nothing offered
      {{1, 1, 0, 0}, 1},                     // software thresholding
      {{1, 0, 0, 0}, 0},                     // software rotation switched off
      {{1, 2, 0, 0}, 0},                     // the switch must be exactly 1
      {{0, 1, 1, 0}, 2},                     // custom filters
      {{1, 1, 3, 0}, 3}, {{0, 0, 0, 7}, 3},  // key 13400 wins whatever the others say
      {{1, 1, 1, 1}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SoftwareFeaturesValue(c.keys), c.want);
}

TEST(FilterOptions, CustomFiltersNeedTheKeyAndABlackAndWhiteImage) {
  FilterOptionKeys off{1, 1, 0, 0}, on{1, 1, 1, 0};
  EXPECT_FALSE(CustomFilterAvailable(off, 1, 1));
  EXPECT_TRUE(CustomFilterAvailable(on, 1, 1));
  EXPECT_FALSE(CustomFilterAvailable(on, 8, 1));  // grey
  EXPECT_FALSE(CustomFilterAvailable(on, 8, 3));  // colour

  EXPECT_TRUE(FilterEnableRunsConfiguration(1, 1, false));  // empty settings text
  EXPECT_TRUE(FilterEnableRunsConfiguration(1, 55, false));
  EXPECT_FALSE(FilterEnableRunsConfiguration(1, 56, false));  // a chain is configured
  EXPECT_FALSE(FilterEnableRunsConfiguration(1, 1, true));    // restoring a tag file
  EXPECT_FALSE(FilterEnableRunsConfiguration(0, 1, false));
}

TEST(FilterOptions, BarTypeListFromAReaderMask) {
  // Types of bits 0x1, 0x20 and 0x400 in table order; 8 kept; zero filled.
  EXPECT_EQ(BarTypeList(0x421, {8, 3}, 12, false), (std::vector<std::int32_t>{4, 1, 22, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BarTypeList(0x2, {4, 3}, 4, false), (std::vector<std::int32_t>{3, 0, 0, 0}));
  // All eleven types: kept, or none when the reader marks them unchecked.
  EXPECT_EQ(BarTypeList(2047, {}, 12, false), (std::vector<std::int32_t>{4, 3, 15, 12, 18, 1, 14, 13, 2, 21, 22, 0}));
  EXPECT_EQ(BarTypeList(2047, {}, 12, true), std::vector<std::int32_t>(12, 0));
}

}  // namespace
}  // namespace vz::tags
