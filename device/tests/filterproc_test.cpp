// The filter pipeline on generated pages with the libraries' own
// algorithms behind it: deskew, border removal, binarisation, text
// enhancement, corrections and the detectors, with their failure paths.
#include "device/filterproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "device/TextEnhanced.h"
#include "device/tests/filterfixture.h"
#include "device/tests/testfilterlibs.h"
#include "isis/sdktype.h"
#include "isis/tests/isistest.h"
#include "platform/docimage/tests/pagegen.h"

namespace vzdev {
namespace {

using testing::FakeFilterHost;
using testing::TestFilterLibs;

constexpr double kDeg = 180.0 / std::numbers::pi;

// A grey page in rows of (width + 3) / 4 * 4 bytes.
struct Grey {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> data;
  Grey() = default;
  Grey(int32_t w, int32_t h, uint8_t fill)
      : width(w), height(h), stride((w + 3) / 4 * 4), data(size_t(stride) * size_t(h), fill) {}
  uint8_t& at(int32_t x, int32_t y) { return data[size_t(y) * size_t(stride) + size_t(x)]; }
};

Grey FromPage(const docimage::testing::Page& page) {
  Grey g(page.grey.width, page.grey.height, 255);
  for (int y = 0; y < g.height; ++y)
    std::memcpy(&g.at(0, y), page.grey.pixels.data() + size_t(y) * size_t(g.width), size_t(g.width));
  return g;
}

Grey SkewedText(double degrees, int dpi, int margin, unsigned seed = 3) {
  docimage::testing::PageSpec spec;
  spec.dpi = dpi;
  spec.widthInches = 4.0;
  spec.heightInches = 3.0;
  spec.angleDegrees = degrees;
  spec.marginX = spec.marginY = margin;
  spec.samples = 2;
  spec.seed = seed;
  return FromPage(docimage::testing::MakePage(spec));
}

// 1-bit rows (set = dark) from a grey page.
std::vector<uint8_t> ToBits(const Grey& g, int threshold, int32_t& stride) {
  stride = int32_t(PlaneLineSize(uint32_t(g.width), 1));
  std::vector<uint8_t> bits(size_t(stride) * size_t(g.height), 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.data[size_t(y) * g.stride + x] < threshold) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x & 7));
  return bits;
}

// The skew the straightening library still measures on a page, in degrees;
// 0 when it finds none.
double ResidualSkewDegrees(const uint8_t* page, int32_t stride, int32_t width, int32_t height) {
  const FilterLibs libs = TestFilterLibs();
  std::vector<uint8_t> src(page, page + size_t(stride) * size_t(height));
  std::vector<uint8_t> dst(src.size());
  libs.rms_modeset(0);
  const int r = libs.rm_slant(src.data(), dst.data(), stride, width, height, 8, 128);
  libs.rms_modeset(6);
  return r == 0 ? libs.get_slant() * kDeg : 0.0;
}

struct Pipeline {
  FakeFilterHost host;
  CImageFilters filters{host, TestFilterLibs()};
};

// ---- deskew ---------------------------------------------------------------

TEST(FilterDeskew, SkewedGreyPagesComeOutStraightAtTheirWindow) {
  struct Case {
    double degrees;
    int dpi;
  };
  for (const Case c : {Case{-4.3, 200}, Case{-1.1, 300}, Case{0.7, 200}, Case{2.9, 300}, Case{4.8, 200}}) {
    SCOPED_TRACE(::testing::Message() << c.degrees << " deg at " << c.dpi);
    Pipeline p;
    Grey page = SkewedText(c.degrees, c.dpi, 20);
    p.host.settings.imageWidth = page.width - 40;
    p.host.settings.imageLength = page.height - 40;
    p.host.settings.xResolution = p.host.settings.yResolution = c.dpi;
    p.host.settings.cropDetect = 1;  // keep the full window, no cut to the sheet
    const int32_t r = p.filters.FilterProc(filter::kDeskew, true, page.data.data(), page.width, page.height, 1, 8,
                                           page.stride, 128, 4, 128);
    EXPECT_EQ(r, 0);
    EXPECT_NEAR(p.filters.m_dSkewAngle * kDeg, c.degrees, 0.1);
    const int32_t w = p.host.settings.imageWidth, h = p.host.settings.imageLength;
    EXPECT_LT(std::abs(ResidualSkewDegrees(page.data.data(), (w + 3) / 4 * 4, w, h)), 0.1);
    // The library's size of the straightened sheet: 4 inches wide.
    EXPECT_NEAR(p.filters.m_nDeskewedWidthSide[0], 4 * c.dpi, 3);
  }
}

// With automatic size, a side filtered before any width was detected keeps
// its own width, or takes the straightened sheet's where the deskew measures
// the page; it is never handed a window of no width.
TEST(FilterDeskew, AutomaticSizeBeforeAnyWidthIsFound) {
  for (const bool measures : {false, true}) {
    SCOPED_TRACE(measures ? "size measured by the deskew" : "size from the detection");
    Pipeline p;
    Grey page = SkewedText(2.0, 200, 20);
    p.host.settings.detectPageSize = 1;
    p.host.settings.reportedImageWidth = 0;
    p.host.settings.sizeByDeskew = measures;
    FilterOutput out;
    int32_t r = -1;
    EXPECT_EQ(CodeOf([&] {
                r = p.filters.FilterProc(filter::kDeskew, true, page.data.data(), page.width, page.height, 1, 8,
                                         page.stride, 128, 4, 128, &out);
              }),
              0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.length, page.height);
    if (measures)
      EXPECT_NEAR(out.width, 4 * 200, 3);
    else
      EXPECT_EQ(out.width, page.width);
  }
}

TEST(FilterDeskew, OneBitPageIsStraightenedAndStaysOneBit) {
  Pipeline p;
  Grey grey = SkewedText(-2.4, 300, 16);
  int32_t stride = 0;
  std::vector<uint8_t> bits = ToBits(grey, 128, stride);
  p.host.settings.imageWidth = grey.width;
  p.host.settings.imageLength = grey.height;
  p.host.settings.cropDetect = 1;
  EXPECT_EQ(
      p.filters.FilterProc(filter::kDeskew, true, bits.data(), grey.width, grey.height, 1, 1, stride, 128, 4, 128), 0);
  EXPECT_NEAR(p.filters.m_dSkewAngle * kDeg, -2.4, 0.1);
  // Ink stays ink: the straightened page is not handed back inverted.
  size_t dark = 0;
  for (uint8_t b : bits) dark += size_t(std::popcount(b));
  EXPECT_LT(dark, bits.size() * 8 / 3);
  EXPECT_GT(dark, 0u);
}

// Records what the straightening library was handed.
struct SlantProbe {
  static inline int pixelCode = 0, firstByte = 0, calls = 0, mode = -1;
  static int Slant(uint8_t* src, uint8_t* dst, int bpl, int, int lines, int code, int) {
    pixelCode = code;
    firstByte = src[0];
    ++calls;
    std::memcpy(dst, src, size_t(bpl) * size_t(lines) * (code == 124 ? 3 : 1));
    return 1;
  }
  static int ModeSet(int m) {
    mode = m;
    return 6;
  }
};

TEST(FilterDeskew, PixelCodesAndWindowChecks) {
  struct Case {
    int32_t spp, bps, code, firstByte;
  };
  // A 1-bit page arrives inverted (a set bit is paper); colour is 124.
  for (const Case c : {Case{3, 8, 124, 0x11}, Case{1, 8, 8, 0x11}, Case{1, 1, 1, 0xEE}}) {
    Pipeline p;
    FilterLibs libs{};
    libs.rm_slant = SlantProbe::Slant;
    p.filters.SetLibs(libs);
    const int32_t w = 64, h = 16, bpw = int32_t(PageLineSize(w, uint32_t(c.bps), uint32_t(c.spp)));
    std::vector<uint8_t> page(size_t(bpw) * h, 0x11);
    int32_t destWidth = w;
    p.filters.Deskew(page.data(), w, h, c.spp, c.bps, bpw, 50, 0, 0, destWidth, h, false, true, false);
    EXPECT_EQ(SlantProbe::pixelCode, c.code);
    EXPECT_EQ(SlantProbe::firstByte, c.firstByte);
    EXPECT_EQ(page[0], 0x11) << "the page comes back as it went in";
  }
  // A destination one pixel wider or longer fails before any library call.
  Pipeline p;
  FilterLibs libs{};
  libs.rm_slant = SlantProbe::Slant;
  p.filters.SetLibs(libs);
  std::vector<uint8_t> page(64 * 16, 0x40);
  SlantProbe::calls = 0;
  int32_t wider = 65;
  EXPECT_EQ(CodeOf([&] { p.filters.Deskew(page.data(), 64, 16, 1, 8, 64, 50, 0, 0, wider, 16, false, true, false); }),
            PIX_ERR_SOFTWARE);
  int32_t same = 64;
  EXPECT_EQ(CodeOf([&] { p.filters.Deskew(page.data(), 64, 16, 1, 8, 64, 50, 0, 0, same, 17, false, true, false); }),
            PIX_ERR_SOFTWARE);
  EXPECT_EQ(SlantProbe::calls, 0);
}

TEST(FilterDeskew, CropDetectClearsTheBackingBitForThisPageOnly) {
  Pipeline p;
  FilterLibs libs{};
  libs.rm_slant = SlantProbe::Slant;
  libs.rms_modeset = SlantProbe::ModeSet;
  p.filters.SetLibs(libs);
  std::vector<uint8_t> page(64 * 16, 0x40);
  int32_t w = 64;
  p.host.settings.cropDetect = 1;
  p.filters.Deskew(page.data(), 64, 16, 1, 8, 64, 50, 0, 0, w, 16, false, true, false);
  EXPECT_EQ(SlantProbe::mode, 4);
  p.host.settings.cropDetect = 0;
  p.filters.Deskew(page.data(), 64, 16, 1, 8, 64, 50, 0, 0, w, 16, false, true, false);
  EXPECT_EQ(SlantProbe::mode, 6);
}

// Without a straightening library, and when detection cannot measure a grey
// page, the page is still cut to its destination window so that its data
// and its size agree.
TEST(FilterDeskew, UnstraightenedPagesAreCutToTheWindow) {
  for (bool rotationSwitch : {false, true}) {
    SCOPED_TRACE(rotationSwitch);
    Pipeline p;
    FilterLibs libs = TestFilterLibs();
    libs.rm_slant = nullptr;
    p.filters.SetLibs(libs);
    if (rotationSwitch) p.host.ini["/SkewDetect"] = 1;
    Grey page(40, 30, 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) page.at(x, y) = uint8_t(y * 8 + x);
    int32_t destWidth = 20;
    const int32_t r =
        p.filters.Deskew(page.data.data(), 40, 30, 1, 8, page.stride, 50, 5, 3, destWidth, 10, false, true, false);
    EXPECT_EQ(r, rotationSwitch ? -1 : 0);
    // Row y of the window is source row y + 3 from column 5; no turn of 3 degrees.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(page.data[size_t(y) * 20 + x], uint8_t((y + 3) * 8 + x + 5));
    EXPECT_EQ(p.filters.m_nDeskewedWidth, 20);
  }
}

TEST(FilterDeskew, SkewDetectMeasuresOneBitPagesOnly) {
  Pipeline p;
  Grey grey = SkewedText(1.5, 300, 0);
  double angle = 9;
  EXPECT_NE(p.filters.SkewDetect(grey.data.data(), grey.width, grey.height, 1, 8, 300, grey.stride, &angle), 0);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(p.filters.SkewDetect(grey.data.data(), grey.width, grey.height, 1, 8, 300, grey.stride, nullptr), -1);
  int32_t stride = 0;
  std::vector<uint8_t> bits = ToBits(grey, 128, stride);
  EXPECT_EQ(p.filters.SkewDetect(bits.data(), grey.width, grey.height, 1, 1, 300, stride, &angle), 0);
  EXPECT_NEAR(angle * kDeg, 1.5, 0.1);
}

TEST(FilterDeskew, RotationRouteStraightensOneBitPages) {
  Pipeline p;
  p.host.ini["/SkewDetect"] = 1;
  p.host.settings.xResolution = 300;
  Grey grey = SkewedText(2.2, 300, 0);
  int32_t stride = 0;
  std::vector<uint8_t> bits = ToBits(grey, 128, stride);
  int32_t w = grey.width;
  ASSERT_EQ(p.filters.Deskew(bits.data(), grey.width, grey.height, 1, 1, stride, 50, 0, 0, w, grey.height, false, true,
                             false),
            0);
  double angle = 9;
  ASSERT_EQ(p.filters.SkewDetect(bits.data(), grey.width, grey.height, 1, 1, 300, stride, &angle), 0);
  EXPECT_LT(std::abs(angle * kDeg), 0.15);
}

// ---- window cutting and mirroring -----------------------------------------

TEST(FilterAutoSize, LayoutsTakeTheirWindows) {
  // Raw rows of 16 bytes: byte i of row r holds r * 16 + i.
  std::vector<uint8_t> raw(16 * 12);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i);
  struct Case {
    const char* name;
    int32_t spp, model;
    bool duplex, singleRow;
    int32_t mode;
    std::vector<int> rowsOut;  // raw rows of the first group, in order
    std::vector<int> offsets;  // their byte offsets
    int32_t groupRows;
  };
  // Window: 4 pixels from x = 4 of 16 (8-bit): front offset 4, back offset 8.
  const Case cases[] = {
      {"simplex", 1, 0, false, false, 0, {0}, {4}, 1},
      {"duplex both", 1, 0, true, false, 0, {0, 1}, {4, 8}, 2},
      {"duplex front", 1, 0, true, false, 1, {0}, {4}, 2},
      {"duplex back", 1, 0, true, false, 2, {1}, {8}, 2},
      {"colour 150 back", 3, 150, true, false, 2, {1, 3, 5}, {8, 8, 8}, 6},
      {"colour other back thrice", 3, 0, true, false, 2, {3, 3, 3}, {8, 8, 8}, 4},
      {"colour other both", 3, 0, true, false, 0, {0, 1, 2, 3}, {4, 4, 4, 8}, 4},
      {"colour single row", 3, 0, true, true, 1, {0}, {4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    p.host.settings.model = c.model;
    std::vector<uint8_t> out(raw.size(), 0xEE);
    const uint32_t n = p.filters.AutoSizeFilter(out.data(), raw.data(), c.spp, 8, c.duplex, 16, 4, 4,
                                                uint32_t(raw.size()), c.singleRow, c.mode);
    const size_t groups = 12 / size_t(c.groupRows);
    ASSERT_EQ(n, groups * c.rowsOut.size() * 4);
    EXPECT_EQ(p.filters.AutoSizeFilter(nullptr, raw.data(), c.spp, 8, c.duplex, 16, 4, 4, uint32_t(raw.size()),
                                       c.singleRow, c.mode),
              n);
    for (size_t k = 0; k < c.rowsOut.size(); ++k) EXPECT_EQ(out[k * 4], uint8_t(c.rowsOut[k] * 16 + c.offsets[k])) << k;
  }
  // A window past the raw line is not cut (the back offset would go negative).
  Pipeline p;
  std::vector<uint8_t> out(raw.size());
  EXPECT_EQ(p.filters.AutoSizeFilter(out.data(), raw.data(), 1, 8, true, 16, 14, 4, uint32_t(raw.size()), false, 2),
            0u);
}

TEST(FilterMirror, RowsAreReversedInEveryFormat) {
  Pipeline p;
  // 13 pixels of 1 bit: 1100000000101 -> 1010000000011.
  std::vector<uint8_t> bits = {0xC0, 0x28, 0, 0};
  ImageRecord r{bits.data(), 0, 0, 13, 1, 4, 1, 1, 1};
  ASSERT_TRUE(p.filters.MirrorImage(r));
  EXPECT_EQ(bits[0], 0xA0);
  EXPECT_EQ(bits[1], 0x18);
  std::vector<uint8_t> colour = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  ImageRecord c{colour.data(), 0, 0, 3, 1, 4, 8, 3, 1};
  ASSERT_TRUE(p.filters.MirrorImage(c));
  EXPECT_EQ(colour, (std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}));
  ImageRecord odd{colour.data(), 0, 0, 3, 1, 4, 16, 1, 0};
  EXPECT_FALSE(p.filters.MirrorImage(odd));
}

TEST(FilterDeskew, AlignToRightCutsFromTheRight) {
  Pipeline p;
  FilterLibs libs{};
  libs.rm_slant = SlantProbe::Slant;  // measures nothing: the failure cut
  p.filters.SetLibs(libs);
  Grey page(16, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) page.at(x, y) = uint8_t(x);
  int32_t w = 8;
  p.filters.Deskew(page.data.data(), 16, 4, 1, 8, 16, 50, 2, 0, w, 4, false, true, true);
  // Eight pixels ending two from the right edge: 6..13.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(page.data[size_t(x)], uint8_t(6 + x));
}

// ---- border removal ---------------------------------------------------------

TEST(FilterBorder, DarkBorderGoesAndTheTextStays) {
  Pipeline p;
  Grey page = SkewedText(0, 300, 24);
  const Grey before = page;
  p.host.settings.xResolution = 300;
  p.host.settings.thresholdLevel[0] = 100;
  ImageRecord r{page.data.data(), 0, 0, page.width, page.height, page.stride, 8, 1, 1};
  EXPECT_EQ(p.filters.RemoveBorderByPaperBox(r, 300, 100, nullptr), 0);
  // The sheet starts at 24 (within the page generator's rounding).
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const bool outside = x < 23 || y < 23 || x >= page.width - 23 || y >= page.height - 23;
      if (outside) {
        ASSERT_GT(page.at(x, y), 100) << x << "," << y;
      }
      const bool inner = x > 24 + 118 + 4 && y > 24 + 118 + 4 && x < page.width - 150 && y < page.height - 150;
      if (inner) {
        ASSERT_EQ(page.at(x, y), before.data[size_t(y) * page.stride + x]) << x << "," << y;
      }
    }
}

TEST(FilterBorder, WhiteningReachesOneCentimetreAndStopsAtPaper) {
  Pipeline p;
  // Paper from column 10; dark backing before. The left edge is the fourth
  // paper column, 13. Row 5 is dark into the paper up to 127, row 6 up to
  // 135: at 300 dpi the run reaches 118 columns past the edge, to 130.
  Grey page(400, 200, 230);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 10; ++x) page.at(x, y) = 10;
  for (int x = 10; x < 128; ++x) page.at(x, 5) = 10;
  for (int x = 10; x < 136; ++x) page.at(x, 6) = 10;
  ImageRecord r{page.data.data(), 0, 0, 400, 200, page.stride, 8, 1, 1};
  p.filters.RemoveBorderByPaperBox(r, 300, 100, nullptr);
  for (int x = 0; x < 128; ++x) EXPECT_EQ(page.at(x, 5), 255) << x;
  EXPECT_EQ(page.at(130, 6), 255);
  EXPECT_EQ(page.at(131, 6), 10);
  EXPECT_EQ(page.at(150, 50), 230) << "paper itself is left alone";
}

// With CropRate 5 a column of 64 lines is paper from 4 paper pixels on
// (400 >= 320), not with 3; the fourth paper column is the left edge.
TEST(FilterBorder, ColumnsCountAsPaperByTheRate) {
  Pipeline p;
  Grey page(128, 64, 10);
  const auto paperPixels = [&](int x, int n) {
    for (int y = 0; y < n; ++y) page.at(x, y * 16) = 240;
  };
  paperPixels(20, 4);
  paperPixels(21, 4);
  paperPixels(22, 4);
  paperPixels(23, 3);
  paperPixels(24, 4);
  for (int x = 25; x < 128; ++x) paperPixels(x, 64 / 16);
  ImageRecord r{page.data.data(), 0, 0, 128, 64, page.stride, 8, 1, 1};
  p.filters.RemoveBorderByPaperBox(r, 300, 100, nullptr);
  EXPECT_TRUE(p.host.Logged("RemoveBorder; paper (24, ")) << p.host.log.back();
}

TEST(FilterBorder, NoPaperLeavesThePageAlone) {
  Pipeline p;
  Grey page(200, 200, 12);
  page.at(100, 100) = 250;
  const Grey before = page;
  ImageRecord r{page.data.data(), 0, 0, 200, 200, page.stride, 8, 1, 1};
  EXPECT_EQ(p.filters.RemoveBorderByPaperBox(r, 300, 100, nullptr), 0);
  EXPECT_EQ(page.data, before.data);
}

// A 1-bit page is cleared in whole bytes and bit masks; the same page read
// through a grey twin (0 and 255) goes pixel by pixel. Both must give the
// same bits, keep the padding bits past the last pixel, and leave no dark
// pixel joined to the edge.
TEST(FilterBorder, BitPageMatchesItsGreyTwin) {
  struct Case {
    const char* name;
    uint8_t backing;
    double noise;
    double degrees;
    int margin;
  };
  // On a black backing the twin's levels put the threshold between 0 and
  // 255 as the bits do; a noisy backing would move the backing's level.
  const Case cases[] = {{"straight", 3, 1.5, 0.0, 19},
                        {"skewed", 3, 1.5, 2.3, 21},
                        {"skewed the other way", 3, 1.5, -1.7, 18},
                        {"steep", 6, 3, 5.0, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    docimage::testing::PageSpec spec;
    spec.dpi = 150;
    spec.widthInches = 4.0;
    spec.heightInches = 3.0;
    spec.angleDegrees = c.degrees;
    spec.marginX = c.margin;
    spec.marginY = c.margin + 2;
    spec.samples = 2;
    spec.backing = c.backing;
    spec.backingNoise = c.noise;
    const Grey page = FromPage(docimage::testing::MakePage(spec));
    ASSERT_NE(page.width % 8, 0) << "the case must leave padding bits";
    int32_t stride = 0;
    std::vector<uint8_t> bits = ToBits(page, 128, stride);
    const uint8_t pad = uint8_t(0xFF >> (page.width % 8));
    for (int y = 0; y < page.height; ++y) bits[size_t(y) * stride + size_t(page.width / 8)] |= pad;
    Grey twin(page.width, page.height, 255);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (bits[size_t(y) * stride + size_t(x / 8)] & (0x80 >> (x & 7))) twin.at(x, y) = 0;

    std::vector<uint8_t> alone = bits, viaTwin = bits;
    Pipeline a, b;
    const ImageRecord r1{alone.data(), 0, 0, page.width, page.height, stride, 1, 1, 1};
    const ImageRecord r2{viaTwin.data(), 0, 0, page.width, page.height, stride, 1, 1, 1};
    const ImageRecord g{twin.data.data(), 0, 0, twin.width, twin.height, twin.stride, 8, 1, 1};
    EXPECT_EQ(a.filters.RemoveBorderByPaperBox(r1, 150, 100, nullptr), 0);
    EXPECT_EQ(b.filters.RemoveBorderByPaperBox(r2, 150, 100, &g), 0);
    EXPECT_EQ(alone, viaTwin);
    EXPECT_NE(alone, bits) << "the border went";

    Grey after(page.width, page.height, 255);
    for (int y = 0; y < page.height; ++y) {
      ASSERT_EQ(alone[size_t(y) * stride + size_t(page.width / 8)] & pad, pad) << "padding of line " << y;
      for (int x = 0; x < page.width; ++x)
        if (alone[size_t(y) * stride + size_t(x / 8)] & (0x80 >> (x & 7))) after.at(x, y) = 0;
    }
    EXPECT_EQ(docimage::testing::DarkJoinedToEdge({after.data.data(), after.width, after.height, after.stride}, 128),
              0);
  }
}

// A real transport's backing is noisy: with the scan window's low default
// level the noise would count as paper. A white backing shows the sheet only
// by the shadow of its edges. On every backing the border goes, nothing of
// it or of the shadow stays beside the sheet, and the text stays.
TEST(FilterBorder, NoisyBackingsGoAtTheDefaultLevel) {
  struct Backing {
    const char* name;
    uint8_t level;
    double noise;
    int shadow = 0;
    uint8_t shadowLevel = 0;
  };
  const Backing backings[] = {{"black", 3, 1.5},
                              {"dark, noisy", 28, 14},
                              {"dark, very noisy", 40, 20},
                              {"mid-grey", 128, 10},
                              {"white, edge shadow", 244, 2.5, 2, 150}};
  for (const Backing& b : backings)
    for (const double degrees : {0.0, 2.3}) {
      SCOPED_TRACE(std::string(b.name) + " at " + std::to_string(degrees));
      docimage::testing::PageSpec spec;
      spec.dpi = 150;
      spec.widthInches = 4.0;
      spec.heightInches = 3.0;
      spec.angleDegrees = degrees;
      spec.marginX = spec.marginY = 20;
      spec.samples = 2;
      spec.backing = b.level;
      spec.backingNoise = b.noise;
      spec.shadow = b.shadow;
      spec.shadowLevel = b.shadowLevel;
      const docimage::testing::Page sheet = docimage::testing::MakePage(spec);
      Grey page = FromPage(sheet);
      const Grey before = page;
      Pipeline p;
      ImageRecord r{page.data.data(), 0, 0, page.width, page.height, page.stride, 8, 1, 1};
      EXPECT_EQ(p.filters.RemoveBorderByPaperBox(r, 150, 32, nullptr), 0);
      const docimage::GrayView after{page.data.data(), page.width, page.height, page.stride};
      const int darkBelow = ((b.shadow ? b.shadowLevel : b.level) + 235) / 2;
      EXPECT_EQ(docimage::testing::DarkJoinedToEdge(after, darkBelow), 0);
      EXPECT_EQ(docimage::testing::DarkOutsideSheet(sheet, after, darkBelow, 1.0), 0);
      // A centimetre and a bit inside the sheet's box nothing changes.
      const docimage::Rect box = sheet.PaperBounds();
      for (int y = box.top + 70; y < box.bottom - 70; ++y)
        for (int x = box.left + 70; x < box.right - 70; ++x)
          ASSERT_EQ(page.at(x, y), before.data[size_t(y) * page.stride + x]) << x << "," << y;
    }
}

TEST(FilterBorder, OneBitRunsFromBothEnds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in, out;
    int32_t width;
  };
  const Case cases[] = {
      // Dark border bytes on both sides of paper go; the text pixel stays.
      {"both borders", {0xFF, 0x00, 0x10, 0xFF}, {0x00, 0x00, 0x10, 0x00}, 32},
      // Past the last of 28 pixels the padding counts dark, not paper.
      {"padding", {0xFF, 0x00, 0x10, 0xF0}, {0x00, 0x00, 0x10, 0x00}, 28},
      // Whitening stops inside the first byte with paper: the dark byte
      // after it is content and stays.
      {"inside a byte", {0xF0, 0xFF, 0x00, 0x0F}, {0x00, 0xFF, 0x00, 0x00}, 32},
      {"one paper pixel is not paper", {0xFF, 0xFE, 0xFF, 0xFF}, {0xFF, 0xFE, 0xFF, 0xFF}, 32},
      {"all dark stays", {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    std::vector<uint8_t> row = c.in;
    ImageRecord r{row.data(), 0, 0, c.width, 1, 4, 1, 1, 1};
    EXPECT_EQ(p.filters.RemoveBorderRuns(r), 0);
    EXPECT_EQ(row, c.out);
  }
}

// ---- corrections, binarisation, detectors ----------------------------------

TEST(FilterProcBasics, NothingAskedDoesNothing) {
  Pipeline p;
  std::vector<uint8_t> page(64, 7);
  EXPECT_EQ(p.filters.FilterProc(0, true, page.data(), 8, 8, 1, 8, 8, 128, 4, 50), 0);
  EXPECT_TRUE(p.host.log.empty());
  EXPECT_EQ(page, std::vector<uint8_t>(64, 7));
}

TEST(FilterProcBasics, BrightnessAndContrastFollowTablesAndSwitches) {
  struct Case {
    bool skipContrast;
    bool loaded;
    uint8_t expect;
  };
  // Contrast level 4 column 2 maps 100 to 106; front grey brightness offset -3.
  for (const Case c : {Case{false, true, 103}, Case{true, true, 97}, Case{false, false, 100}}) {
    Pipeline p;
    if (c.loaded) p.host.LoadTables(0);
    if (c.skipContrast) p.host.ini["/SkipContrast"] = 1;
    std::vector<uint8_t> page(16 * 4, 100);
    p.filters.FilterProc(filter::kContrast | filter::kBrightness, true, page.data(), 16, 4, 1, 8, 16, 50, 4, 50);
    EXPECT_EQ(page[0], c.expect);
    EXPECT_EQ(page.back(), c.expect);
  }
  // Levels outside the tables are refused, not indexed.
  Pipeline p;
  p.host.LoadTables(0);
  std::vector<uint8_t> page(16 * 4, 100);
  p.filters.FilterProc(filter::kContrast | filter::kBrightness, true, page.data(), 16, 4, 1, 8, 16, 0, 9, 50);
  EXPECT_EQ(page[0], 100);
}

// Records the tables and arguments the binarisation used.
struct BinaProbe {
  static inline const uint8_t* gammaTable = nullptr;
  static inline std::vector<int> lines, thresholds;
  static int Gamma(const ImageRecord*, ImageRecord*, const uint8_t* const* t) {
    gammaTable = t[0];
    return 1;
  }
  static int Rect(int mode, uint8_t* dst, int width, int height, const uint8_t* src, int threshold, int line,
                  int* carried, int stride) {
    lines.push_back(line);
    thresholds.push_back(threshold);
    return TestFilterLibs().BinalizeRect(mode, dst, width, height, src, threshold, line, carried, stride);
  }
};

TEST(FilterBinarise, TableLevelFollowsBrightness) {
  for (const auto& [brightness, level] : {std::pair{1, 1}, std::pair{128, 4}, std::pair{255, 7}}) {
    Pipeline p;
    p.host.LoadTables(0);
    FilterLibs libs = TestFilterLibs();
    libs.GammaFunc = BinaProbe::Gamma;
    libs.BinalizeRect = BinaProbe::Rect;
    p.filters.SetLibs(libs);
    std::vector<uint8_t> page(64 * 8, 200);
    p.filters.FilterProc(filter::kTableBinarize, true, page.data(), 64, 8, 1, 1, 8, brightness, 4, 50);
    EXPECT_EQ(BinaProbe::gammaTable, (*p.host.tables->GetContrastTableSlot(level, 1))->data()) << brightness;
    EXPECT_FALSE(p.filters.Gray().IsEmpty(true)) << "the grey page is kept";
  }
}

TEST(FilterBinarise, StateIsPerDriverAndPerSide) {
  BinaProbe::lines.clear();
  Pipeline a, b;
  FilterLibs libs = TestFilterLibs();
  libs.BinalizeRect = BinaProbe::Rect;
  a.filters.SetLibs(libs);
  b.filters.SetLibs(libs);
  std::vector<uint8_t> page(32 * 8, 90);
  a.filters.FilterProc(filter::kCarriedBinarize, true, page.data(), 32, 8, 1, 1, 4, 128, 4, 50);
  page.assign(page.size(), 90);
  a.filters.FilterProc(filter::kCarriedBinarize, true, page.data(), 32, 8, 1, 1, 4, 128, 4, 50);
  page.assign(page.size(), 90);
  b.filters.FilterProc(filter::kCarriedBinarize, true, page.data(), 32, 8, 1, 1, 4, 128, 4, 50);
  page.assign(page.size(), 90);
  a.filters.FilterProc(filter::kCarriedBinarize, false, page.data(), 32, 8, 1, 1, 4, 128, 4, 50);
  EXPECT_EQ(BinaProbe::lines, (std::vector<int>{0, 8, 0, 0}));
  a.filters.ResetBinalizeState();
  page.assign(page.size(), 90);
  a.filters.FilterProc(filter::kCarriedBinarize, true, page.data(), 32, 8, 1, 1, 4, 128, 4, 50);
  EXPECT_EQ(BinaProbe::lines.back(), 0);
}

// A page that needs binarising and cannot be must not go out as 1-bit data.
TEST(FilterBinarise, MissingPiecesFailThePage) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool tables;
    bool binalize;
    int32_t code;
  };
  const Case cases[] = {
      {"threshold without tables", filter::kThresholdBinarize, false, true, PIX_ERR_SOFTWARE},
      {"table without tables", filter::kTableBinarize, false, true, PIX_ERR_SOFTWARE},
      {"carried without tables runs", filter::kCarriedBinarize, false, true, 0},
      {"carried without the library", filter::kCarriedBinarize, true, false, PIX_ERR_SOFTWARE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    if (c.tables) p.host.LoadTables(0);
    FilterLibs libs = TestFilterLibs();
    if (!c.binalize) libs.BinalizeRect = nullptr;
    p.filters.SetLibs(libs);
    std::vector<uint8_t> page(32 * 8, 90);
    EXPECT_EQ(CodeOf([&] { p.filters.FilterProc(c.bits, true, page.data(), 32, 8, 1, 1, 4, 128, 4, 50); }), c.code);
  }
}

TEST(FilterProcBasics, ThresholdBinarisationUsesTheSideTable) {
  Pipeline p;
  p.host.LoadTables(0);
  // Front threshold 100: grey 99 is dark, 101 paper; the back's 150 makes both dark.
  for (bool front : {true, false}) {
    std::vector<uint8_t> page(32 * 2, 101);
    page[0] = 99;
    p.filters.FilterProc(filter::kThresholdBinarize, front, page.data(), 32, 2, 1, 1, 4, 128, 4, 50);
    EXPECT_EQ(page[0], front ? 0x80 : 0xFF) << front;
  }
}

TEST(FilterProcBasics, EdgeLevelsAreClampedAndPiecesMatchTheWhole) {
  Grey page = SkewedText(0, 200, 0, 5);
  const int32_t w = 200, h = 120;
  const auto crop = [&] {
    Grey g(w, h, 0);
    for (int y = 0; y < h; ++y) std::memcpy(&g.at(0, y), &page.at(150, 150 + y), size_t(w));
    return g;
  };
  for (const auto& [asked, meant] : {std::pair{0, 1}, std::pair{9, 5}}) {
    Pipeline p;
    Grey a = crop(), b = crop();
    p.filters.FilterEdgeEmphasis(a.data.data(), w, h, 1, 8, a.stride, true, asked, 0);
    p.filters.FilterEdgeEmphasis(b.data.data(), w, h, 1, 8, b.stride, true, meant, 0);
    EXPECT_EQ(a.data, b.data) << asked;
    EXPECT_NE(a.data, crop().data);
  }
  // Streamed in three pieces with the end call: each call hands back its
  // lines one behind, and together they make the whole page.
  Pipeline p;
  Grey whole = crop(), source = crop();
  p.filters.FilterEdgeEmphasis(whole.data.data(), w, h, 1, 8, whole.stride, true, 3, 0);
  std::vector<uint8_t> streamed;
  const int32_t cut[] = {0, 50, 85, h};
  for (int i = 0; i < 3; ++i) {
    const int32_t lines = cut[i + 1] - cut[i];
    std::vector<uint8_t> piece(&source.at(0, cut[i]), &source.at(0, cut[i]) + size_t(lines) * source.stride);
    p.filters.FilterEdgeEmphasis(piece.data(), w, lines, 1, 8, source.stride, true, 3, i == 0 ? 1 : 2);
    const size_t out = size_t(i == 0 ? lines - 1 : lines) * source.stride;
    streamed.insert(streamed.end(), piece.begin(), piece.begin() + std::ptrdiff_t(out));
  }
  std::vector<uint8_t> last(size_t(source.stride), 0);
  p.filters.FilterEdgeEmphasis(last.data(), w, 1, 1, 8, source.stride, true, 3, 3);
  streamed.insert(streamed.end(), last.begin(), last.end());
  EXPECT_EQ(whole.data, streamed);
}

struct BlankProbe {
  static inline int percent = -1;
  static int Blank(const ImageRecord*, int p, int) {
    percent = p;
    return 1;
  }
  static int NoWidth(const ImageRecord*, int32_t*, int32_t*, int) { return 0; }
};

TEST(FilterDetectors, BlankAndWidthAnswerWhatTheLibrarySays) {
  Pipeline p;
  Grey sheet(600, 100, 12);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 500; ++x) sheet.at(x, y) = 235;
  ImageRecord r{sheet.data.data(), 0, 0, 600, 100, sheet.stride, 8, 1, 0};
  int32_t x = -1, width = -1;
  ASSERT_TRUE(p.filters.DetectWidth(true, &r, &x, &width, 64));
  EXPECT_NEAR(x, 100, 1);
  EXPECT_NEAR(width, 400, 2);
  FilterLibs libs = TestFilterLibs();
  libs.DetectWidth = BlankProbe::NoWidth;
  libs.IsBlankPageEx = nullptr;
  libs.IsBlankPage = BlankProbe::Blank;
  p.filters.SetLibs(libs);
  EXPECT_FALSE(p.filters.DetectWidth(true, &r, &x, &width, 64)) << "nothing found is not success";
  EXPECT_TRUE(p.filters.IsBlank(true, &r, 250, 128));
  EXPECT_EQ(BlankProbe::percent, 25) << "thousandths become percent";
  // The real detector: a side with a short line of text is not blank.
  Pipeline q;
  Grey paper(800, 600, 235);
  ImageRecord pr{paper.data.data(), 0, 0, 800, 600, paper.stride, 8, 1, 0};
  EXPECT_TRUE(q.filters.IsBlank(true, &pr, 10, 128));
  for (int xx = 300; xx < 420; ++xx)
    for (int yy = 300; yy < 316; ++yy)
      if ((xx / 6) % 2 == 0) paper.at(xx, yy) = 20;
  EXPECT_FALSE(q.filters.IsBlank(true, &pr, 10, 128));
}

TEST(FilterGrayImage, RequestsAreClippedToTheStoredPage) {
  CGrayImage gray;
  std::vector<uint8_t> page(8 * 10, 5);
  ASSERT_EQ(gray.Alloc(false, page.data(), 8, 7, 10, 1, 8, 1), 0);
  EXPECT_EQ(gray.GetSize(false), 80u);
  ImageRecord request{nullptr, 2, 4, 50, 50, 0, 0, 0, 0}, out;
  ASSERT_NE(gray.GetImage(false, &request, &out), nullptr);
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.height, 6);
  EXPECT_EQ(gray.GetImage(true, &request, &out), nullptr) << "the front holds nothing";
  request.x_pos = 7;
  EXPECT_EQ(gray.GetImage(false, &request, &out), nullptr) << "starts outside the page";
  const void* const first = out.image;
  gray.Free(false);
  EXPECT_TRUE(gray.IsEmpty(false));
  EXPECT_EQ(gray.GetImage(false, &request, &out), nullptr);
  // The next page's copy takes the kept memory when it fits, and holds
  // that page's bytes only.
  std::vector<uint8_t> next(8 * 9, 9);
  ASSERT_EQ(gray.Alloc(false, next.data(), 8, 6, 9, 1, 8, 1), 0);
  ImageRecord whole{nullptr, 0, 0, 8, 9, 0, 0, 0, 0};
  ASSERT_NE(gray.GetImage(false, &whole, &out), nullptr);
  EXPECT_EQ(out.image, first);
  EXPECT_EQ(gray.GetSize(false), 72u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out.image), static_cast<uint8_t*>(out.image) + 72), next);
}

// ---- text enhancement -------------------------------------------------------

TEST(FilterTextEnhance, ProfilesChooseParametersAndKeys) {
  struct Case {
    bool front;
    int32_t dropOut, emphasis;
    const char* subkey;
    float param8, param9;
    int32_t param10, param11;
  };
  const Case cases[] = {
      {false, 2, 1, "Back", 1.9f, 26.0f, 235, 10},
      {true, 0, 2, "", 1.5f, 21.0f, 245, 25},
      {true, 0, 1, "RedEnhance", 1.8f, 27.0f, 245, 28},
      {true, 3, 5, "Blue", 1.5f, 27.0f, 242, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey);
    FakeFilterHost host;
    std::string subkey = "?";
    const EngineParameters e = ReadEngineParameters(host, c.front, c.dropOut, c.emphasis, &subkey);
    EXPECT_EQ(subkey, c.subkey);
    EXPECT_EQ(host.keysRead.front(),
              std::string(kEngineParameterKey) + (*c.subkey ? std::string("\\") + c.subkey : ""));
    EXPECT_EQ(e.param8, c.param8);
    EXPECT_EQ(e.param9, c.param9);
    EXPECT_EQ(e.param10, c.param10);
    EXPECT_EQ(e.param11, c.param11);
    EXPECT_EQ(e.param7, 0.1f);
  }
  // Texts convert by the C library's rules; what is missing keeps its default.
  FakeFilterHost host;
  const std::string key = std::string(kEngineParameterKey) + "\\Back";
  host.registry[key + "/Param1"] = "12abc";
  host.registry[key + "/Param8"] = "2.25";
  host.registry[key + "/Param12"] = "99999999999";
  const EngineParameters e = ReadEngineParameters(host, false, 0, 0);
  EXPECT_EQ(e.param1, 12);
  EXPECT_EQ(e.param8, 2.25f);
  EXPECT_EQ(e.param12, INT32_MAX);
  EXPECT_EQ(e.param2, 1);
}

TEST(FilterTextEnhance, FaintTextBecomesOneBitLikeTheEngineAlone) {
  for (int32_t mode : {0, 1, 2}) {  // 1 is the table binarizer, the others the engine
    SCOPED_TRACE(mode);
    Pipeline p;
    p.host.settings.textEnhancedMode = mode;
    Grey page(240, 80, 225);
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 220; ++x)
        if ((x / 5 + y / 5) % 3 == 0) page.at(x, y) = 180;  // faint strokes on tinted paper
    // The library's own answer, inverted back, for comparison.
    const int32_t bpl = int32_t(PlaneLineSize(240, 1));
    std::vector<uint8_t> expect(size_t(bpl) * 80);
    const FilterLibs libs = TestFilterLibs();
    int ok;
    if (mode == 1) {
      ok = libs.Table_Bina_Ex({page.data.data(), page.stride, 80, 0, 0, 240, 80},
                              {expect.data(), int32_t(expect.size()), bpl}, 0);
    } else {
      void* job = libs.StartCLVOJOB32();
      const EngineParameters params = ReadEngineParameters(p.host, true, 0, 0);
      ASSERT_EQ(libs.SetCLVOParameter32(job, &params), 1);
      const EngineImage img{page.data.data(), expect.data(), 240, 80};
      ok = libs.CLVOBinarize32(job, &img);
      libs.EndCLVOJOB32(job);
    }
    ASSERT_EQ(ok, 1);
    for (uint8_t& b : expect) b = uint8_t(~b);
    p.host.settings.cropDetect = 1;  // keep the grey copy (table binarizer)
    EXPECT_EQ(p.filters.FilterProc(filter::kTextEnhance, true, page.data.data(), 240, 80, 1, 1, bpl, 128, 4, 50), 0);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), page.data.begin()));
    size_t ink = 0;
    for (uint8_t b : expect) ink += size_t(std::popcount(b));
    EXPECT_GT(ink, 1000u) << "the faint strokes are kept";
    EXPECT_EQ(p.filters.Gray().IsEmpty(true), mode != 1);
  }
}

TEST(FilterTextEnhance, FailuresFailThePageWithItsCode) {
  struct Case {
    const char* name;
    int32_t mode;
    void (*spoil)(FilterLibs&);
    int32_t code;
  };
  const Case cases[] = {
      {"engine missing", 0, [](FilterLibs& l) { l.CLVOBinarize32 = nullptr; }, PIX_ERR_SOFTWARE},
      {"engine refuses", 0, [](FilterLibs& l) { l.CLVOBinarize32 = [](void*, const EngineImage*) { return 2; }; },
       PIX_ERR_SOFTWARE},
      {"engine throws", 0, [](FilterLibs& l) { l.CLVOBinarize32 = [](void*, const EngineImage*) -> int { throw 5; }; },
       PIX_ERR_UNKNOWN},
      {"engine raises a driver code", 0,
       [](FilterLibs& l) { l.CLVOBinarize32 = [](void*, const EngineImage*) -> int { SDKThrow(PIX_ERR_PARAM); }; },
       PIX_ERR_PARAM},
      {"engine runs out of memory", 0,
       [](FilterLibs& l) { l.CLVOBinarize32 = [](void*, const EngineImage*) -> int { throw std::bad_alloc(); }; },
       PIX_ERR_MEMORY},
      {"table missing", 1, [](FilterLibs& l) { l.Table_Bina_Ex = nullptr; }, PIX_ERR_SOFTWARE},
      {"table out of memory", 1,
       [](FilterLibs& l) { l.Table_Bina_Ex = [](TableSource, TableDestination, int) { return 3; }; }, PIX_ERR_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline p;
    p.host.settings.textEnhancedMode = c.mode;
    FilterLibs libs = TestFilterLibs();
    c.spoil(libs);
    p.filters.SetLibs(libs);
    std::vector<uint8_t> page(64 * 8, 120);
    EXPECT_EQ(
        CodeOf([&] { p.filters.FilterProc(filter::kTextEnhance, true, page.data(), 64, 8, 1, 1, 8, 128, 4, 50); }),
        c.code);
  }
  // A result row longer than the grey row would write past the page.
  Pipeline p;
  std::vector<uint8_t> page(16 * 8, 120);
  EXPECT_EQ(CodeOf([&] { p.filters.FilterText(page.data(), 16, 8, 20, true, 0, 0); }), PIX_ERR_PARAM);
}

TEST(FilterTextEnhance, GreyCopyIsKeptOnlyWhenADetectorNeedsIt) {
  struct Case {
    int32_t detect, crop, blank, scanType;
    bool patch, keep;
  };
  for (const Case c : {Case{0, 0, 1, 4, false, false}, Case{0, 0, 1, 1, false, true}, Case{1, 0, 0, 0, false, true},
                       Case{0, 0, 0, 0, true, true}, Case{0, 0, 0, 0, false, false}}) {
    Pipeline p;
    p.host.settings.textEnhancedMode = 1;
    p.host.settings.detectPageSize = c.detect;
    p.host.settings.cropDetect = c.crop;
    p.host.settings.blankSkip = c.blank;
    p.host.settings.scanType = c.scanType;
    p.host.settings.patchcodeOn = c.patch;
    std::vector<uint8_t> page(64 * 8, 120);
    p.filters.FilterText(page.data(), 64, 8, 8, true, 0, 0);
    EXPECT_EQ(!p.filters.Gray().IsEmpty(true), c.keep);
  }
}

// After a deskew the later steps work on the destination window.
TEST(FilterProcBasics, StepsAfterDeskewUseTheDestinationSize) {
  Pipeline p;
  p.host.LoadTables(0);
  Grey page = SkewedText(1.0, 200, 10);
  p.host.settings.imageWidth = 400;
  p.host.settings.imageLength = 300;
  p.host.settings.cropDetect = 1;
  const int32_t bpl = int32_t(PlaneLineSize(400, 1));
  p.filters.FilterProc(filter::kDeskew | filter::kThresholdBinarize, true, page.data.data(), page.width, page.height, 1,
                       1, bpl, 128, 4, 128);
  // The 1-bit window fills exactly 300 rows of 52 bytes; the rest is untouched grey.
  EXPECT_EQ(p.host.Logged("FILTER_BINALIZE; ImageWidth = 400, ImageLength = 300"), true);
}

}  // namespace
}  // namespace vzdev
