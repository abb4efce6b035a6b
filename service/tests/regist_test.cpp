// The registration arithmetic: marks found in the scan and the block's words.
#include "service/regist.h"

#include <gtest/gtest.h>

#include <vector>

namespace vz::svc {
namespace {

TEST(RegistWords, WorkedExampleAndRanges) {
  struct Case {
    uint32_t i, j;
    std::array<uint16_t, 10> words;
  };
  const Case cases[] = {
      // e = 256, g = 288; word 0 comes out 522 and is raised to 540.
      {0, 0, {540, 586, 256, 288, 202, 228, 167, 188, 123, 139}},
      // i = 29 rows: e = 256 + 20 = 276; j = 29: g = 268.
      {29, 29, {562, 546, 276, 268, 218, 212, 180, 175, 133, 129}},
      // Far too many rows: every word held at its limit, never wrapped through 16 bits.
      {4000000000u, 4000000000u, {600, 420, 310, 200, 250, 150, 210, 120, 160, 90}},
  };
  for (const Case& c : cases) EXPECT_EQ(RegistWords(c.i, c.j), c.words) << c.i << "," << c.j;
  const auto block = RegistBlock(cases[0].words);
  EXPECT_EQ(block[0], 540 >> 8);
  EXPECT_EQ(block[1], 540 & 0xFF);
  EXPECT_EQ(block[19], 139);
}

std::vector<uint8_t> Scan(uint32_t rows, uint32_t top, uint32_t bottom) {
  std::vector<uint8_t> v(rows * kRegistRowBytes, 0);
  for (uint32_t r = 0; r < rows; ++r)
    if (r < top || r >= rows - bottom) v[r * kRegistRowBytes + kRegistMiddleByte] = 0xFF;
  return v;
}

TEST(RegistMarks, CountedFromBothEnds) {
  const auto image = Scan(1000, 12, 30);
  RegistMarks m = FindRegistMarks(image, kRegistRowBytes, 1000);
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.top, 12u);
  EXPECT_EQ(m.bottom, 30u);
  // Every row marked: no registration mark.
  m = FindRegistMarks(Scan(50, 50, 0), kRegistRowBytes, 50);
  EXPECT_FALSE(m.found);
  EXPECT_EQ(m.top, 50u);
}

TEST(RegistMarks, RowCountClampedToTheBuffer) {
  // An area length far beyond the lines read must not read past them.
  const auto image = Scan(100, 5, 7);
  const RegistMarks m = FindRegistMarks(image, kRegistRowBytes, 1 << 30);
  EXPECT_EQ(m.top, 5u);
  EXPECT_EQ(m.bottom, 7u);
  EXPECT_FALSE(FindRegistMarks(image, kRegistRowBytes, -4).found);
  EXPECT_FALSE(FindRegistMarks(image, 100, 100).found);  // rows too short for the middle byte
}

}  // namespace
}  // namespace vz::svc
