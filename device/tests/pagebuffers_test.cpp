// The page buffer's copies stay inside its block.
#include "device/pagebuffers.h"

#include <gtest/gtest.h>

#include <vector>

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

// Bringing a block in ahead keeps every byte, stays inside the block (the
// sanitizers see any touch beyond it), and picks up where the last one ended.
TEST(VirtualBuffer, PrefaultKeepsEveryByteAndStaysInside) {
  struct Case {
    size_t block;
    std::vector<size_t> steps;
  };
  const Case cases[] = {
      {3 * 4096 + 100, {5000, 4096, 3 * 4096 + 100, SIZE_MAX}},  // a step back, the whole block, beyond it
      {1 << 20, {1, 4095, 4097, (1 << 20) - 1, 1 << 20}},
      {4096 * 7 + 1, {SIZE_MAX}},
  };
  for (const Case& c : cases) {
    CVirtualBuffer b;
    ASSERT_TRUE(b.Allocate(c.block));
    for (size_t i = 0; i < c.block; ++i) b.GetData()[i] = uint8_t(i * 7 + 3);
    for (size_t step : c.steps) b.Prefault(step);
    b.WaitPrefault();
    size_t changed = 0;
    for (size_t i = 0; i < c.block; ++i) changed += b.GetData()[i] != uint8_t(i * 7 + 3);
    EXPECT_EQ(changed, 0u) << c.block;
  }
  CVirtualBuffer empty;
  empty.Prefault(4096);  // no block: nothing to bring in
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace

#include "device/pagedelivery.h"

namespace vz {
namespace {

// A replayed page of 1000 x 1000 pixels at 1 bit: 128-byte lines, blocks of
// 64 lines, the last of 40 lines, then the end.
TEST(PageDelivery, DummyPageBlocks) {
  const uint64_t page = 128 * 1000;
  uint64_t done = 0;
  int blocks = 0;
  uint32_t last = 0;
  while (const uint32_t n = DummyBlockBytes(128, page, done)) {
    ASSERT_EQ(n % 128, 0u);
    done += n;
    last = n;
    ++blocks;
  }
  EXPECT_EQ(blocks, 16);
  EXPECT_EQ(last, 5120u);
  EXPECT_EQ(done, page);
  // A line longer than a block goes out whole.
  EXPECT_EQ(DummyBlockBytes(10000, 30000, 0), 10000u);
  EXPECT_EQ(DummyBlockBytes(0, 30000, 0), 0u);
  EXPECT_EQ(WhiteFill(1), 0x00);
  EXPECT_EQ(WhiteFill(8), 0xFF);
}

TEST(PageDelivery, LastPieceAndExtraLine) {
  EXPECT_EQ(WholeLinesOfLastPiece(100, 55, 10), 50u);  // 155 -> 150
  EXPECT_EQ(WholeLinesOfLastPiece(100, 5, 10), 0u);
  EXPECT_EQ(WholeLinesOfLastPiece(95, 20, 10), 15u);  // the page before ended mid-line
  // An odd page of 11 lines read as line pairs: the piece that reaches line
  // 12 loses one line; earlier pieces and one-line pieces keep theirs.
  EXPECT_EQ(DropExtraLine(120, 40, 10, 11), 30u);
  EXPECT_EQ(DropExtraLine(110, 40, 10, 11), 40u);
  EXPECT_EQ(DropExtraLine(120, 10, 10, 11), 10u);
}

}  // namespace
}  // namespace vz
