// A duplex grey sheet read from the virtual scanner in the prescan's pieces:
// the short last read, the back side's offset and the split give back the
// front page exactly; a raw buffer too small for the sheet ends it.
#include <gtest/gtest.h>

#include "deskpanel/prescanpieces.h"
#include "simscanner/tests/sim_fixture.h"

namespace vz::panel {
namespace {

using namespace vzsim::test;

constexpr int kW = 400, kH = 300;  // 2 × 1.5 inch at 200 dpi
constexpr std::uint32_t kSheetW = 2400, kSheetL = 1800, kLeft = 6048 - 1200;
constexpr int kOffsetMicrons = 6350;  // 50 lines at 200 dpi

std::uint8_t FrontGrey(int x, int y) { return std::uint8_t(x * 7 + y * 3); }
std::uint8_t BackGrey(int x, int y) { return std::uint8_t(255 - ((x + 2 * y) & 0x7F)); }

struct Read {
  Bytes raw;
  std::int64_t pageLength = -1;
  int reads = 0;
  bool full = false;
};

Read ReadSheet(std::int64_t capacity) {
  const auto dir = tempDir("prescansheet");
  const std::string f = writePgm(dir / "f.pgm", kW, kH, FrontGrey), b = writePgm(dir / "b.pgm", kW, kH, BackGrey);
  Sim sim("offset " + std::to_string(kOffsetMicrons) + "\nsheet front=pnm:" + f + "@200 back=pnm:" + b +
          "@200 size=50.8x38.1mm\n");
  sim.definePage32(2);
  EXPECT_EQ(sim.setWindow(window(0, 200, 200, kLeft, 0, kSheetW, kSheetL, 2, 8)).r.status, vzsim::status::kGood);
  EXPECT_EQ(sim.setWindow(window(1, 200, 200, kLeft, 0, kSheetW, kSheetL, 2, 8)).r.status, vzsim::status::kGood);
  EXPECT_EQ(sim.scan(true).r.status, vzsim::status::kGood);

  const PrescanLines lines = PrescanLineSizes({kW, 1, false, false, false, false, true});
  const std::int64_t piece = PrescanPieceBytes(lines, 65503, false);
  Read out;
  std::int64_t pos = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    const PiecePlan plan = PlanPrescanPiece(lines, piece, pos, capacity);
    if (plan.full) {
      out.full = true;
      out.pageLength = pos;
      break;
    }
    EXPECT_GT(plan.readBytes, 0);
    const Reply r = sim.read(0, std::uint32_t(plan.readBytes));
    ++out.reads;
    out.raw.insert(out.raw.end(), r.data.begin(), r.data.end());
    if (r.r.status == vzsim::status::kGood) {
      pos += std::int64_t(r.data.size());
      continue;
    }
    EXPECT_EQ(r.key(), 0);
    const SheetEnd end = EndOfSheet(
        {pos, plan.readBytes, r.residue(), true, kOffsetMicrons, 200, false, lines.storedLine, lines.readLine});
    EXPECT_EQ(end.writePos, pos + std::int64_t(r.data.size()));  // exactly the transferred bytes
    out.pageLength = end.pageLength;
    break;
  }
  return out;
}

TEST(PrescanSheetTest, DuplexGreySheetSplitsBackIntoItsFront) {
  const Read r = ReadSheet(kPrescanBufferBytes);
  ASSERT_FALSE(r.full);
  ASSERT_EQ(r.pageLength, std::int64_t(2 * kW) * kH);  // the back's 50 trailing lines cut off
  const SplitSpec spec{1, PrescanPlaneLine(kW, false, false), true, false, false, false};
  const SplitResult size = SplitPrescanData(nullptr, nullptr, r.raw.data(), r.pageLength, spec);
  ASSERT_EQ(size.sideBytes, std::int64_t(kW) * kH);
  Bytes front(std::size_t(size.sideBytes)), back(std::size_t(size.sideBytes));
  ASSERT_TRUE(SplitPrescanData(front.data(), back.data(), r.raw.data(), r.pageLength, spec).backFilled);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(front[std::size_t(y * kW + x)], FrontGrey(x, y)) << x << "," << y;
  // The back lags by the offset: its line 50 is the back page's first.
  EXPECT_EQ(back[std::size_t(50 * kW + 9)], BackGrey(9, 0));
}

TEST(PrescanSheetTest, SmallRawBufferEndsTheSheet) {
  // Room for 100 line pairs: the sheet ends there, with no empty reads.
  const Read r = ReadSheet(std::int64_t(2 * kW) * 100);
  EXPECT_TRUE(r.full);
  EXPECT_EQ(r.pageLength, std::int64_t(2 * kW) * 100);
  EXPECT_EQ(std::int64_t(r.raw.size()), r.pageLength);
  EXPECT_LE(r.reads, 3);
}

}  // namespace
}  // namespace vz::panel
