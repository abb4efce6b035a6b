// The prescan's calibration tables: the fallbacks, where each table comes
// from, the thresholds through the tables and the small table maths.
#include "deskpanel/prescantables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vz::panel {
namespace {

// Checks how calibration tables are filled, looked up and applied. Fetch asks the callbacks of a
// PrescanTableSource for contrast, brightness and threshold tables and stores the answers in
// PrescanTables, where a refusal leaves a computed fallback or, through the driver, a cleared
// table. ComputeThresholds then sends the INI thresholds through the contrast table and adds the
// brightness offset for the chosen side. The colour and side numbers used as table indexes here
// are the ones ToneTablesFor hands out, so the two have to stay in step.
TEST(PrescanTablesTest, FallbackContrastLevels) {
  const ToneTable four = FallbackContrastTable(4);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(four[i], i) << "level 4 is the identity at " << i;
  struct Case {
    int level, in, out;
  };
  // Level 7 is 13 (i − 128) / 10 + 128, truncated toward zero: at 30 that is
  // −127.4 → 1, at 100 −36.4 → 92. Level 1: 7 × −1 / 10 truncates to 0.
  const Case cases[] = {
      {7, 0, 0},     {7, 20, 0},    {7, 30, 1},    {7, 100, 92}, {7, 127, 127}, {7, 128, 128},
      {7, 200, 221}, {7, 226, 255}, {7, 255, 255}, {1, 0, 39},   {1, 127, 128}, {1, 255, 216},
  };
  // Results are held to 0..255: level 7 at 255 comes to 165 + 128 = 293 and is stored as 255.
  // Level 1 at 255 is 7 × 127 / 10 = 88, so 216 needs no limit.
  for (const Case& c : cases) EXPECT_EQ(FallbackContrastTable(c.level)[c.in], c.out) << c.level << " " << c.in;
  // Entry i holds i − 127, and a brightness b is looked up at entry b − 1, which makes 128
  // neutral. The last entry is 0, since the ramp would reach 128 there, more than a signed byte
  // holds.
  const OffsetTable b = FallbackBrightnessTable();
  EXPECT_EQ(b[0], -127);
  EXPECT_EQ(b[127], 0);
  EXPECT_EQ(b[254], 127);
  EXPECT_EQ(b[255], 0);
}

TEST(PrescanTablesTest, FetchFromScannerFallsBackPerTable) {
  // The scanner answers only contrast colour 2 (all levels) and brightness 0.
  std::vector<std::pair<int, int>> asked;
  PrescanTableSource scanner;
  // Requests are logged before the refusal, so the count below includes tables the scanner did not
  // deliver.
  scanner.contrast = [&](int c, int k, std::uint8_t* t) {
    asked.emplace_back(c, k);
    if (c != 2) return false;
    // Filling with the level number lets a lookup show which request its table came from.
    std::fill_n(t, 256, std::uint8_t(k));
    return true;
  };
  scanner.brightness = [](int b, std::uint8_t* t) {
    if (b != 0) return false;
    std::fill_n(t, 256, std::uint8_t(0xFB));  // −5
    return true;
  };
  int thresholdReads = 0;
  scanner.threshold = [&](int side, std::uint8_t* t) {
    ++thresholdReads;
    if (side != 0) return false;
    std::fill_n(t, 256, std::uint8_t(77));
    return true;
  };
  PrescanTables tables;
  tables.Fetch(scanner);
  EXPECT_EQ(asked.size(), std::size_t(12 * 7 - 12));  // levels 2..7 of colours 0 and 6 are not read
  EXPECT_EQ(tables.Contrast(2, 5)[10], 5);
  // Colour 3 was refused, so the computed level 7 table takes its place.
  EXPECT_EQ(tables.Contrast(3, 7), FallbackContrastTable(7));
  EXPECT_EQ(tables.Contrast(0, 1), FallbackContrastTable(1));
  EXPECT_EQ(tables.Contrast(0, 3)[200], 0);  // never read: stays clear
  EXPECT_EQ(tables.BrightnessOffset(0, 100), -5);
  EXPECT_EQ(tables.BrightnessOffset(4, 128), 0);  // fallback entry 127
  // Side 0 is the front: its table answers 77 whatever the index.
  EXPECT_EQ(tables.Threshold(true, 10), 77);
  EXPECT_EQ(tables.Threshold(false, 10), 10);  // identity
  // The threshold tables are fetched once.
  tables.Fetch(scanner);
  // One read per side over two fetches. The refused back side is not asked again either, and its
  // identity table stays.
  EXPECT_EQ(thresholdReads, 2);
  // Indexes from a hostile settings block stay inside the tables.
  EXPECT_EQ(tables.Contrast(99, 42)[128], tables.Contrast(11, 7)[128]);
  EXPECT_EQ(tables.BrightnessOffset(0, 100000), tables.BrightnessOffset(0, 256));
  EXPECT_EQ(tables.Threshold(true, -3), 77);
}

TEST(PrescanTablesTest, FetchThroughDriverKeepsWhatItCouldNotWrite) {
  PrescanTableSource driver;
  // This flag makes a refused table stay cleared instead of taking the fallback.
  driver.viaDriver = true;
  driver.contrast = [](int c, int k, std::uint8_t* t) {
    if (c == 2 && k == 4) std::fill_n(t, 256, std::uint8_t(9));
    return c == 2 && k == 4;
  };
  driver.brightness = [](int, std::uint8_t*) { return false; };
  PrescanTables tables;
  tables.Fetch(driver);
  EXPECT_EQ(tables.Contrast(2, 4)[0], 9);
  EXPECT_EQ(tables.Contrast(3, 4)[200], 0);  // cleared before the request, no fallback
  // The fallback would give entry 49, which is 49 − 127 = −78, so 0 shows that it was not used.
  EXPECT_EQ(tables.BrightnessOffset(1, 50), 0);
}

TEST(PrescanTablesTest, ThresholdsThroughTheTables) {
  PrescanTables identity;
  for (int c = 0; c < 12; ++c)
    for (int k = 1; k <= 7; ++k) identity.ContrastSlot(c, k) = IdentityTable();
  // In order: detectWidth, blankSkip, deskew. Identity contrast and the untouched zero offsets
  // must hand them back unchanged.
  const DetectionThresholds ini{32, 128, 50};
  const DetectionThresholds r = ComputeThresholds(identity, {0, 3, 100, 4}, true, ini);
  EXPECT_EQ(r.detectWidth, 32);
  EXPECT_EQ(r.blankSkip, 128);
  EXPECT_EQ(r.deskew, 50);

  PrescanTables t = identity;
  t.ContrastSlot(2, 7) = FallbackContrastTable(7);  // grey front
  // Brightness 100 is entry 99, so the offsets for this test all go there.
  t.BrightnessSlot(0)[99] = 10;                     // grey front, brightness 100
  t.BrightnessSlot(4)[99] = -40;                    // back
  t.BrightnessSlot(1)[99] = 3;
  t.BrightnessSlot(2)[99] = 4;
  t.BrightnessSlot(3)[99] = 6;
  t.ContrastSlot(8, 7) = FallbackContrastTable(7);
  struct Case {
    const char* what;
    ThresholdSettings s;
    bool front;
    DetectionThresholds want;
  };
  // The settings are user gamma, mode, brightness and contrast. Grey front deskew: 13 × −78 / 10
  // gives −101, so 27, and + 10 makes 37. On the back 27 − 40 falls below 0 and is held there,
  // while blankSkip is 128 − 40 = 88. The colour average for deskew is (53 + 54 + 56) / 3 = 54.
  const Case cases[] = {
      // 13 × (32 − 128) / 10 truncates to −124: 4, + 10.
      {"grey front", {0, 3, 100, 7}, true, {14, 138, 10 + 13 * (50 - 128) / 10 + 128}},
      {"grey back, clamped at 0", {0, 3, 100, 7}, false, {0, 88, 0}},
      // (32+3 + 32+4 + 32+6) / 3 = 36 with identity colour tables.
      {"colour front averages", {0, 4, 100, 7}, true, {36, 132, 54}},
      {"colour back as grey", {0, 4, 100, 7}, false, {0, 88, 0}},
      {"user gamma keeps the INI values", {1, 3, 100, 7}, true, ini},
      {"bilevel keeps the INI values", {0, 0, 100, 7}, true, ini},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DetectionThresholds got = ComputeThresholds(t, c.s, c.front, ini);
    EXPECT_EQ(got.detectWidth, c.want.detectWidth);
    EXPECT_EQ(got.blankSkip, c.want.blankSkip);
    EXPECT_EQ(got.deskew, c.want.deskew);
  }
  // Above 255 the result is limited.
  t.BrightnessSlot(0)[99] = 127;
  // Contrast 4 is still the identity, so 200 + 127 = 327 comes out as 255.
  EXPECT_EQ(ComputeThresholds(t, {0, 3, 100, 4}, true, {200, 200, 200}).blankSkip, 255);
}

TEST(PrescanTablesTest, SideTablesAndBinarizerMaths) {
  // Grey repeats one table three times, so the result has the same shape as for three colour
  // planes.
  EXPECT_EQ(ToneTablesFor(true, false, false).contrast, (std::array<int, 3>{2, 2, 2}));
  EXPECT_EQ(ToneTablesFor(true, true, false).brightness, (std::array<int, 3>{1, 2, 3}));
  const ToneSelection back = ToneTablesFor(false, false, false);
  EXPECT_EQ(back.contrast, (std::array<int, 3>{8, 8, 8}));
  EXPECT_EQ(back.brightness, (std::array<int, 3>{4, 4, 4}));
  EXPECT_FALSE(back.frontThreshold);
  EXPECT_EQ(ToneTablesFor(false, true, true).contrast, (std::array<int, 3>{9, 10, 11}));
  // Back brightness tables lie four after the front ones: 1, 2, 3 become 5, 6, 7, as grey's 0
  // becomes 4.
  EXPECT_EQ(ToneTablesFor(false, true, true).brightness, (std::array<int, 3>{5, 6, 7}));

  // Levels stay within 1..7, with the first step between 37 and 38; values outside the scale take
  // the nearest end.
  const int levels[][2] = {{1, 1}, {37, 1}, {38, 2}, {128, 4}, {255, 7}, {279, 7}, {-5, 1}};
  for (const auto& l : levels) EXPECT_EQ(ErrorDiffusionLevel(l[0]), l[1]) << l[0];
  // The offset runs against the brightness: 127 steps below neutral 128 give 50, 127 above give
  // −50, and nothing goes beyond.
  const int offsets[][2] = {{1, 50}, {0, 50}, {128, 0}, {255, -50}, {100000, -50}};
  for (const auto& o : offsets) EXPECT_EQ(TableBinarizerOffset(o[0]), o[1]) << o[0];
}

}  // namespace
}  // namespace vz::panel
