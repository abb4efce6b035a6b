#include "device/bmpwriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small reader of what the writer produces: the picture as RGB triples,
// top row first, through the palette where there is one.
struct Decoded {
  int width = 0, height = 0, bits = 0;
  std::vector<std::array<uint8_t, 3>> rgb;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

Decoded Decode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  Decoded d;
  EXPECT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  const uint32_t offset = U32(b, 10);
  d.width = static_cast<int>(U32(b, 18));
  d.height = static_cast<int>(U32(b, 22));
  d.bits = U16(b, 28);
  const uint32_t colours = U32(b, 46);
  EXPECT_EQ(offset, 54 + 4 * colours);
  const size_t row = ((size_t(d.width) * d.bits + 31) / 32) * 4;
  EXPECT_EQ(U32(b, 34), row * d.height);
  EXPECT_EQ(b.size(), offset + row * d.height);
  for (int y = 0; y < d.height; ++y) {
    const uint8_t* r = b.data() + offset + row * (d.height - 1 - y);
    for (int x = 0; x < d.width; ++x) {
      uint32_t index = 0;
      if (d.bits == 24) {
        d.rgb.push_back({r[3 * x + 2], r[3 * x + 1], r[3 * x]});
        continue;
      }
      index = d.bits == 8 ? r[x] : (r[x / 8] >> (7 - x % 8)) & 1;
      const uint8_t* p = b.data() + 54 + 4 * index;
      d.rgb.push_back({p[2], p[1], p[0]});
    }
  }
  return d;
}

// Each test runs in a process of its own, alongside the others: every test
// writes a file of its own.
class BitmapTest : public ::testing::Test {
 protected:
  fs::path file =
      fs::temp_directory_path() /
      (std::string("vz_bmpwriter_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bmp");
  void TearDown() override { fs::remove(file); }
};

TEST_F(BitmapTest, OneBitSetBitIsBlack) {
  // 10 pixels wide: 1100000001 on row 0, all white on row 1.
  std::vector<uint8_t> data = {0xC0, 0x40, 0x00, 0x00};
  vzdev::ImageRecord r{data.data(), 0, 0, 10, 2, 2, 1, 1, 0};
  ASSERT_TRUE(vz::WriteBitmapFile(file, r));
  const Decoded d = Decode(file);
  ASSERT_EQ(d.rgb.size(), 20u);
  const std::array<uint8_t, 3> black{0, 0, 0}, white{255, 255, 255};
  EXPECT_EQ(d.rgb[0], black);
  EXPECT_EQ(d.rgb[1], black);
  EXPECT_EQ(d.rgb[2], white);
  EXPECT_EQ(d.rgb[9], black);
  EXPECT_EQ(d.rgb[10], white);
}

TEST_F(BitmapTest, GreyRowsKeepTheirOrderAndPadding) {
  // 3 pixels, line stride 5 (extra bytes are not pixels).
  std::vector<uint8_t> data = {10, 20, 30, 99, 99, 40, 50, 60, 99, 99};
  vzdev::ImageRecord r{data.data(), 0, 0, 3, 2, 5, 8, 1, 0};
  ASSERT_TRUE(vz::WriteBitmapFile(file, r));
  const Decoded d = Decode(file);
  ASSERT_EQ(d.bits, 8);
  EXPECT_EQ(d.rgb[0][0], 10);
  EXPECT_EQ(d.rgb[2][0], 30);
  EXPECT_EQ(d.rgb[3][0], 40);
  EXPECT_EQ(d.rgb[5][1], 60);
}

TEST_F(BitmapTest, ColourFromInterleavedAndFromPlanes) {
  // Two pixels: red-ish (200, 10, 20) and blue-ish (5, 6, 250).
  std::vector<uint8_t> interleaved = {200, 10, 20, 5, 6, 250};
  std::vector<uint8_t> planar = {200, 5, 10, 6, 20, 250};  // R plane, G plane, B plane of one line
  for (auto [data, layout] : {std::pair{&interleaved, 0}, std::pair{&planar, 1}}) {
    vzdev::ImageRecord r{data->data(), 0, 0, 2, 1, layout ? 2 : 6, 8, 3, layout};
    ASSERT_TRUE(vz::WriteBitmapFile(file, r)) << layout;
    const Decoded d = Decode(file);
    ASSERT_EQ(d.bits, 24);
    EXPECT_EQ(d.rgb[0], (std::array<uint8_t, 3>{200, 10, 20})) << layout;
    EXPECT_EQ(d.rgb[1], (std::array<uint8_t, 3>{5, 6, 250})) << layout;
  }
}

TEST_F(BitmapTest, RefusesWhatItCannotWrite) {
  std::vector<uint8_t> data(64, 0);
  const std::vector<vzdev::ImageRecord> bad = {
      {data.data(), 0, 0, 4, 0, 4, 8, 1, 0},  // no lines
      {data.data(), 0, 0, 4, 2, 0, 8, 1, 0},  // no line size
      {data.data(), 0, 0, 4, 2, 4, 4, 1, 0},  // 4 bits per pixel
      {data.data(), 0, 0, 4, 2, 4, 8, 2, 0},  // 16 bits per pixel
      {data.data(), 0, 0, 8, 2, 4, 8, 1, 0},  // lines shorter than the width
      {nullptr, 0, 0, 4, 2, 4, 8, 1, 0},      // no image
  };
  for (const vzdev::ImageRecord& r : bad) EXPECT_FALSE(vz::WriteBitmapFile(file, r));
  vzdev::ImageRecord good{data.data(), 0, 0, 4, 2, 4, 8, 1, 0};
  EXPECT_FALSE(vz::WriteBitmapFile(fs::temp_directory_path() / "no-such-dir" / "x.bmp", good));
}

}  // namespace
