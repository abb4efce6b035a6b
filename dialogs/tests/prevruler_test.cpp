// The rulers' scale: pixels per unit, the level per unit and the ticks.
#include "dialogs/prevruler.h"

#include <gtest/gtest.h>

using namespace vz::dialogs::preview;

namespace {

TEST(PreviewRuler, PixelsPerUnit) {
  // A 255-pixel image of an 8.5-inch page at 300 dots per inch: 30 pixels an inch.
  EXPECT_DOUBLE_EQ(PixelsPerUnit(1, 255, SDKRationalC(300), 2550), 30.0);
  EXPECT_NEAR(PixelsPerUnit(2, 255, SDKRationalC(300), 2550), 30.0 / 2.540005, 1e-9);
  EXPECT_NEAR(PixelsPerUnit(3, 255, SDKRationalC(300), 2550), 30.0 / 72.25433526, 1e-9);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(0, 255, SDKRationalC(300), 2550), 0.1);
  EXPECT_DOUBLE_EQ(PixelsPerUnit(7, 255, SDKRationalC(300), 2550), 0.1);  // any other unit: Pixels
  EXPECT_EQ(PixelsPerUnit(1, 255, SDKRationalC(300), 0), 0.0);
  EXPECT_EQ(PixelsPerUnit(1, 0, SDKRationalC(300), 2550), 0.0);
  EXPECT_EQ(PixelsPerUnit(1, 255, SDKRationalC::Raw(300, 0), 2550), 0.0);
}

TEST(PreviewRuler, LevelPerUnit) {
  struct Case {
    const char* what;
    long units;
    double P;
    int32_t end;
    int level;
  } cases[] = {
      // 20 pixels an inch, 14 inches: two-digit labels need 20 pixels; the
      // eighths are 2.5 pixels apart, finer ticks under 2.
      {"inches 14 in", 1, 20, 280, 5},
      {"inches roomy", 1, 200, 280, 8},
      {"inches cramped", 1, 1, 280, 1},
      {"centimeters", 2, 20 / 2.540005, 280, 3},
      {"points", 3, 20 / 72.25433526, 280, 3},
      // Pixels: the finest level needs a scan pixel of at least 2 image pixels.
      {"pixels 2 per pixel", 0, 2, 15, 5},
      {"pixels 1.9 per pixel", 0, 1.9, 15, 4},
      {"pixels wide numbers", 0, 2, 300, 4},
      {"nothing fits: level 0", 0, 0.0001, 300, 0},
      {"no scale", 1, 0, 300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseRulerLevel(c.units, c.P, c.end), c.level) << c.what;
}

TEST(PreviewRuler, TicksOfTheInchScale) {
  std::vector<RulerTick> t = RulerTicks(1, 20, 0, 280);
  ASSERT_EQ(t.size(), 112u);  // every eighth from 0 to 13 7/8
  const RulerTick first[] = {
      {0, 0, 0, 16, false, 0},  // at the start: no line, but the number
      {3, 1, 3, 2, true, std::nullopt}, {5, 2, 2, 4, true, std::nullopt},
      {8, 3, 3, 2, true, std::nullopt}, {10, 4, 1, 6, true, std::nullopt},
  };
  for (size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(t[i], first[i]) << i;
  EXPECT_EQ(t[8], (RulerTick{20, 8, 0, 16, true, 1}));
  int labels = 0;
  for (const auto& k : t) labels += k.label.has_value();
  EXPECT_EQ(labels, 14);
  EXPECT_EQ(t.back().label, std::nullopt);
  EXPECT_LT(t.back().at, 280);
}

TEST(PreviewRuler, TicksFromAnOffsetStartAndEmptyScales) {
  // A scale starting at 7: the first tick is the first multiple of the
  // finest step at or after it.
  std::vector<RulerTick> t = RulerTicks(1, 20, 7, 30);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().at, 8);
  EXPECT_EQ(t.front().subUnit, 3);
  EXPECT_TRUE(RulerTicks(1, 0, 0, 300).empty());
  EXPECT_TRUE(RulerTicks(1, 20, 300, 300).empty());
  // A page far larger than the image: no unbounded run of sub-pixel ticks.
  EXPECT_TRUE(RulerTicks(1, 1e-9, 0, 300).empty());
  EXPECT_TRUE(RulerTicks(0, 1e-7, 0, 300).empty());
}

TEST(PreviewRuler, LabelColumns) {
  EXPECT_EQ(HorizontalLabelColumns(100, 12), (std::vector<int32_t>{101, 106}));
  EXPECT_EQ(HorizontalLabelColumns(100, 20), (std::vector<int32_t>{102, 108}));
  EXPECT_EQ(HorizontalLabelColumns(100, 11), (std::vector<int32_t>{101, 105}));
  EXPECT_EQ(HorizontalLabelColumns(0, 0), (std::vector<int32_t>{2}));
}

}  // namespace
