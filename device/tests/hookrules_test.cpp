/*
 * Checks the arithmetic that turns a minimum, maximum and step into numbered choices, and a margin
 * in millimetres into pixels.
 */
#include "device/hookrules.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtentChoices, CountAndValues) {
  // Both ends count: (1700 - 100) / 8 + 1 = 201. Indexes 0xFFFE and 0xFFFF ask for the maximum and
  // the minimum.
  EXPECT_EQ(vz::ExtentChoiceCount(100, 1700, 8), 201);
  EXPECT_EQ(vz::ExtentChoiceValue(0, 100, 1700, 8), 100);
  EXPECT_EQ(vz::ExtentChoiceValue(200, 100, 1700, 8), 1700);
  EXPECT_EQ(vz::ExtentChoiceValue(0xFFFE, 100, 1700, 8), 1700);
  EXPECT_EQ(vz::ExtentChoiceValue(0xFFFF, 100, 1700, 8), 100);
  EXPECT_EQ(vz::ExtentChoiceValue(5000, 100, 1700, 8), 1700);  // past the end
}

TEST(ExtentChoices, ZeroStepAndInvertedRangeLeaveTheMinimum) {
  EXPECT_EQ(vz::ExtentChoiceCount(100, 1700, 0), 1);
  EXPECT_EQ(vz::ExtentChoiceCount(100, 1700, -4), 1);
  EXPECT_EQ(vz::ExtentChoiceCount(1700, 100, 8), 1);
  EXPECT_EQ(vz::ExtentChoiceValue(3, 100, 1700, 0), 100);
  EXPECT_EQ(vz::ExtentChoiceValue(0xFFFE, 1700, 100, 8), 1700);
  // Two billion steps do not fit a 16-bit index, so the count stops at 0xFFFF.
  EXPECT_EQ(vz::ExtentChoiceCount(0, 2000000000, 1), 0xFFFF);
}

TEST(ExtentChoices, MarginPixels) {
  EXPECT_EQ(vz::MarginPixels(200, 5), 39);  // 200 * 50 / 254
  EXPECT_EQ(vz::MarginPixels(300, 0), 0);
}

}  // namespace
