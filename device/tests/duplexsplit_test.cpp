/*
 * Checks, against hand-built byte patterns and simulated scanner pages, the routines that part
 * duplex transfer lines into a front and a back, cut a window out of a side in place, and join two
 * sides into one wide page. Expected results are built here byte by byte or bit by bit, or come
 * from a second route to the same data, such as whole-line splits or a simplex scan. Many buffers
 * carry a spare 0xEE byte past the end, so a write too far shows up as a changed guard. The cuts
 * overwrite their input, so tests copy the pixels first and describe the narrower lines in the
 * records before composing.
 */
#include "device/duplexsplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "simscanner/bytes.h"
#include "simscanner/page.h"
#include "simscanner/scenario.h"
#include "simscanner/state.h"

namespace vzdev {
namespace {

using Bytes = std::vector<uint8_t>;

// Byte i holds first + i modulo 256, so within 256 bytes a value names its own source offset and a
// wrong copy offset shows as a wrong value.
Bytes Counting(size_t n, uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// Bytes [from, from + n) of every line of `step` bytes, `lines` lines.
Bytes Columns(const Bytes& src, int64_t step, int64_t lines, int64_t from, int64_t n) {
  // The caller must keep l * step + from + n inside `src` for the lines asked for; nothing is
  // clamped. With step 8, 3 lines, from 4 and n 4, a counting source gives 4..7, 12..15, 20..23.
  Bytes out;
  for (int64_t l = 0; l < lines; ++l)
    out.insert(out.end(), src.begin() + l * step + from, src.begin() + l * step + from + n);
  return out;
}

// A side split straight out of the transfer lines, any range of it, equals
// the same range of the side the whole-line splits make, in every layout.
TEST(DuplexSplit, SideBytesOfAnyRangeEqualTheSplitSide) {
  using Kind = SideLayout::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int64_t step;
  };
  // The steps suit how each layout divides a line: 9 leaves a byte over after halving, 16 divides
  // into quarters of 4, and 18 into six blocks of 3. At most 18 * 5 = 90 source bytes are used, so
  // the values 3 to 92 never repeat.
  const Case cases[] = {
      {"grey or line art", Kind::Mono, 10},        {"odd step", Kind::Mono, 9},
      {"fast mode", Kind::MonoFast, 10},           {"colour, three and one", Kind::Colour, 16},
      {"colour, revision DE", Kind::ColourDE, 18}, {"colour, model 150", Kind::Colour150, 18},
  };
  const int64_t lines = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes src = Counting(size_t(c.step * lines), 3);
    for (bool front : {true, false}) {
      SCOPED_TRACE(front ? "front" : "back");
      const SideLayout layout{c.kind, front, c.step};
      const int64_t line = SideLineBytes(layout);
      ASSERT_GT(line, 0);
      // Fast mode stores a source line twice, so 5 transfer lines make 10 side lines there and 5
      // in the other layouts.
      const int64_t sideLines = lines * (c.kind == Kind::MonoFast ? 2 : 1);
      Bytes side(size_t(line * sideLines));
      switch (c.kind) {
        case Kind::Mono:
          // The side not under test gets a null destination, which the mono splits take as a
          // request for the other side alone.
          SplitMono(front ? side.data() : nullptr, front ? nullptr : side.data(), src.data(), c.step, c.step * lines);
          break;
        case Kind::MonoFast:
          SplitMonoFast(front ? side.data() : nullptr, front ? nullptr : side.data(), src.data(), c.step,
                        c.step * lines);
          break;
        default: {
          const bool de = c.kind == Kind::ColourDE, m150 = c.kind == Kind::Colour150;
          ASSERT_TRUE(front ? SplitColourFront(side.data(), src.data(), c.step, c.step * lines, de, m150)
                            : SplitColourBack(side.data(), src.data(), c.step, c.step * lines, de, m150));
        }
      }
      // Every start and a run of lengths: within a line, to its end, across
      // lines, to the side's end.
      for (uint64_t at = 0; at < side.size(); ++at)
        for (uint64_t n :
             {uint64_t(1), uint64_t(line - 1), uint64_t(line), uint64_t(line + 3), uint64_t(side.size())}) {
          // Near the end the length is cut back to what the side still holds: at its last byte,
          // all five lengths become 1.
          n = std::min<uint64_t>(n, side.size() - at);
          // The extra byte is outside the range asked for, so it must still be 0xEE afterwards.
          Bytes out(n + 1, 0xEE);
          ASSERT_TRUE(CopySideBytes(out.data(), src.data(), layout, at, n));
          ASSERT_EQ(Bytes(out.begin(), out.end() - 1), Bytes(side.begin() + at, side.begin() + at + n))
              << "bytes " << at << " + " << n;
          ASSERT_EQ(out.back(), 0xEE) << "written past bytes " << at << " + " << n;
          // Inverted on the way: the same bytes, each complemented.
          Bytes inverted(n + 1, 0xEE);
          ASSERT_TRUE(CopySideBytes(inverted.data(), src.data(), layout, at, n, true));
          // The complement is taken on an int, so it is narrowed to a byte before comparing: 3
          // becomes 252.
          for (uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(inverted[i], uint8_t(~side[at + i])) << "byte " << at + i << " of bytes " << at << " + " << n;
          ASSERT_EQ(inverted.back(), 0xEE) << "written past inverted bytes " << at << " + " << n;
        }
    }
  }
  // Layouts the splits refuse are refused here too, with nothing written.
  const Bytes src = Counting(64);
  // One buffer serves all three refusals and is compared once after the loop, so a write by any of
  // them would still show.
  Bytes out(8, 0xEE);
  for (const SideLayout& bad :
       {SideLayout{Kind::Colour150, true, 13}, SideLayout{Kind::Mono, true, 0}, SideLayout{Kind::Colour, false, -4}}) {
    EXPECT_FALSE(CopySideBytes(out.data(), src.data(), bad, 0, 4));
  }
  EXPECT_EQ(out, Bytes(8, 0xEE));
}

TEST(DuplexSplit, MonoHalvesNormalAndFast) {
  // Both steps give halves of 4 bytes. With step 9 the byte at offset 8 of a line belongs to
  // neither side, yet the next line still starts 9 bytes on.
  for (int64_t step : {8, 9}) {  // an odd step drops each line's last byte
    SCOPED_TRACE(step);
    const int64_t lines = 3, half = step / 2;
    const Bytes src = Counting(size_t(step * lines + 2));  // +2: a partial line is ignored
    // The buffers are twice what normal mode fills. With half 4 and 3 lines, the split must stop
    // at byte 12, which is why the guard is read at half * lines and not at the buffer's end.
    Bytes front(half * lines * 2 + 1, 0xEE), back(front);
    CopyDuplexData(1, false, front.data(), back.data(), src.data(), step, step * lines + 2, false);
    EXPECT_EQ(Bytes(front.begin(), front.begin() + half * lines), Columns(src, step, lines, 0, half));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + half * lines), Columns(src, step, lines, half, half));
    EXPECT_EQ(front[half * lines], 0xEE);

    // Fast mode does fill the doubled size, so here the guard is the last byte. The null back also
    // shows that one side can be asked for alone.
    Bytes fastFront(half * lines * 2 + 1, 0xEE);
    CopyDuplexData(1, true, fastFront.data(), nullptr, src.data(), step, step * lines, false);
    for (int64_t l = 0; l < lines; ++l)
      for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(Bytes(fastFront.begin() + (2 * l + twice) * half, fastFront.begin() + (2 * l + twice + 1) * half),
                  Columns(src, step, 1, l * step, half));
    EXPECT_EQ(fastFront.back(), 0xEE);
  }
  // Nothing for an empty or negative size.
  Bytes src = Counting(8), out(8, 0xEE);
  CopyDuplexData(1, false, out.data(), out.data(), src.data(), 8, 0, false);
  CopyDuplexData(3, false, out.data(), out.data(), src.data(), 8, -8, false);
  EXPECT_EQ(out, Bytes(8, 0xEE));
}

TEST(DuplexSplit, ColourLayouts) {
  // A line is six blocks of 4 bytes, 24 in all, which also divides by four, so the same source
  // fits the block layouts and the three-and-one split.
  const int64_t p = 4, step = 6 * p, lines = 2;
  const Bytes src = Counting(size_t(step * lines));
  struct Case {
    const char* name;
    bool revisionDE, model150;
    // Each output line as (offset, length) pieces of the source line.
    std::vector<std::pair<int64_t, int64_t>> front, back;
  };
  // In block terms, model 150 alternates front and back blocks. Revision DE keeps the same front
  // but has one back block, the fourth, repeated to fill three planes. Three and one gives the
  // front the first 18 of 24 bytes and repeats the last 6 three times for the back.
  const Case cases[] = {
      {"model 150", false, true, {{0, p}, {2 * p, p}, {4 * p, p}}, {{p, p}, {3 * p, p}, {5 * p, p}}},
      {"revision DE", true, false, {{0, p}, {2 * p, p}, {4 * p, p}}, {{3 * p, p}, {3 * p, p}, {3 * p, p}}},
      {"revision DE wins over model 150",
       true,
       true,
       {{0, p}, {2 * p, p}, {4 * p, p}},
       {{3 * p, p}, {3 * p, p}, {3 * p, p}}},
      {"three and one",
       false,
       false,
       {{0, 3 * step / 4}},
       {{step * 3 / 4, step / 4}, {step * 3 / 4, step / 4}, {step * 3 / 4, step / 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The wanted sides are assembled piece by piece from the table, so their sizes follow the
    // layout: 12 bytes a line for the block layouts, 18 for three and one.
    Bytes wantFront, wantBack;
    for (int64_t l = 0; l < lines; ++l) {
      for (auto [at, n] : c.front) {
        Bytes piece = Columns(src, step, 1, l * step + at, n);
        wantFront.insert(wantFront.end(), piece.begin(), piece.end());
      }
      for (auto [at, n] : c.back) {
        Bytes piece = Columns(src, step, 1, l * step + at, n);
        wantBack.insert(wantBack.end(), piece.begin(), piece.end());
      }
    }
    Bytes front(wantFront.size() + 1, 0xEE), back(wantBack.size() + 1, 0xEE);
    SplitColourFront(front.data(), src.data(), step, step * lines, c.revisionDE, c.model150);
    SplitColourBack(back.data(), src.data(), step, step * lines, c.revisionDE, c.model150);
    EXPECT_EQ(Bytes(front.begin(), front.end() - 1), wantFront);
    EXPECT_EQ(Bytes(back.begin(), back.end() - 1), wantBack);
    EXPECT_EQ(front.back(), 0xEE);
    EXPECT_EQ(back.back(), 0xEE);
  }
}

TEST(DuplexSplit, Model150CopiesOnlyWholeBlockPairs) {
  const int64_t p = 4, step = 6 * p;
  const Bytes src = Counting(size_t(step));
  Bytes front(3 * p, 0xEE), back(3 * p, 0xEE);
  // 2.5 pairs: the half pair at the end is not copied.
  SplitColourFront(front.data(), src.data(), step, 5 * p, false, true);
  SplitColourBack(back.data(), src.data(), step, 5 * p, false, true);
  // The size of 20 bytes is less than one 24-byte line, yet two pairs of 8 are still copied: the
  // front gets blocks 0 and 2, the back blocks 1 and 3. Source bytes 16..19 would have been the
  // front's third block.
  EXPECT_EQ(Bytes(front.begin(), front.begin() + 2 * p), (Bytes{0, 1, 2, 3, 8, 9, 10, 11}));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 2 * p), (Bytes{4, 5, 6, 7, 12, 13, 14, 15}));
  EXPECT_EQ(front[2 * p], 0xEE);
  EXPECT_EQ(back[2 * p], 0xEE);
}

// Each refused split writes nothing: the destination holds three blocks a
// line, so a write past it is caught.
TEST(DuplexSplit, RefusedColourSplitsWriteNothing) {
  const Bytes src = Counting(200);
  struct Case {
    const char* name;
    int64_t step, size;
    bool model150, nullSource;
  } cases[] = {
      {"model 150, a line too short for blocks", 5, 10, true, false},
      {"model 150, line of 11 (not blocks of 6)", 11, 22, true, false},
      {"model 150, line of 35", 35, 140, true, false},
      {"no source", 24, 24, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lines times three blocks of step / 6, plus a guard. Step 35 and size 140 give 4 * 3 *
    // 5 + 1 = 61 bytes; step 5 has blocks of zero bytes, which leaves the guard alone.
    Bytes out(size_t(c.size / c.step * 3 * (c.step / 6)) + 1, 0xEE);
    const uint8_t* from = c.nullSource ? nullptr : src.data();
    EXPECT_FALSE(SplitColourFront(out.data(), from, c.step, c.size, false, c.model150));
    EXPECT_FALSE(SplitColourBack(out.data(), from, c.step, c.size, false, c.model150));
    // In the last row the step and the source passed here are acceptable, so the null destination
    // is the sole reason to refuse.
    EXPECT_FALSE(SplitColourBack(nullptr, src.data(), c.step, c.size, false, c.model150));
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
  }
}

TEST(DuplexSplit, DoubleLinesInPlace) {
  Bytes data = Counting(9);
  data.resize(19, 0xEE);  // room for six lines of 3, and a guard
  DoubleLinesInPlace(data.data(), 3, 3);
  EXPECT_EQ(data, (Bytes{0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8, 0xEE}));
  // Zero lines and a null buffer must both return without touching memory.
  DoubleLinesInPlace(data.data(), 3, 0);  // nothing to double
  DoubleLinesInPlace(nullptr, 3, 3);
  EXPECT_EQ(data[18], 0xEE);
}

TEST(DuplexSplit, BitCopyAndSetAtUnalignedPositions) {
  // Positions and counts fall on, just before and just after byte borders. The furthest bit is 13
  // + 23 = 36, inside the 48 bits of the 6-byte buffers, so the bits after it can be checked too.
  for (int64_t pos : {0, 1, 7, 8, 13}) {
    for (int64_t count : {1, 8, 9, 23}) {
      SCOPED_TRACE(testing::Message() << pos << " " << count);
      const Bytes src{0xA5, 0x3C, 0xF0};
      Bytes copied(6, 0x5A), set(6, 0x00);
      // The return value is the number of bits copied, not bytes.
      EXPECT_EQ(CopyBits(copied.data(), pos, src.data(), count), count);
      SetBits(set.data(), pos, count);
      for (int64_t b = 0; b < 48; ++b) {
        // Bits are numbered from the most significant end: bit 13 is in byte 1, shifted down by 7
        // - 5 = 2.
        const bool got = (copied[b / 8] >> (7 - b % 8)) & 1;
        const bool inRange = b >= pos && b < pos + count;
        // Outside the range the old 0x5A pattern must survive, including the neighbouring bits in
        // a partly written first or last byte.
        const bool want = inRange ? ((src[(b - pos) / 8] >> (7 - (b - pos) % 8)) & 1) : ((0x5A >> (7 - b % 8)) & 1);
        ASSERT_EQ(got, want) << "copy bit " << b;
        ASSERT_EQ(bool((set[b / 8] >> (7 - b % 8)) & 1), inRange) << "set bit " << b;
      }
    }
  }
}

// Fills `px` and returns a record that points into it, so `px` must outlive the record and must
// not be resized while the record is used. A line is `spp` plane rows of `sync` bytes, one after
// the other. The pattern steps by 7, which is odd, so 256 bytes in a row all differ.
ImageRecord Side(Bytes& px, int32_t width, int32_t height, int32_t bpp, int32_t spp = 1) {
  const int32_t sync = int32_t(PlaneLineSize(uint32_t(width), uint32_t(bpp)));
  px.assign(size_t(sync) * spp * height, 0);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 3);
  return ImageRecord{px.data(), 0, 0, width, height, sync, bpp, spp, 1};
}

// Pixel 0 is the top bit of the first byte, as in the bit copy test.
bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

TEST(Folio, OneBitFrontOf1001PixelsPlacesTheBackAtBit1001) {
  Bytes f, b;
  // 1001 is 125 * 8 + 1, so the back cannot be placed by copying whole bytes: its first pixel
  // shares byte 125 with the front's last one.
  const ImageRecord front = Side(f, 1001, 3, 1), back = Side(b, 50, 2, 1);
  OwnedImageRecord folio;
  ASSERT_EQ(PutImageOnSide(folio, &front, &back), kFolioOk);
  const ImageRecord& out = folio.record();
  EXPECT_EQ(out.width, 1051);
  // The page takes the height of the taller side; the shorter side's missing rows are filled in.
  EXPECT_EQ(out.height, 3);
  EXPECT_EQ(out.sync, 132);  // 1051 bits in whole 32-bit words
  EXPECT_EQ(out.x_pos, 0);
  EXPECT_EQ(out.layout, 1);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = out.image + y * out.sync;
    for (int x = 0; x < 1001; ++x) ASSERT_EQ(Bit(row, x), Bit(front.image + y * front.sync, x)) << y << "," << x;
    for (int x = 0; x < 50; ++x) {
      // The back's last row is missing: set bits.
      const bool want = y < 2 ? Bit(back.image + y * back.sync, x) : true;
      ASSERT_EQ(Bit(row, 1001 + x), want) << y << "," << x;
    }
  }
  // The first back pixel is the second most significant bit of byte 125.
  const bool firstBack = Bit(back.image, 0);
  EXPECT_EQ(bool(out.image[125] & 0x40), firstBack);
}

TEST(Folio, EightBitColourRowsAndMissingRowsAreZero) {
  Bytes f, b;
  const ImageRecord front = Side(f, 5, 1, 8, 3), back = Side(b, 3, 2, 8, 3);
  OwnedImageRecord folio;
  ASSERT_EQ(PutImageOnSide(folio, &front, &back), kFolioOk);
  const ImageRecord& out = folio.record();
  ASSERT_EQ(out.width, 8);
  ASSERT_EQ(out.sync, 8);
  ASSERT_EQ(out.height, 2);
  // 8 bytes a plane row, 3 planes, 2 lines.
  ASSERT_EQ(out.GetImageSize(), 48u);
  for (int row = 0; row < 6; ++row) {  // three plane rows per line
    const uint8_t* o = out.image + row * out.sync;
    for (int x = 0; x < 5; ++x) EXPECT_EQ(o[x], row < 3 ? front.image[row * front.sync + x] : 0) << row << "," << x;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(o[5 + x], back.image[row * back.sync + x]) << row;
  }
}

TEST(Folio, RefusedCompositionsKeepThePreviousPage) {
  Bytes f, b, c, g;
  const ImageRecord front = Side(f, 16, 2, 8), back = Side(b, 16, 2, 8);
  const ImageRecord colour = Side(c, 16, 2, 8, 3), mono = Side(g, 16, 2, 1);
  OwnedImageRecord folio;
  ASSERT_EQ(PutImageOnSide(folio, &front, &back), kFolioOk);
  // The address is kept as well as the width: a refusal must neither free nor replace the page's
  // pixel block.
  const uint8_t* before = folio.record().image;

  // The record is taken by value, so the changed copy shares the pixels while `front` and `back`
  // keep their fields for the later rows.
  auto changed = [](ImageRecord r, auto change) {
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    ImageRecord left, right;
  };
  // The layout and the 4-bit rows change both sides alike, so the sides still agree with each
  // other and the value itself has to be refused. A row of 12 bytes is too short for 16 pixels of
  // 8 bits.
  const Case cases[] = {
      {"samples differ", front, colour},
      {"depths differ", front, mono},
      {"layout not 1", changed(front, [](ImageRecord& r) { r.layout = 0; }),
       changed(back, [](ImageRecord& r) { r.layout = 0; })},
      {"4-bit data", changed(front, [](ImageRecord& r) { r.bpp = 4; }),
       changed(back, [](ImageRecord& r) { r.bpp = 4; })},
      {"row shorter than width", changed(front, [](ImageRecord& r) { r.sync = 12; }), back},
      {"no pixels", front, changed(back, [](ImageRecord& r) { r.image = nullptr; })},
      {"negative width", changed(front, [](ImageRecord& r) { r.width = -8; }), back},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(PutImageOnSide(folio, &cs.left, &cs.right), kFolioSoftwareError);
    EXPECT_EQ(folio.record().image, before);
    EXPECT_EQ(folio.record().width, 32);
  }
  EXPECT_EQ(PutImageOnSide(folio, nullptr, &back), kFolioSoftwareError);
  EXPECT_EQ(PutImageOnSide(folio, &front, nullptr), kFolioSoftwareError);
}

TEST(Folio, MirroredCutStaysOnTheSheet) {
  struct Case {
    // The back's window starts at side - x - width: 1000 - 100 - 700 = 200. A window off the sheet
    // is moved before mirroring, not trimmed: 400 + 700 passes 1000, so the front starts at 300
    // and the back at 0. Width shrinks when it exceeds the side itself.
    int32_t side, x, width;
    FolioWindows want;
  } cases[] = {
      {1000, 100, 700, {100, 200, 700}},  // the back's cut is the front's mirror image
      {1000, 0, 1000, {0, 0, 1000}},      // the whole side
      {1000, 400, 700, {300, 0, 700}},    // a span widened past the right edge
      {1000, -50, 100, {0, 900, 100}},    // past the left edge
      {1000, 200, 1500, {0, 0, 1000}},    // wider than the side
      {1000, 10, 0, {10, 990, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << " " << c.x << " " << c.width);
    const FolioWindows w = FolioCutWindows(c.side, c.x, c.width);
    EXPECT_EQ(w.frontX, c.want.frontX);
    EXPECT_EQ(w.backX, c.want.backX);
    EXPECT_EQ(w.width, c.want.width);
    EXPECT_GE(w.backX, 0);
    EXPECT_LE(w.backX + w.width, c.side);
  }
  // Called alone, the mirror is held between 0 and side - width: 1000 - 400 - 700 = -100 becomes
  // 0, and 1000 + 500 - 100 = 1400 becomes 900.
  EXPECT_EQ(MirroredXPosition(1000, 400, 700), 0);
  EXPECT_EQ(MirroredXPosition(1000, -500, 100), 900);
}

TEST(Folio, SidesCutInPlaceThenComposed) {
  // Two 8-bit colour sides of 20 pixels, 3 lines; the span 3..13 on the
  // front, mirrored (7..17) on the back: the page holds exactly those columns.
  Bytes f, b;
  const ImageRecord front = Side(f, 20, 3, 8, 3), back = Side(b, 20, 3, 8, 3);
  // The cuts write over `f` and `b`, so the reference pixels have to be copied first.
  const Bytes frontBefore = f, backBefore = b;
  const FolioWindows cut = FolioCutWindows(20, 3, 10);
  // Line lengths passed to the cut cover all three planes: 3 * 20 = 60 bytes in, and 3 * 12 = 36
  // out, since 10 bytes are padded to 12.
  const int64_t line = int64_t(front.sync) * 3, outLine = int64_t(PlaneLineSize(10, 8)) * 3;
  ASSERT_TRUE(CutSideInPlace(f.data(), line, outLine, 3, 3, 8, cut.frontX, cut.width));
  ASSERT_TRUE(CutSideInPlace(b.data(), line, outLine, 3, 3, 8, cut.backX, cut.width));
  // The cut moves bytes but knows nothing of the records. Their image pointers stay good because
  // it works in place; width and sync must be set to 10 and 12 before composing, or rows would be
  // read at the old spacing.
  ImageRecord l = front, r = back;
  l.width = r.width = 10;
  l.sync = r.sync = int32_t(outLine / 3);
  OwnedImageRecord folio;
  ASSERT_EQ(PutImageOnSide(folio, &l, &r), kFolioOk);
  const ImageRecord& out = folio.record();
  ASSERT_EQ(out.width, 20);
  // Nine plane rows: 3 lines of 3 planes. The back's columns start at 7 because 20 - 3 - 10 = 7.
  for (int row = 0; row < 9; ++row)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(out.image[row * out.sync + x], frontBefore[size_t(row * front.sync + 3 + x)]) << row << "," << x;
      EXPECT_EQ(out.image[row * out.sync + 10 + x], backBefore[size_t(row * back.sync + 7 + x)]) << row << "," << x;
    }
}

TEST(Folio, OneBitCutInPlaceIsBitExact) {
  // An unaligned window of a 1-bit side against a bit-by-bit reference,
  // the unused bits of each output line clear.
  Bytes px;
  const ImageRecord side = Side(px, 77, 4, 1);
  const Bytes before = px;
  const int64_t outLine = int64_t(PlaneLineSize(29, 1));
  // The window starts 5 bits into byte 1, so output bytes draw on two source bytes. Its 29 bits
  // take a 4-byte line, leaving bits 29 to 31 as padding to be cleared.
  ASSERT_TRUE(CutSideInPlace(px.data(), side.sync, outLine, 4, 1, 1, 13, 29));
  for (int row = 0; row < 4; ++row) {
    for (int x = 0; x < 29; ++x)
      EXPECT_EQ(Bit(px.data() + row * outLine, x), Bit(before.data() + row * side.sync, 13 + x)) << row << "," << x;
    for (int x = 29; x < outLine * 8; ++x) EXPECT_FALSE(Bit(px.data() + row * outLine, x)) << row << "," << x;
  }
}

TEST(Folio, RefusedCutsLeaveTheSide) {
  Bytes px;
  const ImageRecord side = Side(px, 16, 4, 8);
  const Bytes before = px;
  struct Case {
    const char* name;
    int64_t outLine;
    int32_t spp, bpp, x, width;
  } cases[] = {
      {"past the line's end", 16, 1, 8, 10, 8},
      {"negative position", 16, 1, 8, -1, 4},
      {"output line too short", 2, 1, 8, 0, 8},
      {"output line longer than the source", 32, 1, 8, 0, 8},
      {"4-bit data", 8, 1, 4, 0, 8},
      // Three planes of 5 bytes both ways, but 17-byte lines outrun the data.
      {"output line longer, planes the same", 17, 3, 8, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CutSideInPlace(px.data(), side.sync, c.outLine, 4, c.spp, c.bpp, c.x, c.width));
    // The same pixels go on to the next row, so a refusal that changed them would also spoil the
    // later cases.
    EXPECT_EQ(px, before);
  }
}

// Random cuts, fixed seed: the data hold exactly `lines` source lines (the
// sanitizer catches a byte past them); a refused cut leaves them as they were.
TEST(Folio, RandomCutsStayInsideTheData) {
  std::mt19937 rng(44);
  // Both ends are included, which the ranges below rely on to reach one step past the valid
  // values.
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int round = 0; round < 3000; ++round) {
    const int64_t srcLine = pick(1, 40), lines = pick(1, 5);
    const int32_t spp = int32_t(pick(1, 3)), bpp = pick(0, 1) ? 8 : 1;
    // Around the source line and the plane's pixels, where the edges are.
    const int64_t dstLine = pick(1, srcLine + spp), planePixels = srcLine / spp * 8 / bpp;
    // Start and width run from -1 to the plane's edge or just over it, so both refused and
    // accepted cuts come up. A 20-byte line of 3 planes has 6 whole bytes a plane: 48 pixels at 1
    // bit, 6 at 8 bits.
    const int32_t x = int32_t(pick(-1, planePixels)), width = int32_t(pick(-1, planePixels + 1));
    Bytes data = Counting(size_t(srcLine * lines));
    const Bytes before = data;
    // The test does not say which cuts must be refused. It demands that a refusal changes nothing
    // and that an accepted cut is exact.
    if (!CutSideInPlace(data.data(), srcLine, dstLine, lines, spp, bpp, x, width)) {
      ASSERT_EQ(data, before) << srcLine << " -> " << dstLine;
      continue;
    }
    // What was cut: the window of each plane, at the result's place.
    const int64_t srcPlane = srcLine / spp, dstPlane = dstLine / spp;
    // An accepted cut may not lengthen the lines, since the result has to fit where the source
    // was.
    ASSERT_LE(dstLine, srcLine);
    for (int64_t l = 0; l < lines; ++l)
      for (int32_t p = 0; p < spp; ++p)
        for (int64_t b = 0; b < int64_t(width) * bpp; ++b) {
          const int64_t from = (l * srcLine + p * srcPlane) * 8 + int64_t(x) * bpp + b;
          const int64_t to = (l * dstLine + p * dstPlane) * 8 + b;
          ASSERT_EQ(Bit(data.data(), to), Bit(before.data(), from)) << round;
        }
  }
}

TEST(Folio, OwnedRecordFreeAndAllocate) {
  OwnedImageRecord r;
  r.record().width = 12;
  r.Free();  // no pixels: the fields stay
  EXPECT_EQ(r.record().width, 12);
  // Allocating supplies pixels but leaves the other fields, so a width set beforehand is kept.
  ASSERT_TRUE(r.Allocate(64));
  EXPECT_EQ(r.record().width, 12);
  EXPECT_EQ(r.capacity(), 64u);
  r.record().image[63] = 9;
  // Asking for the same size again must not hand back the old contents: the 9 written to the last
  // byte has to be gone.
  ASSERT_TRUE(r.Allocate(64));
  EXPECT_EQ(r.record().image[63], 0);  // a fresh block
  // With pixels held, freeing also clears the fields, unlike the first call above.
  r.Free();
  EXPECT_EQ(r.record().image, nullptr);
  EXPECT_EQ(r.record().width, 0);
}

}  // namespace
}  // namespace vzdev

// The splits against the virtual scanner's own transfer lines: the front
// split out of a duplex page equals the same sheet scanned simplex, for every
// model and firmware layout, and a single back plane fills all three planes.
namespace vzdev {
namespace {

struct SimPage {
  vzsim::PageLayout layout;
  Bytes data;
};

// Renders one page of a scripted scenario straight from scanner state set up by hand. `header`
// must be empty or end in a newline, because the sheet line is appended directly to it.
SimPage ScanSim(const std::string& header, bool duplex, uint8_t composition, uint8_t bits) {
  const vzsim::Scenario sc = vzsim::parseScenario(header + "sheet front=photo back=text size=a5\n");
  vzsim::ScannerState st;
  uint8_t w[52] = {};
  vzsim::putBe16(w, 6, 44);
  vzsim::putBe16(w, 10, 100);
  vzsim::putBe16(w, 12, 100);
  vzsim::putBe32(w, 14, 6048 - 1203);  // 2 inch, inside the sheet, odd edges
  vzsim::putBe32(w, 22, 2411);
  vzsim::putBe32(w, 26, 1800);
  w[30] = w[31] = w[32] = 128;
  w[33] = composition;
  w[34] = bits;
  std::memcpy(st.windows[0], w, 52);
  // The two windows share the same settings and differ in byte 8 alone, so front and back cover
  // the same area at the same resolution.
  w[8] = 1;
  std::memcpy(st.windows[1], w, 52);
  st.scanPage32[6] = duplex ? 2 : 0;
  st.scanWindows[0] = 0;
  st.scanWindows[1] = 1;
  // Both windows are filled in either way; the count decides whether the second is scanned.
  st.scanWindowCount = duplex ? 2 : 1;
  vzsim::PageRenderer page(sc, st, 0);
  // The layout gives the page's size, so the buffer is sized from it before the whole page is read
  // from offset 0.
  SimPage out{page.layout(), Bytes(size_t(page.layout().size()))};
  page.read(0, out.data);
  return out;
}

TEST(DuplexSplit, MatchesTheVirtualScannersLayouts) {
  struct Case {
    const char* name;
    std::string header;
    uint8_t composition, bits;
  };
  const Case cases[] = {
      {"grey", "", 2, 8},
      {"line art", "", 0, 1},
      {"colour, model 150", "model VZ-5280CII\n", 5, 24},
      {"colour, revision DE", "model VZ-5280CII\nfirmware DE12\n", 5, 24},
      {"colour, three and one", "model VZ-5280C\n", 5, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimPage simplex = ScanSim(c.header, false, c.composition, c.bits);
    const SimPage duplex = ScanSim(c.header, true, c.composition, c.bits);
    const vzsim::PageLayout& L = duplex.layout;
    ASSERT_TRUE(L.duplex);
    const int64_t step = L.lineBytes, size = int64_t(duplex.data.size());
    // Room for as many side lines as the stream has, including those where one side has no image
    // yet because the back lags.
    Bytes front(size_t(L.sideBytes) * L.streamLines), back(front.size());
    if (!L.colour) {
      CopyDuplexData(1, false, front.data(), back.data(), duplex.data.data(), step, size, false);
    } else {
      const bool de = L.colourLayout == vzsim::ColourLayout::RevisionDE;
      // This is true for revision DE as well. That does no harm, as the splits let revision DE win
      // when both flags are set.
      const bool m150 = L.colourLayout != vzsim::ColourLayout::ThreeOne;
      SplitColourFront(front.data(), duplex.data.data(), step, size, de, m150);
      SplitColourBack(back.data(), duplex.data.data(), step, size, de, m150);
      const size_t p = L.planeBytes;
      for (uint32_t line = 0; line < L.streamLines; ++line) {
        const uint8_t* b = back.data() + line * 3 * p;
        // Where the back arrives as a single plane, the split must have repeated it, so the three
        // planes of a line are equal. The interleaved layout carries three back planes of its own
        // and is left out.
        if (L.colourLayout != vzsim::ColourLayout::Interleaved) {
          ASSERT_EQ(0, std::memcmp(b, b + p, p)) << line;
          ASSERT_EQ(0, std::memcmp(b, b + 2 * p, p)) << line;
        }
      }
    }
    ASSERT_EQ(simplex.layout.sideBytes, L.sideBytes);
    // The simplex page sets the length compared, since the duplex stream runs on for the lines by
    // which the back lags.
    EXPECT_EQ(Bytes(front.begin(), front.begin() + simplex.data.size()), simplex.data);
    // The back side carries the other side's image, not a copy of the front.
    const size_t n = size_t(L.streamLines - L.backOffset) * L.sideBytes;
    // The back's image starts `backOffset` lines into its buffer, which leaves streamLines -
    // backOffset lines to compare with the front's first ones.
    EXPECT_NE(Bytes(back.begin() + L.backOffset * L.sideBytes, back.begin() + L.backOffset * L.sideBytes + n),
              Bytes(front.begin(), front.begin() + n));
  }
}

}  // namespace
}  // namespace vzdev
