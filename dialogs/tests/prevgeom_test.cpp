// The preview's write-back and snapping against the window tags' units.
#include "dialogs/prevgeom.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vz::dialogs::preview;

namespace {

const SDKRationalC k300(300);
// Letter at 300 dots per inch.
PageGeometry Letter300() { return {2550, 3300, k300, k300}; }

void ExpectRat(const SDKRationalC& r, long num, long den, const char* what) {
  EXPECT_EQ(r.Num(), num) << what;
  EXPECT_EQ(r.Den(), den) << what;
}

struct SnapCase {
  long units;
  bool snap;
  Rect r;
  long xn, xd, wn, wd;  // XPositionInch and ImageWidthInch in lowest terms
};

TEST(PreviewWriteBack, ExactAndSnappedMeasuresPerUnit) {
  const SnapCase cases[] = {
      // Snapping off, or Units Pixels with snapping on: the exact fraction.
      {kInches, false, {301, 0, 900, 600}, 301, 300, 599, 300},
      {kPixels, true, {301, 0, 900, 600}, 301, 300, 599, 300},
      // Eighths of an inch, rounded.
      {kInches, true, {301, 0, 900, 600}, 1, 1, 2, 1},
      // Millimetres: positions toward zero, sizes upward.
      {kCentimeters, true, {301, 0, 900, 600}, 125, 127, 255, 127},
      // Points: positions truncated, sizes upward.
      {kPoints, true, {301, 0, 900, 600}, 1, 1, 2, 1},
  };
  for (const auto& c : cases) {
    auto m = WriteBackMeasures(c.r, Letter300(), c.units, c.snap);
    ASSERT_TRUE(m) << c.units;
    ExpectRat(m->x, c.xn, c.xd, "x");
    ExpectRat(m->width, c.wn, c.wd, "width");
  }
  // 318 px = 1.06 in = 8.48 eighths -> 8/8; a 19-pixel width rounds to 1/8,
  // not 0: the position and the size each take the grid's own rounding.
  auto m = WriteBackMeasures({318, 0, 337, 600}, Letter300(), kInches, true);
  ASSERT_TRUE(m);
  ExpectRat(m->x, 1, 1, "x");
  ExpectRat(m->width, 1, 8, "width");
}

struct PageCase {
  const char* what;
  long units;
  bool snap;
  Rect r;
  long xn, xd, wn, wd;
};

TEST(PreviewWriteBack, NeverOutsideThePageNorEmpty) {
  const PageCase cases[] = {
      // Dragged past the right edge: stops at the edge, width kept.
      {"past right", kPixels, false, {2400, 0, 2700, 300}, 2250, 300, 300, 300},
      {"before left", kPixels, false, {-50, 0, 250, 300}, 0, 1, 1, 1},
      {"wider than page", kPixels, false, {-10, 0, 4000, 300}, 0, 1, 2550, 300},
      {"zero width", kPixels, false, {100, 0, 100, 300}, 100, 300, 1, 300},
      {"inverted", kPixels, false, {100, 0, 40, 300}, 100, 300, 1, 300},
      // A snapped width that rounds to nothing is one grid step.
      {"tiny snapped inch", kInches, true, {300, 0, 303, 300}, 1, 1, 1, 8},
      {"tiny snapped mm", kCentimeters, true, {300, 0, 301, 300}, 125, 127, 5, 127},  // 25 mm, toward zero
      // A width rounded upward to the millimetre at the page's edge moves the
      // window left so its end stays on the page (8.5 in = 2159/254).
      {"mm at edge", kCentimeters, true, {2549 - 599, 0, 2549, 300}, 2159 - 510, 254, 510, 254},
  };
  for (const auto& c : cases) {
    auto m = WriteBackMeasures(c.r, Letter300(), c.units, c.snap);
    ASSERT_TRUE(m) << c.what;
    SDKRationalC x = NormalizeRational(SDKRationalC::Raw(c.xn, c.xd));
    SDKRationalC w = NormalizeRational(SDKRationalC::Raw(c.wn, c.wd));
    ExpectRat(m->x, x.Num(), x.Den(), c.what);
    ExpectRat(m->width, w.Num(), w.Den(), c.what);
    EXPECT_FALSE(m->x < SDKRationalC(0)) << c.what;
    EXPECT_TRUE(SDKRationalC(0) < m->width) << c.what;
    EXPECT_FALSE(SDKRationalC(2550, 300) <
                 SDKNarrowRational(SDKWide(m->x.Num()) * m->width.Den() + SDKWide(m->width.Num()) * m->x.Den(),
                                   SDKWide(m->x.Den()) * m->width.Den()))
        << c.what << ": end passes the page";
  }
}

TEST(PreviewWriteBack, UnusableResolutionOrPageWritesNothing) {
  for (const PageGeometry& g :
       {PageGeometry{2550, 3300, SDKRationalC(0), k300}, PageGeometry{2550, 3300, k300, SDKRationalC::Raw(-300, 1)},
        PageGeometry{0, 3300, k300, k300}}) {
    EXPECT_FALSE(WriteBackMeasures({0, 0, 10, 10}, g, kInches, true));
    EXPECT_FALSE(WriteBackMeasures({0, 0, 10, 10}, g, kPixels, false));
  }
}

// A resolution whose denominator is near 1000000: the products pass 32 bits
// and must neither wrap nor lose the position.
TEST(PreviewWriteBack, LargeDenominatorsDoNotWrap) {
  const SDKRationalC res = SDKRationalC::Raw(299999999, 999999);  // ~300.0000 dpi
  const PageGeometry page{2550, 3300, res, res};
  const double dpi = 299999999.0 / 999999.0;
  for (int32_t left : {0, 1, 1000, 2000, 2500}) {
    Rect r{left, left, left + 40, left + 700};
    for (long units : {kPixels, kInches, kCentimeters, kPoints}) {
      auto m = WriteBackMeasures(r, page, units, true);
      ASSERT_TRUE(m);
      double x = double(m->x.Num()) / m->x.Den();
      double grid = units == kInches        ? 1.0 / 8
                    : units == kCentimeters ? 0.1 / 2.54
                    : units == kPoints      ? 1.0 / 72
                                            : 1e-4;
      EXPECT_NEAR(x, left / dpi, grid + 1e-3) << left << " unit " << units;
      EXPECT_GT(m->width.Num(), 0);
      EXPECT_GT(m->width.Den(), 0);
      Rect back = MeasuresToScanRect(*m, res, res);
      EXPECT_GE(back.left, 0);
      EXPECT_LE(back.right, 2550);
      EXPECT_GT(back.Width(), 0);
    }
  }
}

struct BackCase {
  Measures m;
  Rect want;
};

TEST(PreviewWriteBack, MeasuresBackToScanPixels) {
  const BackCase cases[] = {
      {{SDKRationalC(301, 300), SDKRationalC(1, 3), SDKRationalC(599, 300), SDKRationalC(2)}, {301, 100, 900, 700}},
      // Left truncated, width rounded: 1/7 in = 42.86 -> 42; 1/7 in wide -> 43.
      {{SDKRationalC(1, 7), SDKRationalC(0), SDKRationalC(1, 7), SDKRationalC(1, 7)}, {42, 0, 85, 43}},
      // A negative stored position is read as it is (the write-back never stores one).
      {{SDKRationalC(-1, 7), SDKRationalC(0), SDKRationalC(1), SDKRationalC(1)}, {-42, 0, 258, 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(MeasuresToScanRect(c.m, k300, k300), c.want);
}

TEST(PreviewWriteBack, KeepRightEdgeWhenTheDeviceMovesTheLeft) {
  struct Case {
    Rect r;
    int64_t deviceLeft;
    Rect want;
  } cases[] = {
      // The rectangle is written again: its left as asked, its width so that
      // the device's left plus the width ends where the right was asked.
      {{301, 5, 900, 50}, 296, {301, 5, 905, 50}},       // aligned down: the width grows
      {{301, 5, 900, 50}, 304, {301, 5, 897, 50}},       // aligned up: the width shrinks
      {{301, 5, 302, 50}, 310, {301, 5, 302, 50}},       // never below one pixel
      {{2000, 5, 2550, 50}, 1990, {2000, 5, 2560, 50}},  // ends at the page edge from 1990
      {{2000, 5, 2550, 50}, 2100, {2000, 5, 2450, 50}},
      {{100, 5, 200, 50}, -20, {100, 5, 300, 50}},  // a device left before the page counts as 0
  };
  for (const auto& c : cases) EXPECT_EQ(KeepRightEdge(c.r, c.deviceLeft, 2550), c.want);
}

TEST(PreviewWriteBack, SubWindowKeptInsideItsWindow) {
  const Rect w{100, 100, 500, 400};
  struct Case {
    Rect sub, want;
  } cases[] = {
      {{150, 150, 250, 250}, {150, 150, 250, 250}},  // inside: unchanged
      {{600, 150, 700, 250}, {480, 150, 500, 250}},  // wholly right: a 20-pixel strip at the edge
      {{0, 0, 50, 50}, {100, 100, 120, 120}},        // wholly above-left
      {{50, 350, 700, 900}, {100, 350, 500, 400}},   // overlapping the bottom-right
  };
  for (const auto& c : cases) EXPECT_EQ(ClampSubWindowRect(w, c.sub), c.want);
  // A window narrower than 20 pixels never inverts the sub-window.
  Rect q = ClampSubWindowRect({10, 10, 15, 15}, {0, 0, 100, 100});
  EXPECT_FALSE(q.Empty());
  EXPECT_GE(q.left, 10);
}

// After its window is written, a sub-window is brought inside it: exact
// measures by the quarter-inch rule, snapped ones by the 20-pixel rule on
// the unit's grid (300 dots per inch; the window 2 by 1 inch).
TEST(PreviewWriteBack, SubWindowsFollowTheirWindowByTheRuleOfTheMode) {
  const SDKRationalC dpi(300);
  const Measures window{SDKRationalC(1), SDKRationalC(1), SDKRationalC(2), SDKRationalC(1)};
  auto m = [](SDKRationalC x, SDKRationalC y, SDKRationalC w, SDKRationalC l) { return Measures{x, y, w, l}; };
  struct Case {
    const char* name;
    bool snap;
    Measures sub;
    std::optional<Measures> want;
  } cases[] = {
      {"inside stays", false, m(SDKRationalC(1, 2), SDKRationalC(0), SDKRationalC(1), SDKRationalC(1, 2)), {}},
      // 10 pixels wide: exact widens it to a quarter inch.
      {"exact, too narrow", false, m(SDKRationalC(1), SDKRationalC(0), SDKRationalC(1, 30), SDKRationalC(1, 2)),
       m(SDKRationalC(1), SDKRationalC(0), SDKRationalC(1, 4), SDKRationalC(1, 2))},
      // Wholly right of the window: exact moves it in whole.
      {"exact, outside", false, m(SDKRationalC(3), SDKRationalC(0), SDKRationalC(1, 2), SDKRationalC(1, 2)),
       m(SDKRationalC(3, 2), SDKRationalC(0), SDKRationalC(1, 2), SDKRationalC(1, 2))},
      // Snapped: the strip 20 pixels from the window's right edge.
      {"snapped, outside", true, m(SDKRationalC(3), SDKRationalC(0), SDKRationalC(1, 2), SDKRationalC(1, 2)),
       m(SDKRationalC(15, 8), SDKRationalC(0), SDKRationalC(1, 8), SDKRationalC(1, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Measures> got = SubWindowInside(window, c.sub, dpi, dpi, kInches, c.snap);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_TRUE(got->x == c.want->x && got->y == c.want->y && got->width == c.want->width &&
                got->length == c.want->length)
        << got->x.Num() << "/" << got->x.Den() << " " << got->width.Num() << "/" << got->width.Den();
  }
}

TEST(PreviewWriteBack, SubWindowMeasuresKeptInsideTheWindowSize) {
  const Measures w{SDKRationalC(1), SDKRationalC(1), SDKRationalC(4), SDKRationalC(3)};
  struct Case {
    Measures sub, want;
  } cases[] = {
      {{SDKRationalC(1), SDKRationalC(1), SDKRationalC(1), SDKRationalC(1)},
       {SDKRationalC(1), SDKRationalC(1), SDKRationalC(1), SDKRationalC(1)}},
      {{SDKRationalC(1), SDKRationalC(1), SDKRationalC(1, 8), SDKRationalC(0)},
       {SDKRationalC(1), SDKRationalC(1), SDKRationalC(1, 4), SDKRationalC(1, 4)}},
      {{SDKRationalC(7, 2), SDKRationalC(5, 2), SDKRationalC(1), SDKRationalC(1)},
       {SDKRationalC(3), SDKRationalC(2), SDKRationalC(1), SDKRationalC(1)}},
      {{SDKRationalC(-1), SDKRationalC(0), SDKRationalC(9), SDKRationalC(1)},
       {SDKRationalC(0), SDKRationalC(0), SDKRationalC(4), SDKRationalC(1)}},
  };
  for (const auto& c : cases) {
    Measures got = ClampSubWindowMeasures(w, c.sub);
    EXPECT_TRUE(got.x == c.want.x && got.y == c.want.y && got.width == c.want.width && got.length == c.want.length)
        << got.x.Num() << "/" << got.x.Den() << " " << got.width.Num() << "/" << got.width.Den();
  }
}

TEST(PreviewWriteBack, SnapAllowanceForRepainting) {
  struct Case {
    long units;
    bool snap;
    int32_t W;
    SDKRationalC res;
    int64_t image;
    int32_t want;
  } cases[] = {
      {kInches, true, 255, k300, 2550, 3},       // 76500 / 20400
      {kCentimeters, true, 255, k300, 2550, 7},  // 7.62
      {kInches, true, 255, k300, 0, 95},         // an image size of 0 counts as 100
      {kInches, false, 255, k300, 2550, 0},
      {kPoints, true, 255, k300, 2550, 0},
      {kPixels, true, 255, k300, 2550, 0},
      {kInches, true, 255, SDKRationalC(0), 2550, 0},
      // W x numerator passes 32 bits.
      {kInches, true, 3000, SDKRationalC::Raw(299999999, 999999), 1, 112500},
  };
  for (const auto& c : cases) EXPECT_EQ(SnapAllowance(c.units, c.snap, c.W, c.res, c.image), c.want) << c.units;
}

}  // namespace
