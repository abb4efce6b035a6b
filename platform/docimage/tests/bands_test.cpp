// A pass split into bands of lines on several threads must give the bytes
// of the same pass run in one piece: a band that starts its state wrong, or
// bands that miss or overlap lines at their seams, show as differing lines.
#include "platform/docimage/bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/docimage/rotate.h"

namespace docimage {
namespace {

// Noise with a few strokes, so every pixel of a line depends on its sources.
GrayImage Noisy(int w, int h, unsigned seed) {
  GrayImage g(w, h);
  std::mt19937 rng(seed);
  for (auto& p : g.pixels) p = std::uint8_t(rng());
  for (int y = h / 7; y < h; y += h / 7 + 1)
    for (int x = 0; x < w; ++x) g.View().Row(y)[x] = 20;
  return g;
}

BitImage NoisyBits(int w, int h, unsigned seed) {
  BitImage b(w, h);
  std::mt19937 rng(seed);
  for (auto& p : b.bits) p = std::uint8_t(rng());
  return b;
}

// First line where two rasters of the same shape differ, -1 when none.
int FirstDifferentLine(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t line) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return int(i / line);
  return -1;
}

TEST(Bands, CoverEveryLineOnceAndPassOnAFailure) {
  struct Case {
    int lines, bands, minLines, expectedBands;
  };
  for (const Case c : {Case{1, 4, 1, 1}, Case{7, 3, 1, 3}, Case{1000, 4, 64, 4}, Case{200, 4, 64, 3},
                       Case{63, 4, 64, 1}, Case{3001, 9, 1, kMaxBands}, Case{5, 0, 1, 1}}) {
    std::vector<std::atomic<int>> seen(std::size_t(c.lines));
    std::atomic<int> bands{0};
    RunInBands(c.lines, c.bands, c.minLines, [&](int first, int end) {
      ++bands;
      for (int y = first; y < end; ++y) ++seen[std::size_t(y)];
    });
    EXPECT_EQ(bands.load(), c.expectedBands) << c.lines << " lines in " << c.bands;
    for (int y = 0; y < c.lines; ++y) ASSERT_EQ(seen[std::size_t(y)].load(), 1) << "line " << y;
  }
  // A band that fails: the others still end before the failure comes back.
  std::atomic<int> ended{0};
  EXPECT_THROW(RunInBands(400, 4, 1,
                          [&](int first, int) {
                            if (first > 0 && first < 150) throw std::runtime_error("band");
                            ++ended;
                          }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 3);
}

TEST(Bands, RotationInBandsEqualsOnePiece) {
  constexpr double kDeg = std::numbers::pi / 180;
  struct Case {
    int w, h, dw, dh;  // source and destination
    double degrees;
  };
  // Small and large skews, both turns, the two-pass limit's either side,
  // a destination taller or shorter than the source, odd widths.
  for (const Case c : {Case{700, 901, 700, 901, 1.7}, Case{701, 640, 701, 640, -3.1}, Case{333, 1290, 333, 1290, 6},
                       Case{1200, 300, 1200, 300, 0.3}, Case{515, 700, 517, 1000, 19.9},
                       Case{515, 700, 400, 500, -20.1}, Case{640, 480, 640, 700, 35}, Case{97, 530, 97, 530, -12}}) {
    const GrayImage src = Noisy(c.w, c.h, unsigned(c.w * 7 + c.h));
    GrayImage whole(c.dw, c.dh, 1), banded(c.dw, c.dh, 2);
    const Turn turn{c.w * 0.5 - 3.3, c.h * 0.5 + 1.1, c.dw * 0.5, c.dh * 0.5 - 2, c.degrees * kDeg};
    GrayImage in = src;
    RotateGray(in.View(), whole.View(), turn, 77, 1);
    for (int bands = 2; bands <= kMaxBands; ++bands) {
      RotateGray(in.View(), banded.View(), turn, 77, bands);
      EXPECT_EQ(FirstDifferentLine(whole.pixels, banded.pixels, std::size_t(c.dw)), -1)
          << "grey " << c.w << "x" << c.h << " at " << c.degrees << " degrees in " << bands << " bands";
    }
    BitImage bits = NoisyBits(c.w, c.h, unsigned(c.h)), wholeBits(c.dw, c.dh), bandedBits(c.dw, c.dh);
    RotateBits(bits.View(), wholeBits.View(), turn, true, 1);
    RotateBits(bits.View(), bandedBits.View(), turn, true, kMaxBands);
    EXPECT_EQ(FirstDifferentLine(wholeBits.bits, bandedBits.bits, std::size_t(wholeBits.stride)), -1)
        << "1-bit " << c.w << "x" << c.h << " at " << c.degrees << " degrees";
  }
}

}  // namespace
}  // namespace docimage
