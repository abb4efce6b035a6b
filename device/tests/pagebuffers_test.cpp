// The page buffer's copies stay inside its block.
#include "device/pagebuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <psapi.h>
#endif

namespace {

#ifdef _WIN32
// Runs `work` with the process held to one of its processors.
template <class Work>
void OnOneProcessor(Work work) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
  work();
  SetProcessAffinityMask(GetCurrentProcess(), process);
}

// How many of the pages from `from` on are in memory.
size_t PresentPages(const uint8_t* from, size_t pages) {
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> info(pages);
  for (size_t i = 0; i < pages; ++i) info[i].VirtualAddress = const_cast<uint8_t*>(from) + i * 4096;
  if (!QueryWorkingSetEx(GetCurrentProcess(), info.data(), DWORD(pages * sizeof info[0]))) return 0;
  size_t present = 0;
  for (const auto& page : info) present += page.VirtualAttributes.Valid;
  return present;
}

// A fresh block brought in ahead is in memory before anything writes to it:
// on several processors once the workers are done, on one (or without
// workers) at once.
TEST(VirtualBuffer, PrefaultLeavesThePagesInMemory) {
  constexpr size_t kPages = 300;
  PrefaultWorkers workers, none;
  workers.Start(4);
  const auto fresh = [&](PrefaultWorkers& w, const char* how) {
    CVirtualBuffer b;
    ASSERT_TRUE(b.Allocate(kPages * 4096 - 100));
    ASSERT_EQ(PresentPages(b.GetData(), kPages), 0u) << how;
    b.Prefault(b.GetLength(), w);
    b.WaitPrefault();
    EXPECT_EQ(PresentPages(b.GetData(), kPages), kPages) << how;
  };
  fresh(workers, "as the process runs");
  fresh(none, "without workers");
  OnOneProcessor([&] { fresh(workers, "on one processor"); });
}
#endif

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
// sanitizers see any touch beyond it), and picks up where the last one ended;
// on Windows also where the process runs on one processor, which asks for
// the pages on the calling thread.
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
  PrefaultWorkers workers;
  workers.Start(3);
  const auto bringIn = [&](const char* how) {
    for (const Case& c : cases) {
      CVirtualBuffer b;
      ASSERT_TRUE(b.Allocate(c.block));
      for (size_t i = 0; i < c.block; ++i) b.GetData()[i] = uint8_t(i * 7 + 3);
      for (size_t step : c.steps) b.Prefault(step, workers);
      b.WaitPrefault();
      size_t changed = 0;
      for (size_t i = 0; i < c.block; ++i) changed += b.GetData()[i] != uint8_t(i * 7 + 3);
      EXPECT_EQ(changed, 0u) << c.block << ", " << how;
    }
  };
  bringIn("as the process runs");
#ifdef _WIN32
  OnOneProcessor([&] { bringIn("on one processor"); });
#endif
  CVirtualBuffer empty;
  empty.Prefault(4096, workers);  // no block: nothing to bring in
  EXPECT_TRUE(empty.IsEmpty());
  // Once the workers have ended, the pages are asked for on the caller.
  workers.Stop();
  bringIn("after the workers ended");
}

// Every job of every batch runs, also those still queued when the workers
// are told to end, and a batch's wait returns only once its jobs have run;
// with no worker running nothing is queued.
TEST(PrefaultWorkers, RunEveryJobAndWaitForTheirBatch) {
  PrefaultWorkers workers;
  std::vector<std::function<void()>> none;
  EXPECT_EQ(workers.Run(none), nullptr);
  workers.Start(2);
  EXPECT_EQ(workers.Threads(), 2u);
  std::atomic<int> ran{0};
  const auto jobs = [&](int n) {
    std::vector<std::function<void()>> list;
    for (int i = 0; i < n; ++i)
      list.emplace_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ran.fetch_add(1);
      });
    return list;
  };
  auto first = workers.Run(jobs(5));
  ASSERT_NE(first, nullptr);
  first->Wait();
  EXPECT_EQ(ran.load(), 5);
  auto second = workers.Run(jobs(6));
  ASSERT_NE(second, nullptr);
  workers.Stop();  // the queued jobs still run
  EXPECT_EQ(ran.load(), 11);
  second->Wait();
  EXPECT_EQ(workers.Threads(), 0u);
  EXPECT_EQ(workers.Run(jobs(1)), nullptr);
  workers.Start(1);  // started again after an end
  auto empty = workers.Run(jobs(0));
  ASSERT_NE(empty, nullptr);
  empty->Wait();
  EXPECT_EQ(ran.load(), 11);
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

// A side delivered in pieces: each piece counted as it went out, the fast
// mode's extra line of an odd page dropped from whichever piece brings it,
// the last piece cut to whole lines.
TEST(SideDeliveryTest, PiecesCountedWithTheExtraLineDropped) {
  struct Row {
    const char* name;
    bool dropLastLine;
    std::vector<uint32_t> pieces;  // the last one ends the side
    std::vector<uint32_t> kept;
    uint32_t lines;
  } rows[] = {
      {"odd page, extra line in the last piece", true, {40, 40, 45}, {40, 40, 30}, 11},
      {"odd page, extra line in a middle piece", true, {60, 60, 0}, {60, 50, 0}, 11},
      {"no extra line to drop", false, {40, 40, 45}, {40, 40, 40}, 12},
      {"a half line only", true, {5}, {0}, 0},
  };
  PageSession page;
  page.bytesPerLine = 10;
  page.pageLines = 11;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    page.dropLastLine = r.dropLastLine;
    SideDelivery side;
    EXPECT_TRUE(side.FirstPiece());
    std::vector<uint32_t> kept;
    for (size_t i = 0; i + 1 < r.pieces.size(); ++i) kept.push_back(side.Piece(r.pieces[i], page));
    kept.push_back(side.LastPiece(r.pieces.back(), page));
    EXPECT_EQ(kept, r.kept);
    EXPECT_EQ(side.Lines(page), r.lines);
    EXPECT_EQ(side.PutBufferSize(), r.lines * 10);
  }
}

// The side's course as the scan cycle asks about it: a duplex page keeps
// its side only when nothing came; the edge emphasis's held line makes the
// next piece no first one; a new page forgets the reading but not what the
// page start counted, the driver's reset everything.
TEST(SideDeliveryTest, CourseHeldLineAndReplayedPage) {
  PageSession page;
  page.bytesPerLine = 128;
  SideDelivery side;
  EXPECT_FALSE(side.SideCame());
  side.SetPageReadStarted();
  side.SetSideReadEnded();  // short: not one byte went out
  EXPECT_TRUE(side.SideCame());
  EXPECT_TRUE(side.FirstPiece());
  side.SetLastLinePending(true);
  EXPECT_FALSE(side.FirstPiece());
  side.BeginPage();
  EXPECT_FALSE(side.PageReadStarted());
  EXPECT_FALSE(side.SideCame());
  EXPECT_TRUE(side.LastLinePending());
  side.SetLastLinePending(false);
  // A page replayed white goes out in whole-line blocks up to its size.
  const uint64_t pageBytes = 128 * 300;
  uint32_t blocks = 0;
  while (const uint32_t n = side.NextDummyBlock(128, pageBytes)) {
    side.DummyOut(n);
    ASSERT_LT(++blocks, 100u);
  }
  EXPECT_EQ(side.PutBufferSize(), pageBytes);
  EXPECT_EQ(side.Lines(page), 300u);
  EXPECT_FALSE(side.FirstPiece());
  EXPECT_TRUE(side.SideCame());
  side.ClearPutBufferSize();
  EXPECT_TRUE(side.FirstPiece());
  side.SetPageReadStarted();
  side.SetLastLinePending(true);
  side.DummyOut(10);
  side.Reset();
  EXPECT_TRUE(side.FirstPiece());
  EXPECT_FALSE(side.PageReadStarted());
  EXPECT_FALSE(side.SideCame());
}

}  // namespace
}  // namespace vz
