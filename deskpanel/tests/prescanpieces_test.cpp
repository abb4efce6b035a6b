// The prescan's raw sheet: line groups and pieces, the end of a sheet from a
// short read, the full buffer, the 100-dpi averaging and the split layouts.
#include "deskpanel/prescanpieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "deskpanel/panelsettings.h"
#include "deskpanel/prescanrun.h"
#include "deskpanel/scsicmds.h"

namespace vz::panel {
namespace {

TEST(PrescanPiecesTest, LineSizesGroupsAndPieces) {
  struct Case {
    const char* what;
    PrescanLineSpec spec;
    std::int64_t maxTransfer;
    std::int64_t stored, read, group, piece;
  };
  const Case cases[] = {
      // 1001 grey samples pad to 1004; one side, one line per group.
      {"grey simplex padded", {1001, 1, false, false, false, false, false}, 65536, 1004, 1004, 1, 65264},
      {"grey duplex pairs", {1001, 1, false, false, false, false, true}, 65536, 1004, 1004, 2, 64256},
      {"grey no padding, odd piece kept", {1001, 1, false, false, true, false, false}, 65536, 1001, 1001, 1, 65065},
      {"bilevel width in bytes", {1001, 1, true, false, false, false, false}, 1000, 128, 128, 1, 896},
      {"colour simplex", {100, 3, false, false, false, false, false}, 4000, 300, 300, 3, 3600},
      {"colour duplex old model", {100, 3, false, false, false, false, true}, 4000, 300, 300, 4, 3600},
      {"colour duplex new model", {100, 3, false, false, false, true, true}, 4000, 300, 300, 6, 3600},
      {"colour 100 dpi triple read", {100, 3, false, true, false, false, false}, 4000, 300, 900, 3, 2704},
      // Rounding up to 8 never passes the transfer limit.
      {"rounded down at the limit", {100, 3, false, true, false, false, false}, 2700, 300, 900, 3, 2696},
      {"group larger than the transfer", {5000, 3, false, false, false, false, true}, 8192, 15000, 15000, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrescanLines lines = PrescanLineSizes(c.spec);
    EXPECT_EQ(lines.storedLine, c.stored);
    EXPECT_EQ(lines.readLine, c.read);
    EXPECT_EQ(lines.group, c.group);
    EXPECT_EQ(PrescanPieceBytes(lines, c.maxTransfer, c.spec.noPadding), c.piece);
  }
}

TEST(PrescanPiecesTest, FullBufferEndsTheSheetInsteadOfReadingNothing) {
  const PrescanLines lines{1000, 3000, 3};
  // Room for the whole piece.
  PiecePlan p = PlanPrescanPiece(lines, 9000, 0, 100000);
  EXPECT_EQ(p.storedBytes, 3000);
  EXPECT_EQ(p.readBytes, 9000);
  EXPECT_FALSE(p.full);
  // Room for two stored lines only: the read shrinks to whole lines.
  p = PlanPrescanPiece(lines, 9000, 97500, 100000);
  EXPECT_EQ(p.storedBytes, 2000);
  EXPECT_EQ(p.readBytes, 6000);
  // Less than one line left, or none: the sheet ends.
  for (std::int64_t pos : {99500LL, 100000LL, 120000LL}) {
    p = PlanPrescanPiece(lines, 9000, pos, 100000);
    EXPECT_TRUE(p.full) << pos;
    EXPECT_EQ(p.readBytes, 0) << pos;
  }
  EXPECT_TRUE(PlanPrescanPiece(lines, 0, 0, 100000).full);
}

TEST(PrescanPiecesTest, EndOfSheetKeepsTransferredBytesAndNeverGoesNegative) {
  struct Case {
    const char* what;
    SheetEndInput in;
    std::int64_t writePos, pageLength;
  };
  const Case cases[] = {
      {"residual kept exactly", {4000, 2000, 500, false, 0, 200, false, 100, 100}, 5500, 5500},
      {"residual beyond the piece is clamped", {4000, 2000, 999999, false, 0, 200, false, 100, 100}, 4000, 4000},
      {"negative residual is no residual", {4000, 2000, -7, false, 0, 200, false, 100, 100}, 6000, 6000},
      // Offset 254 at 200 dpi = 2 lines, × 100 bytes × 2 sides.
      {"two sides shortened by the offset", {4000, 2000, 0, true, 254, 200, false, 100, 100}, 6000, 5600},
      // At 300 dpi high speed the lines are halved: 508 × 300 / 50800 = 3.
      {"high speed halves the offset", {0, 2000, 0, true, 508, 300, true, 100, 100}, 2000, 1400},
      {"short page never below zero", {0, 200, 0, true, 25400, 200, false, 100, 100}, 200, 0},
      {"averaged lines stored a third", {0, 9000, 2700, false, 0, 100, false, 300, 900}, 2100, 2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SheetEnd e = EndOfSheet(c.in);
    EXPECT_EQ(e.writePos, c.writePos);
    EXPECT_EQ(e.pageLength, c.pageLength);
  }
}

// The end of a two-sided sheet with the largest values a loaded block and
// the scanner's service data can bring: the page stays within its bytes.
TEST(PrescanPiecesTest, EndOfSheetWithTheLargestLoadedValues) {
  DrvSettingWords words = ToWords(InitScanSetting(true));
  for (int32_t& w : words) w = INT32_MAX;
  DRVSETTING block = FromWords(words);
  ApplyLoadFixups(block, {});
  const uint8_t service[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  const PrescanLines lines = PrescanLineSizes(PrescanLayout(block, PrescanScanner{}));
  SheetEndInput in;
  in.readPiece = 1 << 20;
  in.twoSided = true;
  in.backLineOffset = BackOffsetFromServiceData(service);
  in.resolution = block.Resolution;
  in.storedLine = lines.storedLine;
  in.readLine = lines.readLine;
  const SheetEnd e = EndOfSheet(in);
  EXPECT_GE(e.pageLength, 0);
  EXPECT_LE(e.pageLength, e.writePos);
}

TEST(PrescanPiecesTest, SimulationFillsGreyUpToTheExpectedSize) {
  std::vector<std::uint8_t> buf(1000, 0);
  std::int64_t pos = 0;
  EXPECT_FALSE(SimulatePiece(buf.data(), 1000, pos, 400, 700));
  EXPECT_EQ(pos, 400);
  EXPECT_TRUE(SimulatePiece(buf.data(), 1000, pos, 400, 700));
  EXPECT_EQ(pos, 700);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(buf[i], 128) << i;
  EXPECT_EQ(buf[700], 0);
  // An expected size beyond the buffer stops at the buffer.
  pos = 0;
  EXPECT_TRUE(SimulatePiece(buf.data(), 1000, pos, 4000, 5000));
  EXPECT_EQ(pos, 1000);
}

TEST(PrescanPiecesTest, AverageOfThreeConsecutiveBytes) {
  const std::uint8_t in[] = {0, 1, 2, 255, 255, 254, 10, 20, 31};
  std::uint8_t out[3] = {};
  AverageTriples(in, out, 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 254);
  EXPECT_EQ(out[2], 20);
}

// Raw lines whose every byte tells its raw line number.
std::vector<std::uint8_t> NumberedLines(int lines, int L) {
  std::vector<std::uint8_t> raw(std::size_t(lines) * L);
  for (int i = 0; i < lines; ++i) std::fill_n(raw.begin() + std::ptrdiff_t(i) * L, L, std::uint8_t(i + 1));
  return raw;
}

std::vector<int> LineTags(const std::vector<std::uint8_t>& side, int L, std::int64_t bytes) {
  std::vector<int> tags;
  for (std::int64_t at = 0; at < bytes; at += L) tags.push_back(side[std::size_t(at)]);
  return tags;
}

TEST(PrescanPiecesTest, SplitLayouts) {
  constexpr int L = 4;
  struct Case {
    const char* what;
    SplitSpec spec;
    int rawLines;
    std::int64_t sideBytes;
    bool backFilled;
    std::vector<int> front, back;  // raw line numbers per stored line
  };
  const Case cases[] = {
      {"grey simplex copied", {1, L, false, false, false, false}, 3, 12, false, {1, 2, 3}, {}},
      {"grey simplex high speed doubled", {1, L, false, true, false, false}, 2, 16, false, {1, 1, 2, 2}, {}},
      {"grey duplex alternating", {1, L, true, false, false, false}, 4, 8, true, {1, 3}, {2, 4}},
      {"grey duplex high speed", {1, L, true, true, false, false}, 4, 16, true, {1, 1, 3, 3}, {2, 2, 4, 4}},
      {"grey duplex odd line left out", {1, L, true, false, false, false}, 5, 8, true, {1, 3}, {2, 4}},
      {"colour simplex copied", {3, L, false, false, false, false}, 3, 12, false, {1, 2, 3}, {}},
      {"colour duplex new model", {3, L, true, false, false, true}, 6, 12, true, {1, 3, 5}, {2, 4, 6}},
      {"colour duplex no padding, front only", {3, L, true, false, true, false}, 6, 12, false, {1, 3, 5}, {}},
      {"colour duplex old model, back in all planes",
       {3, L, true, false, false, false},
       8,
       24,
       true,
       {1, 2, 3, 5, 6, 7},
       {4, 4, 4, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> raw = NumberedLines(c.rawLines, L);
    const SplitResult size = SplitPrescanData(nullptr, nullptr, raw.data(), std::int64_t(raw.size()), c.spec);
    ASSERT_EQ(size.sideBytes, c.sideBytes);
    std::vector<std::uint8_t> front(std::size_t(c.sideBytes) + 8, 0xEE), back(std::size_t(c.sideBytes) + 8, 0xEE);
    const SplitResult r = SplitPrescanData(front.data(), c.spec.twoSided ? back.data() : nullptr, raw.data(),
                                           std::int64_t(raw.size()), c.spec);
    EXPECT_EQ(r.sideBytes, c.sideBytes);
    EXPECT_EQ(r.backFilled, c.backFilled);
    EXPECT_EQ(LineTags(front, L, c.sideBytes), c.front);
    if (c.backFilled)
      EXPECT_EQ(LineTags(back, L, c.sideBytes), c.back);
    else
      EXPECT_EQ(back[0], 0xEE);                        // an unread back image is left alone for the caller to drop
    EXPECT_EQ(front[std::size_t(c.sideBytes)], 0xEE);  // nothing written past the reported size
  }
}

}  // namespace
}  // namespace vz::panel
