// The page buffer's copies stay inside its block.
#include <gtest/gtest.h>

#include <vector>

#include "device/pagebuffers.h"

namespace {

TEST(VirtualBuffer, CopiesStayInsideTheBlock) {
  CVirtualBuffer b;
  const std::vector<uint8_t> src(64, 7);
  std::vector<uint8_t> dst(64, 0);
  EXPECT_EQ(b.Read(dst.data(), 0, 1), nullptr);  // no block
  // A write of nothing makes a block as long as its offset.
  ASSERT_NE(b.Write(40, src.data(), 0), nullptr);
  EXPECT_EQ(b.GetLength(), 40u);
  EXPECT_EQ(b.Write(30, src.data(), 11), nullptr);
  EXPECT_EQ(b.Write(SIZE_MAX, src.data(), 2), nullptr);
  EXPECT_EQ(b.Write(30, src.data(), 10), b.GetData() + 30);
  EXPECT_EQ(b.Read(dst.data(), 30, 10), dst.data());
  EXPECT_EQ(dst[9], 7);
  EXPECT_EQ(b.Read(dst.data(), 30, 11), nullptr);
  EXPECT_EQ(b.Read(dst.data(), SIZE_MAX, 2), nullptr);
  // A new block is fresh.
  ASSERT_TRUE(b.Allocate(40));
  EXPECT_EQ(b.Read(dst.data(), 30, 10), dst.data());
  EXPECT_EQ(dst[0], 0);
  b.Free();
  EXPECT_TRUE(b.IsEmpty());
}

}  // namespace
