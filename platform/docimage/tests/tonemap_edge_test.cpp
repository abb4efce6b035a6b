// Tone mapping and edge emphasis on image records as the driver hands them
// over: grey, planar and interleaved colour, regions, in place, in pieces,
// and records a hostile caller could send.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "platform/docimage/edge.h"
#include "platform/docimage/tonemap.h"

namespace docimage {
namespace {

ImageRecord Rec(std::vector<std::uint8_t>& buf, int w, int h, int sync, int spp = 1, int layout = 0, int bpp = 8) {
  return ImageRecord{buf.data(), 0, 0, w, h, sync, bpp, spp, layout};
}

std::vector<std::uint8_t> Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = std::uint8_t(rng());
  return v;
}

TEST(ToneMap, EachPlaneGoesThroughItsOwnTableInPlace) {
  std::uint8_t t[3][256];
  for (int i = 0; i < 256; ++i) {
    t[0][i] = std::uint8_t(255 - i);
    t[1][i] = std::uint8_t(i / 2);
    t[2][i] = std::uint8_t(i | 1);
  }
  const std::uint8_t* tables[3] = {t[0], t[1], t[2]};
  // Planar colour, 13 pixels in rows of 16 bytes, 5 lines.
  auto buf = Random(16 * 3 * 5, 1);
  const auto before = buf;
  ImageRecord r = Rec(buf, 13, 5, 16, 3, kLayoutPlanarRows);
  ASSERT_TRUE(MapRecord(r, r, tables));
  for (int y = 0; y < 5; ++y)
    for (int p = 0; p < 3; ++p)
      for (int x = 0; x < 16; ++x) {
        const std::size_t i = std::size_t(y * 48 + p * 16 + x);
        EXPECT_EQ(buf[i], x < 13 ? t[p][before[i]] : before[i]) << y << ' ' << p << ' ' << x;
      }

  // Interleaved colour.
  auto rgb = Random(3 * 7 * 2, 2);
  const auto rgbBefore = rgb;
  ImageRecord ri = Rec(rgb, 7, 2, 21, 3, 0);
  ASSERT_TRUE(MapRecord(ri, ri, tables));
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(rgb[i], t[i % 3][rgbBefore[i]]);
}

TEST(ToneMap, LongLinesTakeTheSameValuesOnEveryPath) {
  // Lines long enough for the wide vector paths, with odd tails.
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = std::uint8_t((i * 37 + 11) & 0xFF);
  const std::uint8_t* tables[3] = {table, table, table};
  const int w = 1003, h = 3;
  auto buf = Random(std::size_t(w) * h, 4);
  const auto before = buf;
  ImageRecord r = Rec(buf, w, h, w);
  ASSERT_TRUE(MapRecord(r, r, tables));
  for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], table[before[i]]) << i;
  for (int off : {-77, 77}) {
    auto b = before;
    ImageRecord rb = Rec(b, w, h, w);
    const std::int32_t offs[3] = {off, off, off};
    ASSERT_TRUE(OffsetRecord(rb, rb, offs));
    for (std::size_t i = 0; i < b.size(); ++i)
      ASSERT_EQ(b[i], std::clamp(int(before[i]) + off, 0, 255)) << off << ' ' << i;
  }
}

TEST(ToneMap, OnlyTheRegionChangesAndSourceCanDifferFromDestination) {
  std::uint8_t inv[256];
  for (int i = 0; i < 256; ++i) inv[i] = std::uint8_t(255 - i);
  const std::uint8_t* tables[3] = {inv, inv, inv};
  auto src = Random(40 * 30, 3);
  std::vector<std::uint8_t> dst(40 * 30, 7);
  ImageRecord s = Rec(src, 10, 6, 40);
  s.x_pos = 5;
  s.y_pos = 4;
  ImageRecord d = s;
  d.image = dst.data();
  ASSERT_TRUE(MapRecord(s, d, tables));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool in = x >= 5 && x < 15 && y >= 4 && y < 10;
      const std::size_t i = std::size_t(y * 40 + x);
      EXPECT_EQ(dst[i], in ? 255 - src[i] : 7);
    }
}

TEST(ToneMap, OffsetsClampAtBlackAndWhite) {
  std::vector<std::uint8_t> buf = {0, 1, 100, 200, 254, 255, 0, 0};
  ImageRecord r = Rec(buf, 6, 1, 8);
  const std::int32_t up[3] = {60, 0, 0};
  ASSERT_TRUE(OffsetRecord(r, r, up));
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{60, 61, 160, 255, 255, 255, 0, 0}));
  const std::int32_t down[3] = {-1000, 0, 0};
  ASSERT_TRUE(OffsetRecord(r, r, down));
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  // Per-plane offsets on planar colour.
  std::vector<std::uint8_t> c(12, 100);
  ImageRecord rc = Rec(c, 4, 1, 4, 3, kLayoutPlanarRows);
  const std::int32_t each[3] = {-10, 0, 10};
  ASSERT_TRUE(OffsetRecord(rc, rc, each));
  EXPECT_EQ(c, (std::vector<std::uint8_t>{90, 90, 90, 90, 100, 100, 100, 100, 110, 110, 110, 110}));
}

TEST(ToneMap, HostileRecordsAreRefusedUntouched) {
  std::uint8_t id[256];
  std::iota(id, id + 256, 0);
  const std::uint8_t* tables[3] = {id, id, nullptr};
  std::vector<std::uint8_t> buf(64, 9);
  const auto before = buf;
  const std::int32_t off[3] = {5, 5, 5};
  const ImageRecord bad[] = {
      {nullptr, 0, 0, 8, 8, 8, 8, 1, 0},      // no image
      {buf.data(), 0, 0, 9, 8, 8, 8, 1, 0},   // row shorter than the width
      {buf.data(), 1, 0, 8, 8, 8, 8, 1, 0},   // region runs past the row
      {buf.data(), -1, 0, 4, 4, 8, 8, 1, 0},  // negative position
      {buf.data(), 0, 0, 0, 8, 8, 8, 1, 0},   // empty
      {buf.data(), 0, 0, 8, -8, 8, 8, 1, 0},  // negative height
      {buf.data(), 0, 0, 8, 8, 8, 4, 1, 0},   // 4-bit
      {buf.data(), 0, 0, 8, 8, 8, 8, 2, 0},   // two samples
      {buf.data(), 0, 0, 2, 2, 0, 8, 1, 0},   // no row length
  };
  for (const ImageRecord& r : bad) {
    EXPECT_FALSE(MapRecord(r, r, tables));
    EXPECT_FALSE(OffsetRecord(r, r, off));
  }
  // A colour record needs all three tables.
  ImageRecord colour = Rec(buf, 2, 2, 8, 3, kLayoutPlanarRows);
  EXPECT_FALSE(MapRecord(colour, colour, tables));
  // Source and destination of different sizes.
  ImageRecord a = Rec(buf, 4, 4, 8), b = Rec(buf, 4, 3, 8);
  EXPECT_FALSE(MapRecord(a, b, tables));
  EXPECT_EQ(buf, before);
}

// A step from 100 to 160 between columns 7 and 8.
std::vector<std::uint8_t> Step(int w, int h) {
  std::vector<std::uint8_t> v(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[std::size_t(y * w + x)] = x < 8 ? 100 : 160;
  return v;
}

TEST(EdgeEmphasis, SharpensEdgesMoreWithEachLevelAndLeavesFlatAreas) {
  const int w = 16, h = 6;
  int lastDark = 100, lastBright = 160;
  for (int level = 1; level <= 5; ++level) {
    auto img = Step(w, h);
    ImageRecord r = Rec(img, w, h, w);
    ASSERT_TRUE(EmphasiseEdges(r, r, level));
    const int dark = img[std::size_t(2 * w + 7)], bright = img[std::size_t(2 * w + 8)];
    EXPECT_LT(dark, lastDark) << level;           // undershoot on the dark side grows
    EXPECT_GT(bright, lastBright) << level;       // overshoot on the bright side grows
    EXPECT_EQ(img[std::size_t(2 * w + 2)], 100);  // flat areas keep their level
    EXPECT_EQ(img[std::size_t(2 * w + 13)], 160);
    lastDark = dark;
    lastBright = bright;
  }
  // Into a separate destination (as the preview does) the same as in place.
  auto src = Random(23 * 9, 8), inPlace = src;
  std::vector<std::uint8_t> dst(src.size(), 0);
  ImageRecord rs = Rec(src, 23, 9, 23), rd = Rec(dst, 23, 9, 23), ri = Rec(inPlace, 23, 9, 23);
  ASSERT_TRUE(EmphasiseEdges(rs, rd, 4));
  ASSERT_TRUE(EmphasiseEdges(ri, ri, 4));
  EXPECT_EQ(dst, inPlace);
  EXPECT_NE(src, inPlace);
  // Out-of-range levels act as the nearest level.
  for (auto [given, acts] : {std::pair{0, 1}, {-3, 1}, {9, 5}}) {
    auto a = Step(w, h), b = Step(w, h);
    ImageRecord ra = Rec(a, w, h, w), rb = Rec(b, w, h, w);
    ASSERT_TRUE(EmphasiseEdges(ra, ra, given));
    ASSERT_TRUE(EmphasiseEdges(rb, rb, acts));
    EXPECT_EQ(a, b) << given;
  }
}

TEST(EdgeEmphasis, PiecesGiveTheSameBytesAsTheWholePage) {
  struct Case {
    const char* name;
    int spp, layout;
  };
  const Case cases[] = {{"grey", 1, 0},
                        {"planar colour", 3, kLayoutPlanarRows},
                        {"planes alike", 3, kLayoutPlanarRows | kLayoutPlanesAlike},
                        {"interleaved", 3, 0}};
  const int w = 37, h = 41;
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const bool planar = c.layout & kLayoutPlanarRows;
    const int sync = planar || c.spp == 1 ? 40 : 112;
    const int line = planar ? sync * 3 : sync;
    auto page = Random(std::size_t(line) * h, 11);
    if (c.layout & kLayoutPlanesAlike)
      for (int y = 0; y < h; ++y)
        for (int p = 1; p < 3; ++p)
          std::copy_n(&page[std::size_t(y * line)], sync, &page[std::size_t(y * line + p * sync)]);

    auto whole = page;
    ImageRecord rw = Rec(whole, w, h, sync, c.spp, c.layout);
    ASSERT_TRUE(EmphasiseEdges(rw, rw, 4)) << c.name;

    for (int trial = 0; trial < 4; ++trial) {
      // Pieces as the scan loop hands them over: in place, one line held
      // back, the held line delivered at the end into a line of its own.
      auto data = page;
      std::vector<std::uint8_t> delivered;
      EdgeStream stream;
      int y = 0;
      bool first = true;
      while (y < h) {
        const int n = std::min(h - y, 1 + int(rng() % 9));
        ImageRecord piece = Rec(data, w, n, sync, c.spp, c.layout);
        piece.image = data.data() + std::size_t(y) * line;
        ASSERT_TRUE(first ? stream.Start(piece, piece, 4) : stream.Continue(piece, piece));
        const int out = first ? n - 1 : n;
        delivered.insert(delivered.end(), data.begin() + std::ptrdiff_t(y) * line,
                         data.begin() + std::ptrdiff_t(y + out) * line);
        y += n;
        first = false;
      }
      std::vector<std::uint8_t> last(std::size_t(line), 0);
      ImageRecord rl = Rec(last, w, 1, sync, c.spp, c.layout);
      ASSERT_TRUE(stream.Finish(&rl));
      delivered.insert(delivered.end(), last.begin(), last.end());
      ASSERT_EQ(delivered.size(), whole.size());
      // Compare the pixels (padding bytes are not part of the image).
      for (int yy = 0; yy < h; ++yy)
        for (int i = 0; i < line; ++i) {
          const bool pixel = planar || c.spp == 1 ? (i % sync) < w : i < w * 3;
          if (!pixel) continue;
          ASSERT_EQ(delivered[std::size_t(yy * line + i)], whole[std::size_t(yy * line + i)])
              << c.name << " trial " << trial << " line " << yy << " byte " << i;
        }
      EXPECT_FALSE(stream.Active());
    }
  }
}

TEST(EdgeEmphasis, StreamRefusesOutOfOrderCallsAndChangedShapes) {
  auto a = Random(32 * 4, 3);
  ImageRecord r = Rec(a, 32, 4, 32);
  EdgeStream s;
  EXPECT_FALSE(s.Continue(r, r));  // no first piece
  EXPECT_FALSE(s.Finish(&r));
  ASSERT_TRUE(s.Start(r, r, 3));
  ImageRecord narrower = Rec(a, 16, 4, 32);
  EXPECT_FALSE(s.Continue(narrower, narrower));
  EXPECT_TRUE(s.Finish(nullptr));  // the end without a line frees the page
  EXPECT_FALSE(s.Active());
  ImageRecord oneBit = Rec(a, 32, 4, 32, 1, 0, 1);
  EXPECT_FALSE(s.Start(oneBit, oneBit, 3));
}

}  // namespace
}  // namespace docimage
