// Binarisation against the ground truth of generated pages: the fixed
// threshold and error diffusion of the binarising filter, and the adaptive
// text binarisation of the text-enhancement engine and table binarizer.
#include "platform/docimage/binarize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/docimage/adaptive.h"
#include "platform/docimage/textenhance.h"
#include "synthpage.h"

namespace docimage {
namespace {

long long SetBits(const std::vector<std::uint8_t>& v) {
  long long n = 0;
  for (std::uint8_t b : v) n += __builtin_popcount(b);
  return n;
}

TEST(FixedThreshold, DarkerThanTheThresholdIsBlackAndPaddingIsWhite) {
  // 13 pixels in grey lines of 16 bytes; the result is asked 32 pixels wide
  // (as the filter asks for whole 32-pixel lines), in place.
  const int w = 13, h = 3;
  std::vector<std::uint8_t> page(16 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 16; ++x) page[std::size_t(y * 16 + x)] = std::uint8_t(x * 20);
  DiffusionArgs a;
  a.src = page.data();
  a.srcStride = 16;
  a.srcWidth = 13;
  a.dst = page.data();
  a.dstStride = 4;
  a.width = 32;
  a.height = h;
  a.threshold = 100;  // x * 20 < 100 for x < 5
  ThresholdRect(a);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(page[std::size_t(y * 4)], 0xF8) << y;  // pixels 0..4 black
    EXPECT_EQ(page[std::size_t(y * 4 + 1)], 0);
    EXPECT_EQ(page[std::size_t(y * 4 + 2)], 0);  // beyond the grey line: white
    EXPECT_EQ(page[std::size_t(y * 4 + 3)], 0);
  }
  (void)w;
}

TEST(FixedThreshold, NeverReadsPastTheGreyLine) {
  // The exact-size buffer lets the address sanitizer catch a read past
  // the last grey line when the result is wider than the source.
  const int h = 5;
  std::vector<std::uint8_t> grey(36 * h, 0);
  std::vector<std::uint8_t> bits(8 * h, 0xAA);
  DiffusionArgs a{grey.data(), 36, 36, bits.data(), 8, 64, h, 128, 0};
  ThresholdRect(a);
  DiffuseError(a);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(bits[std::size_t(y * 8 + 4)] & 0xF0, 0xF0);  // pixels 32..35 are black
    EXPECT_EQ(bits[std::size_t(y * 8 + 5)], 0);            // 40..63 white
  }
}

TEST(ErrorDiffusion, DensityFollowsTheGreyLevelAndPiecesAlternateLikeTheWhole) {
  const int w = 64, h = 64;
  for (int level : {32, 128, 200}) {
    std::vector<std::uint8_t> grey(std::size_t(w) * h, std::uint8_t(level));
    std::vector<std::uint8_t> bits(std::size_t(w / 8) * h, 0);
    DiffusionArgs a{grey.data(), w, w, bits.data(), w / 8, w, h, 128, 0};
    DiffuseError(a);
    const double black = double(SetBits(bits)) / (w * h);
    EXPECT_NEAR(black, 1.0 - level / 255.0, 0.03) << level;
  }
  // In place (grey lines of 64 bytes become bit lines of 8) as into a
  // separate buffer.
  std::vector<std::uint8_t> ramp(std::size_t(w) * 16);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint8_t(i * 3);
  std::vector<std::uint8_t> apart(std::size_t(w / 8) * 16);
  DiffuseError({ramp.data(), w, w, apart.data(), w / 8, w, 16, 128, 0});
  DiffuseError({ramp.data(), w, w, ramp.data(), w / 8, w, 16, 128, 0});
  EXPECT_TRUE(std::equal(apart.begin(), apart.end(), ramp.begin()));

  // The serpentine direction follows the line's place on the page: a piece
  // starting at an odd line runs its first line right to left.
  std::vector<std::uint8_t> grey(std::size_t(w) * 2, 100);
  std::vector<std::uint8_t> even(std::size_t(w / 8), 0), odd(std::size_t(w / 8), 0);
  DiffusionArgs a{grey.data(), w, w, even.data(), w / 8, w, 1, 128, 0};
  DiffuseError(a);
  a.dst = odd.data();
  a.firstLine = 1;
  DiffuseError(a);
  std::vector<std::uint8_t> mirrored(even.size());
  for (int x = 0; x < w; ++x)
    if ((even[std::size_t(x / 8)] >> (7 - x % 8)) & 1)
      mirrored[std::size_t((w - 1 - x) / 8)] |= std::uint8_t(0x80 >> ((w - 1 - x) % 8));
  EXPECT_EQ(odd, mirrored);
}

struct TextPage {
  const char* name;
  int paper, gradient, contrast;
  double noise;
  double maxErrors;  // share of the ink pixels
};

TEST(AdaptiveBinarize, TextStaysLegibleOnAnyPaperAndBeatsSauvola) {
  const TextPage pages[] = {
      // Edge pixels of faint strokes sit within the noise of the paper:
      // some of them flip whatever the method.
      {"black text, white paper", 240, 0, 210, 4, 0.01},
      {"faint text, tinted uneven paper", 215, 70, 45, 4, 0.12},
      {"coloured text (mid grey)", 235, 30, 100, 5, 0.05},
      {"low contrast on dark tint", 150, 40, 40, 3, 0.08},
  };
  const int w = 900, h = 500;
  for (const TextPage& p : pages) {
    synth::Canvas c(w, h);
    std::mt19937 rng(17);
    synth::DrawGlyphText(c, rng, 40, 40, 8, 36, 28, p.contrast);  // about 10 pt at 200 dpi
    const auto grey = c.Render(p.paper, p.gradient, p.noise, 5);
    const auto truth = c.Truth();
    long long inkPixels = 0;
    for (auto t : truth) inkPixels += t;

    const long long stride = (w + 7) / 8;
    std::vector<std::uint8_t> bits(std::size_t(stride) * h, 0);
    ASSERT_TRUE(AdaptiveBinarize({grey.data(), w, w, h}, {bits.data(), stride, true}, {}));
    const long long ours = synth::CountErrors(bits, stride, truth, w, h);
    const long long sauvola = synth::CountErrors(synth::SauvolaReference(grey, w, h, 31, 0.34), stride, truth, w, h);
    EXPECT_LT(double(ours), p.maxErrors * double(inkPixels)) << p.name;
    EXPECT_LT(ours, sauvola) << p.name << ": ours " << ours << ", Sauvola " << sauvola;
  }
}

TEST(AdaptiveBinarize, BlankAndBleedThroughPagesStayWhite) {
  const int w = 800, h = 600;
  struct Case {
    const char* name;
    int paper, gradient, bleed;
    double noise;
  };
  const Case cases[] = {{"clean", 242, 0, 0, 3},
                        {"noisy uneven", 230, 60, 0, 7},
                        {"bleed-through", 238, 20, 16, 4},
                        {"tinted with bleed-through", 190, 30, 14, 4}};
  for (const Case& k : cases) {
    synth::Canvas c(w, h);
    std::mt19937 rng(3);
    if (k.bleed) synth::DrawGlyphText(c, rng, 30, 30, 12, 30, 28, k.bleed, false);
    const auto grey = c.Render(k.paper, k.gradient, k.noise, 9);
    const long long stride = (w + 7) / 8;
    std::vector<std::uint8_t> bits(std::size_t(stride) * h, 0);
    ASSERT_TRUE(AdaptiveBinarize({grey.data(), w, w, h}, {bits.data(), stride, true}, {}));
    EXPECT_LE(SetBits(bits), (long long)w * h / 10000) << k.name;  // at most 0.01 % black
  }
}

// Noisy blank paper, lit unevenly: the noise that passes the threshold here
// and there is lone pixels, which go; Sauvola leaves none either. A lone
// dark dot on the page next to them is too small to be anything but noise;
// a dot of two pixels stays.
TEST(AdaptiveBinarize, NoMoreSpecksOnBlankSidesThanSauvola) {
  const int w = 1200, h = 900;
  const long long stride = (w + 7) / 8;
  for (const double noise : {6.0, 8.0}) {
    synth::Canvas c(w, h);
    auto grey = c.Render(232, 50, noise, 11);
    std::vector<std::uint8_t> bits(std::size_t(stride) * h, 0);
    ASSERT_TRUE(AdaptiveBinarize({grey.data(), w, w, h}, {bits.data(), stride, true}, {}));
    const long long sauvola = SetBits(synth::SauvolaReference(grey, w, h, 15, 0.34));
    EXPECT_LE(SetBits(bits), sauvola) << "noise " << noise;
  }
  synth::Canvas c(w, h);
  auto grey = c.Render(232, 0, 2, 5);
  grey[std::size_t(300) * w + 400] = 20;                                     // lone
  grey[std::size_t(600) * w + 800] = grey[std::size_t(601) * w + 801] = 20;  // two, touching at a corner
  std::vector<std::uint8_t> bits(std::size_t(stride) * h, 0);
  ASSERT_TRUE(AdaptiveBinarize({grey.data(), w, w, h}, {bits.data(), stride, true}, {}));
  const auto ink = [&](int x, int y) { return (bits[std::size_t(y * stride + x / 8)] >> (7 - x % 8)) & 1; };
  EXPECT_EQ(ink(400, 300), 0);
  EXPECT_EQ(ink(800, 600), 1);
  EXPECT_EQ(ink(801, 601), 1);
}

TEST(TextEngine, WritesInvertedLinesOfTheFixedLengthsAndChecksItsArguments) {
  // 45 pixels: grey lines of 48 bytes, 1-bit lines of 8 bytes.
  const int w = 45, h = 40;
  synth::Canvas c(w, h);
  c.Draw({{10, 10, 20, 30}}, 200, true);
  auto dense = c.Render(240, 0, 0, 1);
  std::vector<std::uint8_t> grey(48 * h, 0);
  for (int y = 0; y < h; ++y) std::copy_n(&dense[std::size_t(y * w)], w, &grey[std::size_t(y * 48)]);
  std::vector<std::uint8_t> out(8 * h, 0x5A);
  const EngineImage img{grey.data(), out.data(), w, h};
  ASSERT_EQ(EngineBinarize(img, DefaultEngineParameters()), kTextOk);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool set = (out[std::size_t(y * 8 + x / 8)] >> (7 - x % 8)) & 1;
      const bool ink = x >= 10 && x < 20 && y >= 10 && y < 30;
      EXPECT_EQ(set, !ink) << x << ',' << y;
    }

  EngineParameters bad = DefaultEngineParameters();
  bad.param8 = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(EngineBinarize(img, bad), kTextBadArguments);
  bad = DefaultEngineParameters();
  bad.param10 = 300;
  EXPECT_EQ(EngineBinarize(img, bad), kTextBadArguments);
  EXPECT_EQ(EngineBinarize({nullptr, out.data(), w, h}, DefaultEngineParameters()), kTextBadArguments);
  EXPECT_EQ(EngineBinarize({grey.data(), out.data(), -5, h}, DefaultEngineParameters()), kTextBadArguments);
}

TEST(TableBinarizer, ChecksItsBlocksAndTheOffsetDarkens) {
  const int w = 400, h = 200;
  synth::Canvas c(w, h);
  std::mt19937 rng(8);
  synth::DrawGlyphText(c, rng, 10, 10, 4, 14, 28, 60);
  const auto grey = c.Render(230, 20, 4, 2);
  const int dstLine = int(BitLineBytes(w));
  std::vector<std::uint8_t> out(std::size_t(dstLine) * h);
  auto clearBits = [&] {  // ink is a clear bit
    long long n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += !((out[std::size_t(y * dstLine + x / 8)] >> (7 - x % 8)) & 1);
    return n;
  };
  const TableSource src{grey.data(), w, h, 0, 0, w, h};
  const TableDestination dst{out.data(), std::int32_t(out.size()), dstLine};
  ASSERT_EQ(TableBinarize(src, dst, -50), kTextOk);
  const long long light = clearBits();
  ASSERT_EQ(TableBinarize(src, dst, 0), kTextOk);
  const long long normal = clearBits();
  ASSERT_EQ(TableBinarize(src, dst, 50), kTextOk);
  const long long dark = clearBits();
  EXPECT_LT(light, normal);
  EXPECT_LT(normal, dark);
  // Even the darkest setting keeps the paper's noise out.
  EXPECT_LT(dark, normal * 2);

  const TableSource badSrc[] = {
      {nullptr, w, h, 0, 0, w, h},         {grey.data(), w, h, 1, 0, w, h},  // region past the line
      {grey.data(), w, h, 0, 0, w, h + 1},                                   // region past the page
      {grey.data(), w, h, -1, 0, 10, 10},  {grey.data(), w, h, 0, 0, 0, h},
  };
  for (const TableSource& s : badSrc) EXPECT_EQ(TableBinarize(s, dst, 0), kTextBadArguments);
  EXPECT_EQ(TableBinarize(src, {out.data(), std::int32_t(out.size()) - 1, dstLine}, 0), kTextBadArguments);
  EXPECT_EQ(TableBinarize(src, {out.data(), std::int32_t(out.size()), 10}, 0), kTextBadArguments);
}

}  // namespace
}  // namespace docimage
