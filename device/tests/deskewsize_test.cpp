// The page size measured through the deskew library, and when the driver
// measures it that way at all.
#include "device/deskewsize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "device/geometry.h"

namespace {

using vz::DeskewMeasure;
using vz::PageSizeByDeskew;

// Detection on, a scanner that does not report the size, deskew on and the
// library's three query entries loaded: each condition alone turns it off.
TEST(SizeByDeskew, TakenOnlyWhenEveryConditionHolds) {
  // The first two rows show that either way of asking for detection is enough. Each of the other
  // four flips a single column of the first row, so a failure points at one condition. The columns
  // are all bools and are filled by position, so a new one must be added to every row in the same
  // place.
  struct Row {
    const char* name;
    bool pageAuto, detectEx, scannerReportsSize, deskew, libraryLoaded;
    bool want;
  } rows[] = {
      {"all hold (page size automatic)", true, false, false, true, true, true},
      {"all hold (detection asked explicitly)", false, true, false, true, true, true},
      {"detection off", false, false, false, true, true, false},
      {"scanner reports the size", true, false, true, true, true, false},
      {"deskew off", true, false, false, false, true, false},
      {"query entries missing", true, false, false, true, false, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(
        vz::DecideDetectPageSize(r.pageAuto, r.detectEx, r.scannerReportsSize, r.deskew, r.libraryLoaded).sizeByDeskew,
        r.want)
        << r.name;
}

// Millimetres become lines by way of 25.4 mm to the inch, and the fraction is dropped: 10 * 200 /
// 25.4 is 78.74, so 78 lines, and at 300 dpi 118.11 gives 118. A margin or resolution that is
// zero, or a negative margin, gives no lines.
TEST(SizeByDeskew, MarginLinesFromMillimetres) {
  EXPECT_EQ(vz::DeskewMarginLines(10, 200), 78);  // 10 mm at 200 dpi
  EXPECT_EQ(vz::DeskewMarginLines(10, 300), 118);
  EXPECT_EQ(vz::DeskewMarginLines(0, 300), 0);
  EXPECT_EQ(vz::DeskewMarginLines(-5, 300), 0);
  EXPECT_EQ(vz::DeskewMarginLines(10, 0), 0);
}

// An A5 sheet at 200 dpi skewed 2 degrees, read with 10 mm of margin.
TEST(SizeByDeskew, LengthFromTheLibraryOrFromTheReadLines) {
  // The angle is in radians, as std::cos takes it. Its cosine is about 0.9994, which turns 1616
  // lines into 1615.
  const double twoDegrees = 2 * std::numbers::pi / 180;
  // Both margins together take 2 * 78 = 156 lines, so 1772 read lines leave 1616. A deskewResult
  // of 0 means straightened; with 1 or 5 the library's measuredLength is ignored, which is why
  // 1772 there still gives 1616. The outcome is then held between one line and filteredLines: 1655
  // is cut to 1600, and 100 - 156 is raised to 1. Zero lines are expected only where the side has
  // no width or no lines.
  struct Row {
    const char* name;
    DeskewMeasure m;
    int32_t width, length;
  } rows[] = {
      {"straightened: the library's own length",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 1168,
        .filteredLines = 1772,
        .deskewResult = 0,
        .measuredLength = 1655,
        .angle = twoDegrees},
       1168,
       1655},
      {"straightened, no length reported: read length less both margins, turned",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 1168,
        .filteredLines = 1772,
        .deskewResult = 0,
        .measuredLength = 0,
        .angle = twoDegrees},
       1168,
       int32_t((1772 - 156) * std::cos(twoDegrees))},
      {"not straightened: read length less both margins",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 1222,
        .filteredLines = 1772,
        .deskewResult = 1,
        .measuredLength = 1772,
        .angle = 0},
       1222,
       1616},
      {"never more than the filtered side holds",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 1168,
        .filteredLines = 1600,
        .deskewResult = 0,
        .measuredLength = 1655,
        .angle = twoDegrees},
       1168,
       1600},
      {"a side shorter than its margins keeps one line",
       {.readLines = 100,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 900,
        .filteredLines = 100,
        .deskewResult = 5,
        .measuredLength = 0,
        .angle = 0},
       900,
       1},
      {"nothing held: an empty page",
       {.readLines = 0,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 900,
        .filteredLines = 0,
        .deskewResult = 5,
        .measuredLength = 0,
        .angle = 0},
       900,
       0},
      {"no width: no lines",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 0,
        .filteredLines = 1772,
        .deskewResult = 0,
        .measuredLength = 1655,
        .angle = 0},
       0,
       0},
      {"a bogus angle gives no length from the read lines",
       {.readLines = 1772,
        .yResolution = 200,
        .marginYLength = 10,
        .filteredWidth = 1168,
        .filteredLines = 1772,
        .deskewResult = 0,
        .measuredLength = 0,
        .angle = std::nan("")},
       1168,
       1},
  };
  for (const Row& r : rows) {
    // The last row passes a NaN angle, for which converting the product to an integer would be
    // undefined, so the expected single line also checks that the value is caught before that.
    const vz::DeskewedPageSize s = PageSizeByDeskew(r.m);
    EXPECT_EQ(s.width, r.width) << r.name;
    EXPECT_EQ(s.length, r.length) << r.name;
  }
}

}  // namespace
