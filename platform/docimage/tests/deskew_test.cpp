#include "platform/docimage/deskew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/docimage/paperbox.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"

namespace docimage {
namespace {

constexpr int kThreshold = 100;

testing::Page SkewedSheet(double degrees, int margin, bool text = true) {
  testing::PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = 4;
  spec.heightInches = 5;
  spec.angleDegrees = degrees;
  spec.marginX = spec.marginY = margin;
  spec.text = text;
  spec.samples = 2;
  return testing::MakePage(spec);
}

// The straightened sheet sits at the top left, the size of the sheet, with
// level text lines and white (or the backing) past it.
TEST(StraightenScan, GreySheetOnTheBacking) {
  for (int mode : {kDeskewCutToPaper | kDeskewKeepBacking, kDeskewCutToPaper}) {
    testing::Page page = SkewedSheet(-3.4, 30);
    const GrayView in = page.grey.View();
    std::vector<std::uint8_t> out(page.grey.pixels.size() + 77, 0xAB);
    const DeskewResult r =
        StraightenScan(in.data, out.data(), in.width, in.width, in.height, kPixelGrey8, kThreshold, mode);
    ASSERT_EQ(r.code, 0);
    EXPECT_NEAR(r.angle * testing::kToDegrees, -3.4, 0.05);
    EXPECT_NEAR(r.width, 800, 2);
    EXPECT_NEAR(r.height, 1000, 2);
    const GrayView result{out.data(), in.width, in.height, in.width};
    const auto level = DetectSkew(result, Rect{0, 0, r.width, r.height});
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level * testing::kToDegrees, 0, 0.05);
    const std::uint8_t past = result.Row(r.height + 5)[r.width + 5];
    if (mode & kDeskewKeepBacking)
      EXPECT_LT(past, 60);
    else
      EXPECT_EQ(past, 255);
    EXPECT_EQ(out.back(), 0xAB);  // nothing written past the page
  }
}

TEST(StraightenScan, BilevelAndPlanarColour) {
  testing::Page page = SkewedSheet(2.2, 24);
  const GrayView grey = page.grey.View();
  // 1-bit as the driver hands it over: a 1 bit is paper.
  BitImage bits = testing::Binarise(page.grey);
  for (auto& b : bits.bits) b = std::uint8_t(~b);
  std::vector<std::uint8_t> out(bits.bits.size());
  DeskewResult r = StraightenScan(bits.bits.data(), out.data(), int(bits.stride), bits.width, bits.height, kPixelBits1,
                                  kThreshold, kDeskewCutToPaper);
  ASSERT_EQ(r.code, 0);
  EXPECT_NEAR(r.angle * testing::kToDegrees, 2.2, 0.05);
  EXPECT_NEAR(r.width, 800, 3);
  EXPECT_NEAR(r.height, 1000, 3);
  const BitView straightened{out.data(), bits.width, bits.height, bits.stride};
  EXPECT_EQ(FindPaperBox(straightened, true).left, 0);
  EXPECT_EQ(FindPaperBox(straightened, true).top, 0);

  // Three plane rows per line, the same sheet in each plane.
  const int bpl = grey.width + 3;
  std::vector<std::uint8_t> planar(std::size_t(bpl) * 3 * grey.height, 0);
  for (int y = 0; y < grey.height; ++y)
    for (int p = 0; p < 3; ++p)
      std::memcpy(&planar[(std::size_t(y) * 3 + p) * bpl], grey.Row(y), std::size_t(grey.width));
  std::vector<std::uint8_t> colour(planar.size());
  r = StraightenScan(planar.data(), colour.data(), bpl, grey.width, grey.height, kPixelPlanar24, kThreshold,
                     kDeskewCutToPaper | kDeskewKeepBacking);
  ASSERT_EQ(r.code, 0);
  EXPECT_NEAR(r.angle * testing::kToDegrees, 2.2, 0.05);
  for (int y = 0; y < grey.height; y += 97)
    for (int p = 1; p < 3; ++p)
      EXPECT_EQ(0, std::memcmp(&colour[std::size_t(y) * 3 * bpl], &colour[(std::size_t(y) * 3 + p) * bpl],
                               std::size_t(grey.width)));
}

// A sheet wider than the scan shows no edge: the text gives the skew, and
// without text there is nothing to go by.
TEST(StraightenScan, WithoutEdgesTheTextDecides) {
  testing::Page page = SkewedSheet(1.6, 0);
  // Cut away the backing corners: only paper remains.
  const GrayView full = page.grey.View();
  const int w = full.width - 160, h = full.height - 160;
  GrayImage inner(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(inner.View().Row(y), full.Row(y + 80) + 80, std::size_t(w));
  std::vector<std::uint8_t> out(inner.pixels.size());
  DeskewResult r = StraightenScan(inner.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
  ASSERT_EQ(r.code, 0);
  EXPECT_NEAR(r.angle * testing::kToDegrees, 1.6, 0.05);

  GrayImage blank(w, h, 230);
  r = StraightenScan(blank.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(out, blank.pixels);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);

  GrayImage backing(w, h, 20);  // no sheet at all
  r = StraightenScan(backing.pixels.data(), out.data(), w, w, h, kPixelGrey8, kThreshold, 6);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(out, backing.pixels);
}

// A side as the scanner sees it inside a sheet printed with a grey ramp:
// the level grows steadily across and down, so the threshold's boundary is a
// straight line at a slant (about 16 degrees off the vertical), though the
// sheet lies straight. `falling` turns the ramp to grow leftwards.
GrayImage RampInsideSheet(bool falling) {
  const int w = 872, h = 356, x0 = 164, y0 = 122;
  GrayImage g(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int across = falling ? 1653 - (x0 + x) : x0 + x;
      g.pixels[std::size_t(y) * w + x] = std::uint8_t(30 + across * 150 / 1654 + (y0 + y) * 60 / 2339);
    }
  return g;
}

// A ramp whose threshold boundary crosses the middle of the page, tilted by
// `degrees` off the vertical (or off the level): its dark side is no
// backing, the level changes by one grey level every five pixels.
GrayImage Ramp(double degrees, bool levelBoundary) {
  const int w = 872, h = 356;
  const double t = std::tan(degrees * std::numbers::pi / 180);
  GrayImage g(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - w / 2, dy = y - h / 2;
      const double u = levelBoundary ? dy - dx * t : dx + dy * t;
      g.pixels[std::size_t(y) * w + x] = std::uint8_t(std::clamp(int(std::lround(128 + u / 5)), 0, 255));
    }
  return g;
}

// A light band between two dark ramps, levels stepping across and down
// on their own (as a printed ramp's do): two parallel boundaries, each a
// staircase rather than a straight line.
GrayImage LightBand() {
  const int w = 872, h = 356;
  GrayImage g(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int q = x / 10 - w / 20 + y / 40 - 4;
      g.pixels[std::size_t(y) * w + x] = std::uint8_t(std::clamp(220 - 3 * std::abs(q), 0, 255));
    }
  return g;
}

// A sheet wider and longer than the scan: only what is printed on it shows.
GrayImage InsideSheet(double degrees, bool text) {
  testing::Page page = SkewedSheet(degrees, 0, text);
  const GrayView full = page.grey.View();
  const int w = full.width - 200, h = full.height - 200;
  GrayImage inner(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(inner.View().Row(y), full.Row(y + 100) + 100, std::size_t(w));
  return inner;
}

// 1-bit as the driver hands a line-art page over: a 1 bit is paper. The
// scanner's fixed threshold, or its ordered dither.
BitImage AsLineArt(const GrayImage& grey, bool dither) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  BitImage bits(grey.width, grey.height);
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) {
      const int level = dither ? kBayer[y & 3][x & 3] * 16 + 8 : 128;
      bits.View().Set(x, y, grey.pixels[std::size_t(y) * grey.width + x] >= level);
    }
  return bits;
}

// What the deskew must make of pages with and without a measurable skew:
// the sheet's edges against the backing or its text lines give the angle;
// straight boundaries in what is printed on the sheet are no sheet edges,
// and a page without a reliable angle is left exactly as it came.
TEST(StraightenScan, MeasuresTheSheetOrLeavesItUnturned) {
  constexpr double kNone = 99;  // the page must come back untouched, code 1
  struct Case {
    const char* name;
    std::function<GrayImage()> page;
    double degrees;       // the skew to find, or kNone
    bool dither = false;  // 1-bit by ordered dither instead of the threshold
  };
  const Case cases[] = {
      {"ramp inside the sheet, rising", [] { return RampInsideSheet(false); }, kNone},
      {"ramp inside the sheet, falling", [] { return RampInsideSheet(true); }, kNone},
      {"ramp, boundary 7 degrees off the vertical", [] { return Ramp(7, false); }, kNone},
      {"ramp, boundary 3 degrees off the level", [] { return Ramp(-3, true); }, kNone},
      {"light band between ramps", [] { return LightBand(); }, kNone},
      {"ramp, dithered", [] { return Ramp(7, false); }, kNone, true},
      {"straight text", [] { return InsideSheet(0, true); }, 0},
      {"text falling right", [] { return InsideSheet(2.7, true); }, 2.7},
      {"text rising right", [] { return InsideSheet(-3.1, true); }, -3.1},
      {"blank sheet on the backing, straight", [] { return SkewedSheet(0, 30, false).grey; }, 0},
      {"blank sheet on the backing, turned", [] { return SkewedSheet(1.8, 30, false).grey; }, 1.8},
      {"blank sheet on the backing, turned back", [] { return SkewedSheet(-2.4, 30, false).grey; }, -2.4},
  };
  for (const Case& c : cases) {
    GrayImage grey = c.page();
    const BitImage bits = AsLineArt(grey, c.dither);
    for (bool bilevel : {false, true}) {
      if (c.dither && !bilevel) continue;
      SCOPED_TRACE(std::string(c.name) + (bilevel ? ", 1-bit" : ", grey"));
      const std::vector<std::uint8_t>& in = bilevel ? bits.bits : grey.pixels;
      const int bpl = bilevel ? int(bits.stride) : grey.width;
      std::vector<std::uint8_t> out(in.size(), 0x5A);
      const DeskewResult r =
          StraightenScan(in.data(), out.data(), bpl, grey.width, grey.height, bilevel ? kPixelBits1 : kPixelGrey8,
                         kThreshold, kDeskewCutToPaper | kDeskewKeepBacking);
      if (c.degrees == kNone) {
        EXPECT_EQ(r.code, 1) << "turned by " << r.angle * testing::kToDegrees;
        EXPECT_EQ(r.angle, 0);
        EXPECT_TRUE(out == in);
        EXPECT_EQ(r.width, grey.width);
        EXPECT_EQ(r.height, grey.height);
      } else {
        EXPECT_EQ(r.code, 0);
        EXPECT_NEAR(r.angle * testing::kToDegrees, c.degrees, 0.05);
      }
    }
  }
}

TEST(StraightenScan, RefusesUnusableArguments) {
  std::vector<std::uint8_t> in(64 * 64, 200), out(64 * 64, 0x5A);
  struct Case {
    const char* name;
    const std::uint8_t* src;
    std::uint8_t* dst;
    int bpl, width, lines, code;
  };
  const Case cases[] = {
      {"no source", nullptr, out.data(), 64, 64, 64, 8},
      {"no destination", in.data(), nullptr, 64, 64, 64, 8},
      {"zero width", in.data(), out.data(), 64, 0, 64, 8},
      {"zero lines", in.data(), out.data(), 64, 64, 0, 8},
      {"negative lines", in.data(), out.data(), 64, 64, -3, 8},
      {"line shorter than width", in.data(), out.data(), 63, 64, 64, 8},
      {"1-bit line too short", in.data(), out.data(), 7, 64, 64, 1},
      {"interleaved colour", in.data(), out.data(), 64, 16, 16, 24},
      {"16-bit", in.data(), out.data(), 64, 16, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StraightenScan(c.src, c.dst, c.bpl, c.width, c.lines, c.code, kThreshold, 6).code, -1) << c.name;
    EXPECT_EQ(out, std::vector<std::uint8_t>(64 * 64, 0x5A)) << c.name;
  }
}

}  // namespace
}  // namespace docimage
