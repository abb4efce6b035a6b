#include "platform/docimage/rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"
#include "platform/imaging/rotate.h"

namespace docimage {
namespace {

constexpr double kPi = std::numbers::pi;

// A quarter turn about pixel centres must equal the exact quarter turn.
TEST(Rotate, QuarterTurnIsExactGreyAndBilevel) {
  const int w = 37, h = 23;
  GrayImage grey(w, h);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = std::uint8_t(i * 37 % 251);
  BitImage bits(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bits.View().Set(x, y, (x * 7 + y * 3) % 5 < 2);

  const Turn turn{(w - 1) / 2.0, (h - 1) / 2.0, (h - 1) / 2.0, (w - 1) / 2.0, kPi / 2};
  GrayImage turnedGrey(h, w, 0);
  RotateGray(grey.View(), turnedGrey.View(), turn, 0);
  BitImage turnedBits(h, w);
  RotateBits(bits.View(), turnedBits.View(), turn, false);

  vz::imaging::Raster r;
  r.width = w;
  r.height = h;
  r.bitsPerPixel = 8;
  r.stride = std::size_t(w);
  r.bytes = grey.pixels;
  EXPECT_EQ(vz::imaging::RotateClockwise(r, 1).bytes, turnedGrey.pixels);
  r.bitsPerPixel = 1;
  r.stride = std::size_t(bits.stride);
  r.bytes = bits.bits;
  EXPECT_EQ(vz::imaging::RotateClockwise(r, 1).bytes, turnedBits.bits);
}

// Linear interpolation reproduces a linear ramp, so every covered pixel
// must hold the ramp's value at its source point; small and large angles
// take different paths through the rotation.
TEST(Rotate, LandsEachPixelWhereTheTurnSays) {
  const int w = 240, h = 160;
  GrayImage ramp(w, h);
  auto level = [](double x, double y) { return 20 + 0.5 * x + 0.6 * y; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ramp.View().Row(y)[x] = std::uint8_t(std::lround(level(x, y)));
  for (double degrees : {-7.5, 3.0, 19.0, 35.0, 160.0}) {
    const Turn turn{130.2, 70.7, 118.0, 82.5, degrees * kPi / 180};
    GrayImage out(w, h, 0);
    RotateGray(ramp.View(), out.View(), turn, 0);
    const double c = std::cos(turn.angle), s = std::sin(turn.angle);
    int checked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double sx = c * (x - turn.dstX) + s * (y - turn.dstY) + turn.srcX;
        const double sy = -s * (x - turn.dstX) + c * (y - turn.dstY) + turn.srcY;
        if (sx < 1 || sy < 1 || sx > w - 2 || sy > h - 2) continue;  // edges blend with the fill
        ASSERT_NEAR(out.View().Row(y)[x], level(sx, sy), 1.6) << degrees << " deg at " << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, w * h / 3) << degrees;
  }
}

// What the rotation uncovers takes the fill; nothing else appears.
TEST(Rotate, UncoveredAreaTakesTheFill) {
  GrayImage flat(120, 80, 100);
  GrayImage out(120, 80, 0);
  RotateGray(flat.View(), out.View(), {59.5, 39.5, 59.5, 39.5, 30 * kPi / 180}, 7);
  EXPECT_EQ(out.pixels.front(), 7);
  EXPECT_EQ(out.pixels.back(), 7);
  EXPECT_EQ(out.pixels[40 * 120 + 60], 100);
  for (std::uint8_t v : out.pixels) ASSERT_TRUE(v >= 7 && v <= 100);

  BitImage black(120, 80);
  std::fill(black.bits.begin(), black.bits.end(), 0xFF);
  BitImage turned(120, 80);
  RotateBits(black.View(), turned.View(), {59.5, 39.5, 59.5, 39.5, 30 * kPi / 180}, false);
  EXPECT_FALSE(turned.View().Get(0, 0));
  EXPECT_FALSE(turned.View().Get(119, 79));
  EXPECT_TRUE(turned.View().Get(60, 40));
}

// Geometry a caller got wrong: far centres, a near-level angle, NaN. The
// result is all fill or a plain copy, never a read outside the source.
TEST(Rotate, OddGeometryStaysInside) {
  GrayImage src(31, 17, 90);
  BitImage bits(31, 17);
  std::fill(bits.bits.begin(), bits.bits.end(), 0xFF);
  struct Case {
    const char* name;
    Turn turn;
    bool covered;  // the source still lands on the destination
  };
  const Case cases[] = {
      {"far away", {1e8, -1e8, 0, 0, 0.2}, false},
      {"not a number", {0, 0, 0, 0, std::nan("")}, false},
      {"infinite centre", {INFINITY, 0, 0, 0, 0.1}, false},
      {"nearly level", {15, 8, 15, 8, 1e-11}, true},
  };
  for (const Case& c : cases) {
    GrayImage out(29, 19, 1);
    RotateGray(src.View(), out.View(), c.turn, 200);
    BitImage outBits(29, 19);
    RotateBits(bits.View(), outBits.View(), c.turn, false);
    const std::uint8_t centre = out.pixels[9 * 29 + 14];
    EXPECT_EQ(centre, c.covered ? 90 : 200) << c.name;
    EXPECT_EQ(outBits.View().Get(14, 9), c.covered) << c.name;
    for (int y = 0; y < 19; ++y) EXPECT_EQ(outBits.View().Row(y)[3] & 0x07, 0) << c.name << ": padding bits";
  }
}

// Turning a straight page by an angle makes the detector read that angle;
// turning back restores the page up to interpolation blur.
TEST(Rotate, TurnAgreesWithDetectionAndUndoes) {
  testing::PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = 5;
  spec.heightInches = 6;
  spec.samples = 1;
  testing::Page page = testing::MakePage(spec);
  const GrayView in = page.grey.View();
  const double cx = (in.width - 1) / 2.0, cy = (in.height - 1) / 2.0;
  for (double degrees : {2.5, -3.2}) {
    const double a = degrees * kPi / 180;
    GrayImage turned(in.width, in.height);
    RotateGray(in, turned.View(), {cx, cy, cx, cy, a}, 235);
    const auto found = DetectSkew(turned.View());
    ASSERT_TRUE(found);
    EXPECT_NEAR(*found * 180 / kPi, degrees, 0.05);

    // Back again: closer to the page than the page is to itself moved
    // by one pixel.
    GrayImage back(in.width, in.height);
    RotateGray(turned.View(), back.View(), {cx, cy, cx, cy, -a}, 235);
    double restored = 0, shifted = 0;
    for (int y = in.height / 4; y < in.height * 3 / 4; ++y)
      for (int x = in.width / 4; x < in.width * 3 / 4; ++x) {
        restored += std::abs(int(back.View().Row(y)[x]) - int(in.Row(y)[x]));
        shifted += std::abs(int(in.Row(y)[x + 1]) - int(in.Row(y)[x]));
      }
    EXPECT_LT(restored, 0.6 * shifted) << degrees;

    // 1-bit: strokes keep their weight.
    BitImage bits = testing::Binarise(page.grey);
    BitImage turnedBits(in.width, in.height);
    RotateBits(bits.View(), turnedBits.View(), {cx, cy, cx, cy, a}, false);
    auto black = [](const BitImage& b) {
      long count = 0;
      for (std::uint8_t v : b.bits) count += __builtin_popcount(v);
      return count;
    };
    EXPECT_NEAR(double(black(turnedBits)), double(black(bits)), 0.03 * double(black(bits)));
    const auto foundBits = DetectSkew(turnedBits.View(), true);
    ASSERT_TRUE(foundBits);
    EXPECT_NEAR(*foundBits * 180 / kPi, degrees, 0.05);
  }
}

}  // namespace
}  // namespace docimage
