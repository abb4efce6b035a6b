/*
 * Checks RotateClockwise on rasters small enough to work out by hand. One test turns an 8-bit
 * image by zero, positive and negative quarter turns. The other covers 1-bit pixels, which change
 * their place within a byte, and 24-bit pixels, whose three bytes must stay together.
 */
#include "platform/imaging/rotate.h"

#include <gtest/gtest.h>

namespace vz::imaging {
namespace {

// Makes an 8-bit raster without row padding; v must hold w * h bytes.
Raster Bytes(int w, int h, std::vector<std::uint8_t> v) {
  Raster r;
  r.width = w;
  r.height = h;
  r.bitsPerPixel = 8;
  r.stride = std::size_t(w);
  r.bytes = std::move(v);
  return r;
}

TEST(Rotate, QuarterTurnsOfAGreyImage) {
  // 1 2 3
  // 4 5 6
  const Raster src = Bytes(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    int turns, w, h;
    std::vector<std::uint8_t> want;
  };
  // One turn reads the left column upwards as the first row, giving 4 1. A turn of -1 equals 3.
  const Case cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, {4, 1, 5, 2, 6, 3}},  {2, 3, 2, {6, 5, 4, 3, 2, 1}},
      {3, 2, 3, {3, 6, 2, 5, 1, 4}}, {-1, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    const Raster r = RotateClockwise(src, c.turns);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    EXPECT_EQ(r.bytes, c.want);
  }
}

TEST(Rotate, BitonalAndColourPixelsKeepTheirPlaces) {
  // 10 x 3 bitonal image with a padded stride of 4 bytes: the L shape
  // "#........." / "#........." / "###......#".
  Raster src;
  src.width = 10;
  src.height = 3;
  src.bitsPerPixel = 1;
  src.stride = 4;
  // The 0xAA bytes are row padding and must not leak into the result.
  src.bytes = {0x80, 0, 0xAA, 0xAA, 0x80, 0, 0xAA, 0xAA, 0xE0, 0x40, 0xAA, 0xAA};
  const Raster r = RotateClockwise(src, 1);
  ASSERT_EQ(r.width, 3);
  ASSERT_EQ(r.height, 10);
  ASSERT_EQ(r.stride, 1u);
  // Left column becomes the top row; the bottom row the left column.
  EXPECT_EQ(r.bytes[0], 0xE0);
  // Rows 1 and 2 come from the rest of the "###" in the bottom row.
  for (int y = 1; y < 9; ++y) EXPECT_EQ(r.bytes[std::size_t(y)], y <= 2 ? 0x80 : 0x00) << y;
  EXPECT_EQ(r.bytes[9], 0x80);
  // Four quarter turns give the image back (packed).
  Raster back = RotateClockwise(RotateClockwise(RotateClockwise(r, 1), 1), 1);
  ASSERT_EQ(back.stride, 2u);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(back.bytes[std::size_t(y) * 2], src.bytes[std::size_t(y) * 4]);
    // Only the top two bits, pixels 8 and 9, belong to the image.
    EXPECT_EQ(back.bytes[std::size_t(y) * 2 + 1] & 0xC0, src.bytes[std::size_t(y) * 4 + 1] & 0xC0);
  }

  Raster rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.bitsPerPixel = 24;
  rgb.stride = 6;
  rgb.bytes = {1, 2, 3, 4, 5, 6};
  const Raster turned = RotateClockwise(rgb, 3);
  EXPECT_EQ(turned.bytes, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
}

}  // namespace
}  // namespace vz::imaging
