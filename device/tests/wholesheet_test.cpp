// A whole sheet held in memory: read bounded by its buffer, each side served
// from the held stream line for line (split, and cut to a detected window),
// and the blank-test and width-detection arithmetic.
#include "device/wholesheet.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <vector>

#include "device/duplexsplit.h"
#include "device/pagereader.h"
#include "device/tests/scriptedscanner.h"
#include "isis/sdktype.h"

namespace vz {
namespace {

using namespace vz::testing;

TEST(WholeSheet, ReadsTheSheetInWholeLinePairsUntilItsEnd) {
  constexpr uint32_t S = 100;
  struct Row {
    const char* name;
    uint32_t streamBytes, residueOverride, maxTransfer;
    uint32_t held;
  } rows[] = {
      {"ends inside a transfer", 37 * S, 0, 8 * S + 50, 37 * S},
      {"ends on a transfer's edge", 32 * S, 0, 8 * S, 32 * S},
      {"a part line is not held", 37 * S + 40, 0, 8 * S, 37 * S},
      // A residue above the request counts as nothing received.
      {"bogus residue", 37 * S, 0xFFFFFFF0u, 8 * S, 32 * S},
      {"no lines", 0, 0, 8 * S, 0},
      {"a line longer than a transfer", 5 * S, 0, S / 2, 5 * S},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedHost host;
    host.stream = SideImage(0, r.streamBytes / S + 1, S);
    host.stream.resize(r.streamBytes);
    host.residueOverride = r.residueOverride;
    Bytes buffer(1 << 16);
    PageReader reader(host, buffer, {});
    PageReadSetup setup;
    setup.bytesPerTransferWidth = S;
    reader.BeginSheet(setup);
    EXPECT_EQ(ReadWholeSheet(reader, buffer, S, r.maxTransfer), r.held);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + r.held, host.stream.begin()));
    // Every READ but the last names the one after it, which is asked for.
    EXPECT_EQ(host.named, int(host.asked.size()));
    EXPECT_TRUE(host.promised.empty());
    for (uint32_t n : host.asked) {
      EXPECT_EQ(n % S, 0u);
      if (r.maxTransfer >= 2 * S) {
        EXPECT_EQ(n / S % 2, 0u);
      }
    }
  }
}

TEST(WholeSheet, ASheetLongerThanItsBufferEndsBeforeTheBufferDoes) {
  constexpr uint32_t S = 64, room = 10 * S + 30;
  ScriptedHost host;
  host.stream = SideImage(0, 40, S);
  Bytes buffer(room + 64, 0x5A);
  const std::span<uint8_t> held(buffer.data(), room);
  PageReader reader(host, held, {});
  PageReadSetup setup;
  setup.bytesPerTransferWidth = S;
  reader.BeginSheet(setup);
  try {
    ReadWholeSheet(reader, held, S, 4 * S);
    ADD_FAILURE() << "a sheet longer than the buffer was held";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_MEMORY);
  }
  EXPECT_TRUE(host.promised.empty());  // no READ named past the buffer's end
  for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A) << i;
}

// Each side of a held duplex sheet, served through the reader's strategies
// in pieces, is the side the scanner put into the stream: the back from the
// line it lags by, both sides as long as the stream less the lag.
TEST(WholeSheet, ServesEachSideOfAHeldSheetLineForLine) {
  constexpr uint32_t half = 48, lines = 53;
  struct Row {
    const char* name;
    int32_t lag;
    uint32_t heldLines;  // stream lines held (the scanner may end early)
    uint32_t sideLines;
  } rows[] = {
      {"lag 7", 7, lines + 7, lines},
      {"no lag", 0, lines, lines},
      {"a negative lag counts as none", -3, lines, lines},
      {"sheet shorter than the lag", 7, 5, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes stream = MonoDuplexStream(lines, half, uint32_t(std::max(0, r.lag)));
    stream.resize(size_t(r.heldLines) * 2 * half);
    HeldSheet sheet;
    sheet.data = stream.data();
    sheet.bytes = uint32_t(stream.size());
    sheet.streamLine = 2 * half;
    sheet.sideLine = half;
    sheet.interleaved = true;
    sheet.backLineOffset = r.lag;
    EXPECT_EQ(sheet.SideLines(), r.sideLines);
    for (int side = 0; side < 2; ++side) {
      ScriptedHost host;
      Bytes page(1 << 16);
      PageReader reader(host, page, {});
      PageReadSetup setup;
      setup.bytesPerTransferWidth = half;
      setup.bytesPerTransfer = 5 * half;
      reader.BeginSheet(setup);
      reader.ServeHeld(sheet, side == 0, std::nullopt);
      const Bytes got = host.Side(reader);
      EXPECT_EQ(got, SideImage(side, r.sideLines, half)) << "side " << side;
      EXPECT_EQ(host.reads, 0) << "the held sheet needs no READ";
    }
  }
}

TEST(WholeSheet, ServesColourSidesOfEveryLayout) {
  constexpr uint32_t p = 12, lines = 9;
  struct Row {
    const char* name;
    bool model150, revisionDE;
    uint32_t streamLine;
  } rows[] = {{"model 150, six blocks", true, false, 6 * p}, {"three and one", false, false, 4 * p}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes stream(size_t(r.streamLine) * lines);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = uint8_t(i * 7 + 3);
    HeldSheet sheet;
    sheet.data = stream.data();
    sheet.bytes = uint32_t(stream.size());
    sheet.streamLine = r.streamLine;
    sheet.sideLine = 3 * p;
    sheet.interleaved = true;
    sheet.samplesPerPixel = 3;
    sheet.model150 = r.model150;
    for (bool front : {true, false}) {
      Bytes want(size_t(3) * p * lines), got(want.size(), 0xEE);
      if (front)
        vzdev::SplitColourFront(want.data(), stream.data(), r.streamLine, stream.size(), false, r.model150);
      else
        vzdev::SplitColourBack(want.data(), stream.data(), r.streamLine, stream.size(), false, r.model150);
      EXPECT_EQ(CopyHeldSide(sheet, front, 0, lines + 5, got.data()), lines);
      EXPECT_EQ(got, want) << (front ? "front" : "back");
    }
  }
}

// A layout whose split lines outgrow the side line is refused before a byte
// is written; the destination holds exactly the side's lines.
TEST(WholeSheet, RefusesLayoutsThatOutgrowTheSideLine) {
  constexpr uint32_t p = 12, lines = 9;
  struct Row {
    const char* name;
    bool model150;
    int32_t spp;
    uint32_t streamLine, sideLine;
  } rows[] = {
      {"model 150, stream line not blocks of 6", true, 3, 6 * p + 5, 3 * p},
      {"model 150, stream line of 7", true, 3, 7, 3},
      {"three and one, side line too short", false, 3, 4 * p, 3 * p - 1},
      {"mono, side line too short", false, 1, 2 * p, p - 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes stream(size_t(r.streamLine) * lines, 0x42);
    HeldSheet sheet;
    sheet.data = stream.data();
    sheet.bytes = uint32_t(stream.size());
    sheet.streamLine = r.streamLine;
    sheet.sideLine = r.sideLine;
    sheet.interleaved = true;
    sheet.samplesPerPixel = r.spp;
    sheet.model150 = r.model150;
    for (bool front : {true, false}) {
      Bytes got(size_t(r.sideLine) * lines, 0xEE);
      try {
        CopyHeldSide(sheet, front, 0, lines, got.data());
        ADD_FAILURE() << "copied a side that does not fit";
      } catch (const SDKErrorC& e) {
        EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
      }
      EXPECT_EQ(got, Bytes(got.size(), 0xEE));
    }
  }
}

// Random layouts, fixed seed: every copy either fits the destination, which
// holds exactly the side lines asked for (the sanitizer and the guard catch
// a byte past it), or is refused with PIX_ERR_SOFTWARE before a write.
TEST(WholeSheet, RandomLayoutsNeverWritePastTheSide) {
  std::mt19937 rng(44);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  for (int round = 0; round < 3000; ++round) {
    const uint32_t streamLine = pick(1, 80), lines = pick(1, 6);
    Bytes stream(size_t(streamLine) * lines, 0x42);
    HeldSheet sheet;
    sheet.data = stream.data();
    sheet.bytes = uint32_t(stream.size());
    sheet.streamLine = streamLine;
    sheet.sideLine = pick(1, streamLine);
    sheet.interleaved = pick(0, 3) != 0;
    sheet.samplesPerPixel = pick(0, 1) ? 3 : 1;
    sheet.model150 = pick(0, 1);
    sheet.revisionDE = pick(0, 3) == 0;
    sheet.backLineOffset = int32_t(pick(0, 2));
    const bool front = pick(0, 1);
    Bytes side(size_t(sheet.sideLine) * lines + 1, 0xEE);
    try {
      const uint32_t copied = CopyHeldSide(sheet, front, 0, lines, side.data());
      EXPECT_LE(copied, lines);
    } catch (const SDKErrorC& e) {
      EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
      side.pop_back();
      EXPECT_EQ(side, Bytes(side.size(), 0xEE)) << "refused after writing";
      continue;
    }
    ASSERT_EQ(side.back(), 0xEE) << "stream line " << streamLine << ", side line " << sheet.sideLine;
  }
  // Detected spans of any size: a record, or nothing when none can hold it.
  const int32_t edges[] = {INT32_MIN, -1, 0, 1, 9, 10, 268435456, INT32_MAX / 2, INT32_MAX - 10, INT32_MAX};
  for (int32_t x : edges)
    for (int32_t w : edges)
      for (int32_t h : {-1, 0, 1000, INT32_MAX})
        for (bool deskew : {false, true}) {
          const std::optional<TestRegions> r = DetectedRegions({x, w}, h, deskew, INT32_MAX);
          if (!r) continue;
          EXPECT_LE(int64_t(r->region.x_pos) + r->region.width, int64_t(x) + w);
          EXPECT_LE(int64_t(r->page.y_pos) + r->page.height, h);
        }
}

// A bit-by-bit reference of one plane's window.
Bytes WindowBits(const Bytes& plane, uint32_t x, uint32_t width, uint32_t outBytes) {
  Bytes out(outBytes, 0);
  for (uint32_t i = 0; i < width && i < outBytes * 8; ++i) {
    const uint32_t b = x + i;
    if (b / 8 < plane.size() && (plane[b / 8] & (0x80 >> (b % 8)))) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  return out;
}

TEST(WholeSheet, CutsTheDetectedWindowOutOfEachPlane) {
  Bytes plane(16);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(0x9D ^ (i * 37));
  struct Row {
    const char* name;
    int32_t x, width;
    uint32_t outBytes;
  } rows[] = {
      {"byte-aligned", 8, 40, 8},
      {"unaligned start", 3, 13, 4},
      {"unaligned, odd end", 11, 77, 12},
      {"reaches past the plane", 100, 60, 8},
      {"starts past the plane", 200, 16, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes out(r.outBytes, 0xEE);
    CutWindowLine(out.data(), plane.data(), 1, 1, uint32_t(plane.size()), r.x, r.width, r.outBytes);
    const uint32_t inPlane = uint32_t(plane.size() * 8);
    const uint32_t x = std::min<uint32_t>(uint32_t(r.x), inPlane);
    const uint32_t w = std::min<uint32_t>(uint32_t(r.width), inPlane - x);
    EXPECT_EQ(out, WindowBits(plane, x, w, r.outBytes));
  }
  // 8-bit colour: each of the three planes cut alike, the fill zero.
  Bytes rgb(3 * 10);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i + 1);
  Bytes out(3 * 6, 0xEE);
  CutWindowLine(out.data(), rgb.data(), 3, 8, 10, 2, 5, 6);
  EXPECT_EQ(out, (Bytes{3, 4, 5, 6, 7, 0, 13, 14, 15, 16, 17, 0, 23, 24, 25, 26, 27, 0}));
}

TEST(WholeSheet, ServesADetectedWindowOfTheHeldSide) {
  constexpr uint32_t width = 40, lines = 6;
  const Bytes stream = SideImage(0, lines, width);
  HeldSheet sheet;
  sheet.data = stream.data();
  sheet.bytes = uint32_t(stream.size());
  sheet.streamLine = sheet.sideLine = width;
  ScriptedHost host;
  Bytes page(1 << 12);
  PageReader reader(host, page, {});
  PageReadSetup setup;
  setup.bytesPerTransferWidth = 12;  // the window's line, padded
  setup.bytesPerTransfer = 24;
  reader.BeginSheet(setup);
  reader.ServeHeld(sheet, true, Span{7, 10});
  Bytes want;
  for (uint32_t i = 0; i < lines; ++i) {
    const Bytes line = SideLine(0, i, width);
    want.insert(want.end(), line.begin() + 7, line.begin() + 17);
    want.insert(want.end(), {0, 0});
  }
  EXPECT_EQ(host.Side(reader), want);
}

// A page scanned across the automatic width reaches the application cut to
// the span found: its first lines from those read ahead for the detection,
// the rest from the scanner, none twice and none lost.
TEST(WholeSheet, DetectedPageIsCutFromTheWiderScan) {
  constexpr uint32_t source = 40, lines = 23, prefixLines = 3;
  const Bytes scan = SideImage(0, lines, source);
  ScriptedHost host;
  host.stream.assign(scan.begin() + prefixLines * source, scan.end());
  host.stream.resize(host.stream.size() - 5);  // the last line arrives in part
  const Bytes prefix(scan.begin(), scan.begin() + prefixLines * source);
  Bytes page(1 << 12);
  PageReader reader(host, page, {});
  PageReadSetup setup;
  setup.bytesPerTransferWidth = 12;  // the span's line, padded
  setup.bytesPerTransfer = 5 * 12;
  setup.maxTransferLength = 64;  // several READs a request
  reader.BeginSheet(setup);
  reader.CutFromSource(source, 8, Span{7, 10}, prefix);
  Bytes want;
  for (uint32_t i = 0; i + 1 < lines; ++i) {
    const Bytes line = SideLine(0, i, source);
    want.insert(want.end(), line.begin() + 7, line.begin() + 17);
    want.insert(want.end(), {0, 0});
  }
  EXPECT_EQ(host.Side(reader), want);
  for (uint32_t n : host.asked) EXPECT_LE(n, 64u);
}

TEST(WholeSheet, BackSpanIsMirroredAndJoined) {
  struct Row {
    Span front, back;
    int32_t width;
    Span joined;
  } rows[] = {
      {{100, 500}, {300, 500}, 1000, {100, 600}},  // back mirrored to 200..699
      {{100, 500}, {400, 500}, 1000, {100, 500}},  // mirrors onto the front exactly
      {{0, 10}, {0, 1000}, 1000, {0, 1000}},
      {{50, 10}, {990, 50}, 1000, {0, 60}},  // a mirror left of 0 starts at 0
  };
  for (const Row& r : rows) EXPECT_EQ(JoinMirroredBack(r.front, r.back, r.width), r.joined);
}

TEST(WholeSheet, BackWindowIsTheFrontsMirrored) {
  struct Row {
    Span front;
    int32_t scanned;
    Span back;
  } rows[] = {
      {{100, 600}, 2016, {1316, 600}},  // off centre: the other end
      {{708, 600}, 2016, {708, 600}},   // a centred sheet stays where it is
      {{0, 2016}, 2016, {0, 2016}},     // the whole width
      {{1900, 300}, 2016, {0, 300}},    // past the right end: never left of 0
      {{-50, 3000}, 2016, {0, 2016}},   // wider than scanned: the scanned width
  };
  for (const Row& r : rows) EXPECT_EQ(BackWindow(r.front, r.scanned), r.back) << r.front.x << "+" << r.front.width;
}

TEST(WholeSheet, FoundSpanIsHeldToItsLimits) {
  DetectLimits base;
  base.wholeWidth = 2000;
  base.originalWidth = 1900;
  base.maximumWidth = 2016;
  base.minimumWidth = 64;
  base.pageWidthLimit = 2016;
  base.marginPixels = 39;
  struct Row {
    const char* name;
    std::optional<Span> found;
    bool margin, revisionDE;
    Span want;
  } rows[] = {
      {"failed detection", std::nullopt, false, false, {0, 1900}},
      {"width 0 is the whole width", Span{300, 0}, false, false, {0, 2000}},
      {"kept", Span{300, 700}, false, false, {300, 700}},
      {"cut at the maximum", Span{1800, 700}, false, false, {1800, 216}},
      {"raised to the minimum", Span{300, 20}, false, false, {300, 64}},
      {"margin widens", Span{300, 700}, true, false, {261, 778}},
      {"margin never left of 0", Span{10, 700}, true, false, {0, 749}},
      {"margin never past the limit", Span{1500, 500}, true, false, {1461, 555}},
      {"revision DE in steps of 32", Span{300, 700}, false, true, {300, 672}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DetectLimits l = base;
    l.margin = r.margin;
    l.revisionDE = r.revisionDE;
    EXPECT_EQ(LimitFoundSpan(r.found, l), r.want);
  }
}

TEST(WholeSheet, TestRegionsLieInsideThePage) {
  const TestRegions plain = BlankTestRegions(1000, 1403, false, 0, 0);
  EXPECT_EQ(plain.region.x_pos, 100);
  EXPECT_EQ(plain.region.y_pos, 140);
  EXPECT_EQ(plain.region.width, 800);
  EXPECT_EQ(plain.region.height, 1120);  // 1122 down to a multiple of 8
  EXPECT_EQ(plain.page.width, 1000);
  // With deskew the window is centred; one wider than the side is cut to it.
  const TestRegions deskew = BlankTestRegions(1000, 1400, true, 600, 50);
  EXPECT_EQ(deskew.page.x_pos, 200);
  EXPECT_EQ(deskew.page.y_pos, 50);
  EXPECT_EQ(deskew.page.height, 1300);
  EXPECT_EQ(deskew.region.x_pos, 260);
  EXPECT_EQ(deskew.region.width, 480);
  const TestRegions wide = BlankTestRegions(1000, 1400, true, 5000, 900);
  EXPECT_EQ(wide.page.x_pos, 0);
  EXPECT_EQ(wide.page.width, 1000);
  EXPECT_EQ(wide.page.height, 0);
  // A detected span: the region is its middle part.
  struct Detected {
    Span span;
    int32_t height, marginLines;
    bool deskew, refused;
    int32_t regionX, regionWidth, regionHeight;
  } detected[] = {
      {{300, 700}, 1000, 0, false, false, 370, 560, 800},
      {{300, 700}, 1000, 100, true, false, 370, 560, 640},
      // The widest span a record can hold: no overflow on the way.
      {{0, INT32_MAX}, 1000, 0, false, false, 214748364, 1717986912, 800},
      {{0, 700}, INT32_MAX, INT32_MAX, true, false, 70, 560, 0},
      {{1, INT32_MAX}, 1000, 0, false, true},
      {{-1, 700}, 1000, 0, false, true},
      {{300, -700}, 1000, 0, true, true},
      {{300, 700}, -1, 0, false, true},
  };
  for (const Detected& d : detected) {
    SCOPED_TRACE(::testing::Message() << d.span.x << "+" << d.span.width << " x " << d.height);
    const std::optional<TestRegions> found = DetectedRegions(d.span, d.height, d.deskew, d.marginLines);
    ASSERT_EQ(found.has_value(), !d.refused);
    if (d.refused) continue;
    EXPECT_EQ(found->page.x_pos, d.span.x);
    EXPECT_EQ(found->page.width, d.span.width);
    EXPECT_EQ(found->region.x_pos, d.regionX);
    EXPECT_EQ(found->region.width, d.regionWidth);
    EXPECT_EQ(found->region.height, d.regionHeight);
  }
}

}  // namespace
}  // namespace vz
