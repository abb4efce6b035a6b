// Folio (spread) sheets through PixMain against the virtual scanner: each
// sheet is scanned on both sides and delivered as one page of twice the
// width, the front on the left and the back on the right, each half equal to
// the side the scanner rendered, also in the fast mode where every second
// line is scanned. Spread scanning feeds by hand; with the manual time-out
// at 0 the driver takes each sheet the feeder holds and ends the batch at
// the first look that finds none, without a panel.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/driverdll.h"
#include "tests/tagsink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kScanFeeder = 3;
constexpr uint16_t kTagSpreadSize = TAG_USER32;

// Sides of grey ramps as 200 dpi A4 images, running opposite ways: the
// deskew that every spread page gets finds no skew on these to turn, so the
// pages can be compared pixel for pixel, and the two sides of a sheet differ.
// In line art the scanner's threshold cuts each side's window in two along a
// slanted staircase, which a deskew must not take for a sheet's edge.
class RampSides {
 public:
  RampSides()
      : m_dir(std::filesystem::temp_directory_path() / ("vzfolio-sides-" + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::create_directories(m_dir);
    for (int side = 1; side <= 2; ++side) {
      std::ofstream out(Path(side), std::ios::binary);
      out << "P5\n" << kWidth << " " << kHeight << "\n255\n";
      std::vector<char> line(kWidth);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          // Bit 0: darker to the right; bit 1: darker downwards.
          const int across = side & 1 ? kWidth - 1 - x : x, down = side & 2 ? kHeight - 1 - y : y;
          line[size_t(x)] = char(30 + across * 150 / kWidth + down * 60 / kHeight);
        }
        out.write(line.data(), kWidth);
      }
    }
  }
  ~RampSides() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string Path(int side) const { return (m_dir / ("side" + std::to_string(side) + ".pgm")).string(); }
  // Two sheets, the second the first turned over, put back after every batch.
  std::string Scenario() const {
    return "model VZ-5280CII\nconnection usb\nrefill yes\n"
           "sheet front=pnm:" +
           Path(2) + "@200 back=pnm:" + Path(1) +
           "@200 size=a4\n"
           "sheet front=pnm:" +
           Path(1) + "@200 back=pnm:" + Path(2) + "@200 size=a4\n";
  }

 private:
  static constexpr int kWidth = 1654, kHeight = 2339;
  std::filesystem::path m_dir;
};
const RampSides g_sides;
const ScenarioFolder g_scenario("vzfolio-", g_sides.Scenario());
constexpr size_t kSheets = 2;

struct Row {
  const char* name;
  int32_t dpi;
  int32_t samples = 1;  // 1 grey, 3 colour (8 bits each)
  bool fast = false;    // 300 dpi with ScanningSpeed 1: every second line scanned
  int32_t length = 0;   // ImageLength in lines; 0: one inch
  int32_t bits = 8;     // 1: line art, the scanner's own threshold
};

// One page as the application received it, 8 bits a sample.
struct Page {
  int32_t width = 0, length = 0, spread = -1;
  Bytes data;
  int sheet = -1;  // the scanner's sheet it came from
  vzsim::ScannerState state{};
};

// One side of the scanner's window as the application would receive it:
// grey white-is-zero, colour samples interleaved, each line twice in the
// fast mode; line art one byte a pixel, 1 for black, as Unpack gives it.
struct RenderedSide {
  Bytes data;
  uint32_t pixels = 0, lines = 0;
};

// 1-bit lines (most significant bit first) as one byte a pixel.
Bytes Unpack(const uint8_t* bits, uint32_t pixels, uint32_t lines, uint32_t lineBytes) {
  Bytes out(size_t(pixels) * lines);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < pixels; ++x)
      out[size_t(y) * pixels + x] = (bits[uint64_t(y) * lineBytes + x / 8] >> (7 - x % 8)) & 1;
  return out;
}

RenderedSide Render(const vzsim::ScannerState& st, int sheet, bool front, const Row& row) {
  vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
  const vzsim::PageLayout& L = page.layout();
  Bytes stream(size_t(L.size()));
  page.read(0, stream);
  RenderedSide out;
  const uint32_t p = L.planeBytes;
  // A 1-bit line is padded past the window's pixels.
  out.pixels = row.bits == 1 ? vzsim::WindowParams::decode(st.windows[0], st.unitDivisor).pixels() : p;
  const uint32_t lines = front ? L.frontLines : L.backLines;
  const uint32_t first = front ? 0 : L.backOffset;
  Bytes side(size_t(p) * uint32_t(row.samples));
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes;
    if (row.bits == 1) {
      side = Unpack(line + (front ? 0 : p), out.pixels, 1, p);
    } else if (!L.colour) {
      std::copy(line + (front ? 0 : p), line + (front ? 0 : p) + p, side.begin());
      for (uint8_t& b : side) b = uint8_t(~b);
    } else {
      // The sides' planes alternate: front red, back red, front green...
      for (uint32_t x = 0; x < p; ++x)
        for (uint32_t k = 0; k < 3; ++k) side[3 * x + k] = line[(2 * k + (front ? 0 : 1)) * p + x];
    }
    for (int twice = 0; twice < (row.fast ? 2 : 1); ++twice) out.data.insert(out.data.end(), side.begin(), side.end());
  }
  out.lines = lines * (row.fast ? 2 : 1);
  return out;
}

// Pixels [x, x + width) of lines [y, y + lines) of an image `stride` pixels
// of `samples` bytes wide and `height` lines long; empty when the window
// does not fit.
Bytes Cut(const Bytes& image, uint32_t samples, uint32_t stride, uint32_t height, uint32_t x, uint32_t y,
          uint32_t width, uint32_t lines) {
  if (x + width > stride || y + lines > height) return {};
  Bytes out;
  for (uint32_t l = y; l < y + lines; ++l) {
    const uint8_t* in = image.data() + (uint64_t(l) * stride + x) * samples;
    out.insert(out.end(), in, in + uint64_t(width) * samples);
  }
  return out;
}

class FolioTest : public DriverDllTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", "STI - 0000", kIni);
    if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(kSection, "WriteLog", "1", kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  }
  int32_t SetLong(uint16_t tag, int32_t value) {
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(intptr_t{value}));
  }
  int32_t GetLong(uint16_t tag) {
    int32_t value = -1;
    entry(handle, PIX_TAG_GET_LONG, tag, &value);
    return value;
  }
  // 8 bits a sample, simplex, a 2 x 1 inch window two inches in and one down
  // (room for the driver's margins on the sheet), folio on.
  void Configure(const Row& row) {
    ASSERT_EQ(SetLong(TAG_SCANTYPE, kScanFeeder), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, row.samples), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, row.bits), 0);
    int32_t res[2] = {row.dpi, 1};
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
    ASSERT_EQ(SetLong(TAG_SCANNINGSPEED, row.fast ? 1 : 0), 0);
    ASSERT_EQ(SetLong(TAG_XPOSITION, 2 * row.dpi), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, row.dpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, 2 * row.dpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, row.length ? row.length : row.dpi), 0);
    ASSERT_EQ(SetLong(kTagSpreadSize, 1), 0);
    ASSERT_EQ(GetLong(kTagSpreadSize), 1);
    // Spread scanning feeds by hand; no waiting for a hand once the feeder
    // is empty.
    ASSERT_EQ(SetLong(TAG_MANUALTIMEOUT, 0), 0);
  }

  // Pages until the feeder is empty (at most 2 more than the sheets).
  int32_t ScanBatch(std::vector<Page>& pages) {
    vztest::TagSink sink;
    SDKDriverLink tail{&vztest::TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&sink), 0};
    if (const int32_t r = entry(handle, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr); r < 0) return r;
    Bytes piece(0x8000);
    while (pages.size() < kSheets + 2) {
      int32_t loaded = 0;
      if (const int32_t r = entry(handle, PIX_DRV_STACK, 1, &loaded); r != 0) return AnswerCode(r);
      if (loaded == PIX_DRV_STACKNOPAGE) return PIX_ERR_NOPAGE;
      sink.longs.clear();
      if (const int32_t r = entry(handle, PIX_DRV_SPAGE, 0, nullptr); r != 0) return AnswerCode(r);
      entry(handle, PIX_DRV_FORWARD, 0, nullptr);
      Page p;
      p.state = vzsim::Scanner::instance().snapshot();
      p.sheet = p.state.currentSheet >= 0 ? p.state.currentSheet : int(p.state.nextSheet) - 1;
      for (int n = 0; n < 100000; ++n) {
        const int32_t got = entry(handle, PIX_DRV_DATA, piece.size(), piece.data());
        if (got < 0) {
          if (AnswerCode(got) != PIX_ERR_ENDZONE) return AnswerCode(got);
          break;
        }
        p.data.insert(p.data.end(), piece.begin(), piece.begin() + got);
      }
      p.width = sink.Long(TAG_IMAGEWIDTH);
      p.length = sink.Long(TAG_IMAGELENGTH);
      p.spread = sink.Long(kTagSpreadSize);
      pages.push_back(std::move(p));
      if (const int32_t r = entry(handle, PIX_DRV_ESTACK, 0, nullptr); r != 0) return AnswerCode(r);
    }
    return 0;
  }
};

// Every sheet gives one page of the window's length and twice its width:
// the front on the left, the back on the right. The scanner's window is the
// one asked for widened by the driver's margins on every side, and the page
// is its middle as the deskew of spread pages cuts it; each edge's margin is
// rounded to pixels on its own, so the cut may lie two pixels off the exact
// middle. A line-art cut starts on a whole byte of the scan's line, up to
// seven pixels further.
TEST_P(FolioTest, EachSheetIsOnePageOfBothSides) {
  const Row& row = GetParam();
  if (HasFatalFailure()) return;
  Configure(row);
  if (HasFatalFailure()) return;
  std::vector<Page> pages;
  EXPECT_EQ(ScanBatch(pages), PIX_ERR_NOPAGE);
  ASSERT_EQ(pages.size(), kSheets);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const Page& page = pages[i];
    ASSERT_GE(page.sheet, 0);
    EXPECT_EQ(page.spread, 1);
    const uint32_t half = uint32_t(2 * row.dpi), lines = uint32_t(row.length ? row.length : row.dpi);
    ASSERT_EQ(page.width, int32_t(2 * half));
    ASSERT_EQ(page.length, int32_t(lines));
    const uint32_t spp = uint32_t(row.samples);
    const Bytes pixels = row.bits == 1 ? Unpack(page.data.data(), 2 * half, lines, (2 * half + 7) / 8) : page.data;
    ASSERT_EQ(page.data.size(), (size_t(page.width) * spp * uint32_t(row.bits) + 7) / 8 * lines);
    const Bytes left = Cut(pixels, spp, 2 * half, lines, 0, 0, half, lines);
    const Bytes right = Cut(pixels, spp, 2 * half, lines, half, 0, half, lines);

    const RenderedSide front = Render(page.state, page.sheet, true, row);
    const RenderedSide back = Render(page.state, page.sheet, false, row);
    ASSERT_GE(front.pixels, half);
    ASSERT_GE(front.lines, lines);
    const int64_t x = (front.pixels - half) / 2, y = (front.lines - lines) / 2;
    // The two sides differ, so a page with its halves swapped fails.
    ASSERT_NE(Cut(front.data, spp, front.pixels, front.lines, uint32_t(x), uint32_t(y), half, lines),
              Cut(back.data, spp, back.pixels, back.lines, uint32_t(x), uint32_t(y), half, lines));
    const int64_t reach = row.bits == 1 ? 2 + 7 : 2;
    auto nearMiddle = [&](const Bytes& got, const RenderedSide& side) {
      for (int64_t dy = -2; dy <= 2; ++dy)
        for (int64_t dx = -reach; dx <= reach; ++dx)
          if (x + dx >= 0 && y + dy >= 0 &&
              got == Cut(side.data, spp, side.pixels, side.lines, uint32_t(x + dx), uint32_t(y + dy), half, lines))
            return true;
      return false;
    };
    EXPECT_TRUE(nearMiddle(left, front)) << "the left half is not the front";
    EXPECT_TRUE(nearMiddle(right, back)) << "the right half is not the back";
  }
}

const Row kRows[] = {
    {"grey 200 dpi", 200},
    {"grey 300 dpi", 300},
    {"colour 200 dpi", 200, 3},
    // The scanner sends every second line; the page still has every line.
    {"grey 300 dpi fast mode", 300, 1, true},
    {"grey 300 dpi fast mode odd length", 300, 1, true, 301},
    {"line art 200 dpi", 200, 1, false, 0, 1},
    {"line art 300 dpi fast mode", 300, 1, true, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Folio, FolioTest, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

}  // namespace
