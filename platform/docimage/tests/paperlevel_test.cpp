#include "platform/docimage/paperlevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/docimage/deskew.h"
#include "platform/docimage/paperbox.h"
#include "platform/docimage/shadowbox.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"

namespace docimage {
namespace {

constexpr int kIniDefault = 50;  // the settings file's deskew threshold

struct Backing {
  const char* name;
  std::uint8_t level;
  double noise;    // standard deviation
  int shadow = 0;  // width of the sheet edge's shadow, pixels
  std::uint8_t shadowLevel = 0;
  // Below this a pixel is backing or shadow, not paper (235).
  int DarkBelow() const { return ((shadow ? shadowLevel : level) + 235) / 2; }
};
constexpr Backing kBackings[] = {
    {"black", 3, 1.5},
    {"dark, quiet", 28, 4},
    {"dark, noisy", 28, 14},
    {"dark, very noisy", 40, 20},
    {"mid-grey", 128, 10},
    {"white, edge shadow", 244, 2.5, 2, 150},
    {"white, faint wide shadow", 238, 3, 4, 185},
};

testing::Page SheetOn(const Backing& b, double degrees, double widthInches, double heightInches, unsigned seed) {
  testing::PageSpec spec;
  spec.dpi = 150;
  spec.widthInches = widthInches;
  spec.heightInches = heightInches;
  spec.angleDegrees = degrees;
  spec.marginX = 37;
  spec.marginY = 23;
  spec.backing = b.level;
  spec.backingNoise = b.noise;
  spec.shadow = b.shadow;
  spec.shadowLevel = b.shadowLevel;
  spec.samples = 2;
  spec.seed = seed;
  return testing::MakePage(spec);
}

// On every backing, at the settings file's default threshold, the paper is
// found to the pixel, and a straightened and cut sheet keeps its size with
// no backing (or shadow) left along its edges.
TEST(PaperOnBacking, BoxAndCutAtTheDefaultThreshold) {
  struct Sheet {
    double degrees, width, height;
  };
  constexpr Sheet kSheets[] = {{0, 4, 5}, {1.7, 4, 5}, {-3.2, 3.5, 5.5}, {4.6, 5, 3}};
  unsigned seed = 1;
  ShadowScratch scratch;  // one for every page: nothing of the last page may stay in it
  for (const Backing& b : kBackings)
    for (const Sheet& sh : kSheets) {
      const std::string what = std::string(b.name) + " at " + std::to_string(sh.degrees) + " deg";
      testing::Page page = SheetOn(b, sh.degrees, sh.width, sh.height, ++seed);
      const GrayView in = page.grey.View();
      const ScanLevels levels = MeasureLevels(in);
      ASSERT_EQ(levels.whiteBacking, b.shadow > 0) << what;
      // Whatever threshold is used, noise never reaches it and the paper is above it.
      const Rect box = levels.whiteBacking ? FindShadowedPaperBox(in, levels.shadowBelow, scratch)
                                           : FindPaperBox(in, PaperThreshold(levels, kIniDefault));
      const Rect want = page.PaperBounds();
      EXPECT_LE(std::abs(box.left - want.left), 1) << what;
      EXPECT_LE(std::abs(box.top - want.top), 1) << what;
      EXPECT_LE(std::abs(box.right - want.right), 1) << what;
      EXPECT_LE(std::abs(box.bottom - want.bottom), 1) << what;

      std::vector<std::uint8_t> out(page.grey.pixels.size());
      const DeskewResult r = StraightenScan(in.data, out.data(), in.width, in.width, in.height, kPixelGrey8,
                                            kIniDefault, kDeskewCutToPaper);
      ASSERT_EQ(r.code, 0) << what;
      EXPECT_NEAR(r.angle * testing::kToDegrees, sh.degrees, 0.05) << what;
      EXPECT_NEAR(r.width, sh.width * 150, 2) << what;
      EXPECT_NEAR(r.height, sh.height * 150, 2) << what;
      const GrayView sheet{out.data(), r.width, r.height, in.width};
      EXPECT_EQ(testing::DarkJoinedToEdge(sheet, b.DarkBelow()), 0) << what;
      const auto left = DetectSkew(sheet, Rect{0, 0, r.width, r.height});
      ASSERT_TRUE(left) << what;
      EXPECT_NEAR(*left * testing::kToDegrees, 0, 0.05) << what;
      // A 1-bit page keeps no level that tells a shadow from print.
      if (b.shadow) continue;

      // The same sheet as the scanner's 1-bit page (a 1 bit is paper here).
      BitImage bits(in.width, in.height);
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) bits.View().Set(x, y, in.Row(y)[x] > (b.level + 235) / 2);
      std::vector<std::uint8_t> bitsOut(bits.bits.size());
      const DeskewResult rb = StraightenScan(bits.bits.data(), bitsOut.data(), int(bits.stride), in.width, in.height,
                                             kPixelBits1, kIniDefault, kDeskewCutToPaper);
      ASSERT_EQ(rb.code, 0) << what;
      EXPECT_NEAR(rb.width, sh.width * 150, 3) << what;
      EXPECT_NEAR(rb.height, sh.height * 150, 3) << what;
      GrayImage cut(rb.width, rb.height);
      const BitView cutBits{bitsOut.data(), in.width, in.height, bits.stride};
      for (int y = 0; y < rb.height; ++y)
        for (int x = 0; x < rb.width; ++x) cut.View().Row(y)[x] = cutBits.Get(x, y) ? 255 : 0;
      EXPECT_EQ(testing::DarkJoinedToEdge(cut.View(), 128), 0) << what << ", 1-bit";
    }
}

// Scans that differ from a sheet on one even backing, at the settings
// file's default threshold: a rim darker than the backing round the sheet
// (a plate narrower than the scan, the transport's frame beyond it), a
// sheet the scan ended inside (also on white, where no shadow shows at the
// cut), a ragged edge (a side rendered without smoothing). The straightened
// and cut sheet has no pixel of the backing in a band along its edges, its
// size and angle are the sheet's, and its print lies where the sheet has it.
TEST(PaperOnBacking, CutLeavesNoBackingAlongTheEdges) {
  struct Case {
    const char* name;
    Backing backing;
    double degrees;
    int frame = 0;            // columns of the transport's frame (level 12) at both sides
    int cutBottom = 0;        // lines of the sheet's outline the scan ended before
    int samples = 2;          // 1: the sheet's edge a staircase
    bool cornerOnly = false;  // the scan ends across one corner: the rest of the bottom edge shows
    int cutTop = 0;           // lines of the sheet's outline the scan began after
  };
  const Case cases[] = {
      {"grey plate, dark frame", {"noisy", 85, 14}, 2.5, 30},
      {"mid-grey plate, dark frame", {"noisy", 55, 14}, -4.0, 30},
      {"scan ends inside the sheet", {"flat", 55, 0.5}, 3.0, 0, 40},
      {"black, scan ends inside the sheet", {"black", 3, 1.5}, -4.5, 0, 30},
      {"ragged edge on a flat grey", {"flat", 85, 0.5}, 4.0, 0, 0, 1},
      {"white, scan ends inside the sheet", {"white", 244, 2.5, 2, 150}, 3.5, 0, 40},
      {"white, scan ends inside the sheet, other skew", {"white", 244, 2.5, 2, 150}, -4.5, 0, 20},
      {"white, scan ends across a corner", {"white", 244, 2.5, 2, 150}, 2.0, 0, 8, 2, true},
      {"white, scan begins and ends inside the sheet", {"white", 244, 2.5, 2, 150}, -3.0, 0, 30, 2, false, 30},
  };
  constexpr int kBand = 12;       // 2 mm at 150 dpi
  constexpr int kDarkBand = 180;  // below: backing, or backing blended in
  unsigned seed = 70;
  for (const Case& c : cases) {
    testing::PageSpec spec;
    spec.dpi = 150;
    spec.widthInches = 4;
    spec.heightInches = 5;
    spec.angleDegrees = c.degrees;
    spec.marginX = 37 + c.frame;
    spec.marginY = 23;
    spec.backing = c.backing.level;
    spec.backingNoise = c.backing.noise;
    spec.shadow = c.backing.shadow;
    spec.shadowLevel = c.backing.shadowLevel;
    spec.samples = c.samples;
    spec.seed = ++seed;
    testing::Page page = testing::MakePage(spec);
    // Where the print begins on the sheet itself.
    const int sheetWidth = 4 * 150, sheetHeight = 5 * 150;
    std::mt19937 rng(spec.seed);
    const std::vector<std::uint8_t> ink = testing::DrawSheet(spec, sheetWidth, sheetHeight, rng);
    int inkLeft = sheetWidth, inkTop = sheetHeight;
    for (int y = 0; y < sheetHeight; ++y)
      for (int x = 0; x < sheetWidth; ++x)
        if (ink[std::size_t(y) * sheetWidth + x]) inkLeft = std::min(inkLeft, x), inkTop = std::min(inkTop, y);
    GrayView in = page.grey.View();
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < c.frame; ++x) in.Row(y)[x] = in.Row(y)[in.width - 1 - x] = 12;
    if (c.cutBottom) in.height -= spec.marginY + c.cutBottom;
    if (c.cutTop) {
      in.data += (spec.marginY + c.cutTop) * in.stride;
      in.height -= spec.marginY + c.cutTop;
    }
    std::vector<std::uint8_t> out(page.grey.pixels.size());
    const DeskewResult r =
        StraightenScan(in.data, out.data(), in.width, in.width, in.height, kPixelGrey8, kIniDefault, kDeskewCutToPaper);
    ASSERT_EQ(r.code, 0) << c.name;
    EXPECT_NEAR(r.angle * testing::kToDegrees, c.degrees, 0.05) << c.name;
    EXPECT_NEAR(r.width, 4 * 150, 2) << c.name;
    if (c.cutBottom == 0 || c.cornerOnly) EXPECT_NEAR(r.height, 5 * 150, 2) << c.name;
    const GrayView sheet{out.data(), r.width, r.height, in.width};
    long long dark = 0;
    int printLeft = r.width, printTop = r.height;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        if (std::min({x, y, r.width - 1 - x, r.height - 1 - y}) < kBand) {
          dark += sheet.Row(y)[x] < kDarkBand;
        } else if (sheet.Row(y)[x] < 128) {
          printLeft = std::min(printLeft, x), printTop = std::min(printTop, y);
        }
      }
    EXPECT_EQ(dark, 0) << c.name;
    EXPECT_NEAR(printLeft, inkLeft, 2) << c.name;
    if (c.cutTop == 0) EXPECT_NEAR(printTop, inkTop, 2) << c.name;
  }
}

// The user's threshold is kept where it works, and the measured one serves
// where the backing's noise would reach it or the paper lie below it.
TEST(PaperThreshold, KeepsAWorkingRequestAndReplacesOthers) {
  struct Case {
    Backing backing;
    int requested;
    bool kept;
  };
  const Case cases[] = {
      {{"black", 3, 1.5}, 50, true},        {{"black", 3, 1.5}, 128, true},        {{"dark, noisy", 28, 14}, 50, false},
      {{"dark, noisy", 28, 14}, 150, true}, {{"dark, noisy", 28, 14}, 240, false}, {{"mid-grey", 128, 10}, 128, false},
  };
  for (const Case& c : cases) {
    testing::Page page = SheetOn(c.backing, 2, 4, 5, 3);
    const ScanLevels levels = MeasureLevels(page.grey.View());
    EXPECT_TRUE(levels.darkBacking) << c.backing.name;
    EXPECT_NEAR(levels.backing, c.backing.level, 3) << c.backing.name;
    EXPECT_NEAR(levels.paper, 235, 4) << c.backing.name;
    const int t = PaperThreshold(levels, c.requested);
    if (c.kept)
      EXPECT_EQ(t, c.requested) << c.backing.name << " " << c.requested;
    else
      EXPECT_NE(t, c.requested) << c.backing.name << " " << c.requested;
    EXPECT_GT(t, c.backing.level + 5 * c.backing.noise) << c.backing.name;
    EXPECT_LT(t, 235 - 20) << c.backing.name;
  }
  // No backing in view (a page cut to its paper): the request stands.
  GrayImage white(60, 40, 235);
  EXPECT_EQ(PaperThreshold(white.View(), 77), 77);
  EXPECT_FALSE(MeasureLevels(GrayView{}).darkBacking);
}

// Only what is joined to the edge goes, and no deeper than asked.
TEST(ClearEdgeBacking, ClearsWhatTouchesTheEdgeWithinTheDepth) {
  GrayImage image(40, 30, 230);
  const GrayView v = image.View();
  for (int y = 0; y < 30; ++y) v.Row(y)[0] = v.Row(y)[1] = 20;  // a sliver on the left
  for (int x = 2; x < 20; ++x) v.Row(15)[x] = 20;               // a streak joined to it, reaching x = 19
  v.Row(16)[20] = 20;                                           // joined diagonally, but deep
  for (int x = 15; x < 25; ++x) v.Row(20)[x] = 20;              // text, not joined
  std::vector<std::uint32_t> stack;
  EXPECT_EQ(ClearEdgeBacking(v, 100, 255, 12, stack), 60 + 10);
  EXPECT_EQ(v.Row(5)[0], 255);
  EXPECT_EQ(v.Row(15)[11], 255);
  EXPECT_EQ(v.Row(15)[12], 20);  // deeper than 12 from the edge: kept
  EXPECT_EQ(v.Row(20)[15], 20);
  EXPECT_EQ(ClearEdgeBacking(v, 100, 50, 12, stack), 0);  // a fill that is backing itself is refused
}

// Runs along lines must clear exactly what a pixel-by-pixel walk would:
// diagonal joins at a run's ends, runs that wind back inside the band, the
// gap between the left and right bands on a middle line.
TEST(ClearEdgeBacking, ClearsWhatAPixelWalkClears) {
  struct Case {
    int w, h, depth, darkPercent;
  };
  const Case cases[] = {{1, 1, 1, 100},   {1, 17, 3, 60},   {23, 1, 2, 60},  {40, 30, 5, 45},
                        {40, 30, 12, 55}, {64, 48, 40, 50}, {97, 61, 9, 58}, {31, 80, 15, 62}};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 100; };
  std::vector<std::uint32_t> stack;
  for (const Case& c : cases)
    for (int round = 0; round < 4; ++round) {
      std::vector<std::uint8_t> a(std::size_t(c.w) * c.h);
      for (auto& v : a) v = int(next()) < c.darkPercent ? 20 : 230;
      // The pixel walk's answer: every dark pixel in the band joined to the
      // edge through dark band pixels.
      std::vector<char> joined;
      const long long want = testing::DarkJoinedToEdge(GrayView{a.data(), c.w, c.h, c.w}, 101, c.depth, &joined);
      std::vector<std::uint8_t> expected = a;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (joined[i]) expected[i] = 255;
      const long long got = ClearEdgeBacking(GrayView{a.data(), c.w, c.h, c.w}, 100, 255, c.depth, stack);
      const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " + std::to_string(c.depth);
      EXPECT_EQ(a, expected) << at;
      EXPECT_EQ(got, want) << at;
    }
}

// The search that stops once the lines rule a box out must find the box
// that the lines and the columns together give, with the same spans when
// there is one: on every backing, and on a sheet cut to its paper (print
// is then the first dark met from the rim), at several shadow levels.
TEST(ShadowBox, LinesAloneDecideOnlyWhereTheyRuleTheBoxOut) {
  unsigned seed = 40;
  ShadowScratch quick, full;
  int boxes = 0, ruledOut = 0;
  for (const Backing& b : kBackings)
    for (const double degrees : {0.0, 2.3}) {
      testing::Page page = SheetOn(b, degrees, 4, 5, ++seed);
      const GrayView in = page.grey.View();
      std::vector<std::uint8_t> cut(page.grey.pixels.size());
      const DeskewResult r = StraightenScan(in.data, cut.data(), in.width, in.width, in.height, kPixelGrey8,
                                            kIniDefault, kDeskewCutToPaper);
      ASSERT_EQ(r.code, 0) << b.name;
      const GrayView sheet{cut.data(), r.width, r.height, in.width};
      for (const GrayView& image : {in, sheet})
        for (const int shadowBelow : {MeasureLevels(image).shadowBelow, 60, 160, 200}) {
          const std::string what = std::string(b.name) + " at " + std::to_string(degrees) + " deg, shadow below " +
                                   std::to_string(shadowBelow) + (image.data == in.data ? "" : ", cut");
          const Rect got = FindShadowedPaperBox(image, shadowBelow, quick);
          FindShadowSpans(image, shadowBelow, full);
          const Rect want = ShadowedPaperBox(full);
          EXPECT_EQ(got, want) << what;
          if (want.Empty()) {
            ++ruledOut;
            continue;
          }
          ++boxes;
          ASSERT_EQ(quick.rows.size(), full.rows.size()) << what;
          ASSERT_EQ(quick.columns.size(), full.columns.size()) << what;
          for (std::size_t i = 0; i < full.rows.size(); ++i)
            ASSERT_TRUE(quick.rows[i].begin == full.rows[i].begin && quick.rows[i].end == full.rows[i].end) << what;
          for (std::size_t i = 0; i < full.columns.size(); ++i)
            ASSERT_TRUE(quick.columns[i].begin == full.columns[i].begin && quick.columns[i].end == full.columns[i].end)
                << what;
        }
    }
  // Both outcomes occur, or the table shows nothing.
  EXPECT_GT(boxes, 0);
  EXPECT_GT(ruledOut, 0);
}

// Each line's span as a pixel-by-pixel walk finds it, on lines of every
// width around the sixteen pixels compared at once, at levels that leave
// every pixel bright or every one dark and in between.
TEST(ShadowBox, LineSpansAreThoseOfAPixelWalk) {
  auto walk = [](const std::uint8_t* p, int n, int below) {
    auto enter = [&](int i, int step) {
      while (i >= 0 && i < n && p[i] > below) i += step;
      while (i >= 0 && i < n && p[i] <= below) i += step;
      return i >= 0 && i < n ? i : -1;
    };
    const int begin = enter(0, 1), last = begin < 0 ? -1 : enter(n - 1, -1);
    return begin < 0 || last < begin ? Span{} : Span{begin, last + 1};
  };
  std::mt19937 rng(5);
  ShadowScratch scratch;
  for (const int width : {1, 2, 15, 16, 17, 31, 33, 64, 100, 257})
    for (const int below : {-1, 0, 90, 150, 254, 255}) {
      GrayImage image(width, 24);
      for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.View().Row(y);
        // Bright lines with a dark run or two at random places, some all dark.
        const int kind = y % 4;
        for (int x = 0; x < width; ++x) row[x] = kind == 3 ? std::uint8_t(rng() % 100) : std::uint8_t(200 + rng() % 56);
        for (int run = 0; run < kind && width > 2; ++run) {
          const int from = int(rng() % unsigned(width)), length = 1 + int(rng() % unsigned(width / 2 + 1));
          for (int x = from; x < std::min(width, from + length); ++x) row[x] = std::uint8_t(rng() % 160);
        }
      }
      FindShadowSpans(image.View(), below, scratch);
      for (int y = 0; y < image.height; ++y) {
        const Span want = walk(image.View().Row(y), width, below), got = scratch.rows[std::size_t(y)];
        EXPECT_TRUE(got.begin == want.begin && got.end == want.end)
            << "width " << width << ", below " << below << ", line " << y << ": " << got.begin << "-" << got.end
            << " instead of " << want.begin << "-" << want.end;
      }
    }
}

}  // namespace
}  // namespace docimage
