/*
 * Checks how a packed image mode splits into its parts, turns into text and passes a depth mask.
 * Each mode goes through Decompose and its parts back through Compose, so the two must change
 * together. The tests share no state.
 */
#include "tags/imagetype.h"

#include <gtest/gtest.h>

namespace {

using namespace imagetype;

TEST(ImageType, ModeLinksToSamplesBitsAndPhotometric) {
  struct Case {
    int32_t mode;
    int32_t s, b, p;
    std::optional<int32_t> scanBits;
    int32_t method;
  };
  // The low byte is bits, the next samples, then method, then scan bits: 0xC030108 gives 8, 1, 3
  // and 12.
  const Case cases[] = {
      {0x101, 1, 1, 0, std::nullopt, 0}, {0x108, 1, 8, 0, std::nullopt, 0}, {0x308, 3, 8, 2, std::nullopt, 0},
      {0x20108, 1, 8, 3, 0, 2},          {0xC030108, 1, 8, 3, 12, 3},
  };
  for (const auto& c : cases) {
    Parts p = Decompose(c.mode);
    EXPECT_EQ(p.samplesPerPixel, c.s) << std::hex << c.mode;
    EXPECT_EQ(p.bitsPerSample, c.b) << std::hex << c.mode;
    EXPECT_EQ(p.photometric, c.p) << std::hex << c.mode;
    EXPECT_EQ(p.scanBitsPerPixel, c.scanBits) << std::hex << c.mode;
    EXPECT_EQ(p.reductionMethod, c.method) << std::hex << c.mode;
    EXPECT_EQ(
        Compose(p.samplesPerPixel, p.bitsPerSample, p.photometric, p.reductionMethod, p.scanBitsPerPixel.value_or(0)),
        c.mode);
  }
  // Without a reduction-method tag a palette reads as a fixed palette.
  EXPECT_EQ(Compose(1, 8, 3, std::nullopt, 6), 0x6030108);
}

TEST(ImageType, Texts) {
  EXPECT_EQ(Format(0x101), "Black and White");
  EXPECT_EQ(Format(0x108), "256-level Gray");
  EXPECT_EQ(Format(0x104), "16-level Gray");
  EXPECT_EQ(Format(0x308), "24-bit Color");
  EXPECT_EQ(Format(0x20108), "256-Color Optimized Palette");
  EXPECT_EQ(Format(0xC030108), "12-Bit Color -> 8-Bit Palette");
  EXPECT_STREQ(Describe(0x108).format, "%d-level Gray");
}

TEST(ImageType, ModeLimitRestrictions) {
  const std::vector<int32_t> types = {0x101, 0x108, 0x308, 0x302, 0x20108, 0x6030108};
  using V = std::vector<int32_t>;
  EXPECT_EQ(RestrictModes(types, 0), (V{0x101}));
  // Bit n - 1 admits n bits per pixel, so 0x80 lets in 8-bit gray and bit 23 24-bit colour. An
  // empty mask still leaves 0x101.
  EXPECT_EQ(RestrictModes(types, 0x80 | (1u << 23)), (V{0x108, 0x308}));
  EXPECT_EQ(RestrictModes(types, 0xFFFFFFFFu), (V{0x101, 0x108, 0x308, 0x20108}));
  EXPECT_EQ(RestrictSamples(0), (V{1}));
  EXPECT_EQ(RestrictSamples(1u << 23), (V{3}));
  EXPECT_EQ(RestrictBits(0, false), (V{1}));
  // Here bit 0 means 1 bit and bit 30 means 8.
  EXPECT_EQ(RestrictBits(0x40000001u, false), (V{1, 8}));
  EXPECT_EQ(RestrictBits(0x20000000u, false), (V{4}));
  EXPECT_EQ(RestrictBits(1u << 23, true), (V{8}));
}

TEST(ImageType, ColorMap) {
  for (int32_t plane = 0; plane < 3; ++plane) {
    // 215 is 5*36 + 5*6 + 5, the top corner of a 6 x 6 x 6 colour cube, hence 255 in all three
    // planes.
    EXPECT_EQ(ColorMapEntry(215 + 256 * plane, 8), 255);
    EXPECT_EQ(ColorMapEntry(0 + 256 * plane, 8), 0);
    EXPECT_EQ(ColorMapEntry(7 + 16 * plane, 4), 65535);
    EXPECT_EQ(ColorMapEntry(0 + 16 * plane, 4), 0);
    EXPECT_EQ(ColorMapEntry(8 + 16 * plane, 4), 0);
  }
  EXPECT_EQ(ColorMapEntry(36, 8), 51);  // steps of 51 on 0..255
}

}  // namespace
