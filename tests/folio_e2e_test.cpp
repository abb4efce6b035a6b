// Folio (spread) sheets through PixMain against the virtual scanner: each
// sheet is scanned on both sides and delivered as one page of twice the
// width, the front on the left and the back on the right, each half equal to
// the side the scanner rendered. Spread scanning feeds by hand; with the
// manual time-out at 0 the driver takes each sheet the feeder holds and ends
// the batch at the first look that finds none, without a panel.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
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
constexpr uint16_t kTagDetectPageSize = TAG_USER4;
constexpr uint16_t kTagSpreadSize = TAG_USER32;

// Two sheets whose sides differ everywhere, put back after every batch.
// Photographs: the deskew every spread page gets finds no skew to turn.
const ScenarioFolder g_scenario("vzfolio-",
                                "model VZ-5280CII\nconnection usb\nrefill yes\n"
                                "sheet front=photo back=photo size=a4 seed=1\n"
                                "sheet front=photo back=photo size=a4 seed=2\n");
constexpr int kSheets = 2;

int32_t CodeOf(int32_t answer) {
  return answer < 0 && (static_cast<uint32_t>(answer) >> 16) != 0xFFFFu ? answer >> 16 : answer;
}

struct Row {
  const char* name;
  int32_t dpi;
  int32_t samples, bits;
  bool fast = false;         // 300 dpi with ScanningSpeed 1: every second line scanned
  bool detect = false;       // automatic page size
  int32_t length = 0;        // ImageLength in lines; 0: one inch
  // The window's left edge and top in hundredths of an inch from the
  // transport's edge: room for the driver's internal margins on the sheet.
  int32_t x = 200, y = 100;
};

// One page as the application received it.
struct Page {
  int32_t width = 0, length = 0, spread = -1;
  Bytes data;
  int sheet = -1;  // the scanner's sheet it came from
  vzsim::ScannerState state;
};

// One side of `sheet` as the scanner rendered it, `lines` lines of the
// window's pixels from pixel `x` on, `width` pixels, colour interleaved and
// each line twice in the fast mode.
struct RenderedSide {
  Bytes data;  // rows of RowBytes()
  uint32_t lines = 0;
  uint32_t pixels = 0;  // the window's pixels across
};

RenderedSide Render(const vzsim::ScannerState& st, int sheet, bool front, const Row& row) {
  vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
  const vzsim::PageLayout& L = page.layout();
  Bytes stream(size_t(L.size()));
  page.read(0, stream);
  RenderedSide out;
  const uint32_t p = L.planeBytes;
  out.pixels = p * 8 / uint32_t(row.bits);
  const uint32_t lines = front ? L.frontLines : L.backLines;
  const uint32_t first = front ? 0 : L.backOffset;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes;
    auto plane = [&](uint32_t k) -> const uint8_t* {
      if (!L.colour) return line + (front ? 0 : p);
      if (L.colourLayout == vzsim::ColourLayout::Interleaved) return line + (2 * k + (front ? 0 : 1)) * p;
      return line + (front ? k * p : 3 * p);
    };
    Bytes side;
    if (row.samples == 1) {
      side.assign(plane(0), plane(0) + p);
    } else {
      for (uint32_t x = 0; x < p; ++x)
        for (uint32_t k = 0; k < 3; ++k) side.push_back(plane(k)[x]);
    }
    for (int twice = 0; twice < (row.fast ? 2 : 1); ++twice) out.data.insert(out.data.end(), side.begin(), side.end());
  }
  out.lines = lines * (row.fast ? 2 : 1);
  return out;
}

// Pixels [x, x + width) of lines [y, y + lines) of the side (line art packed,
// most significant bit first, the last byte's unused bits clear).
Bytes Cut(const uint8_t* data, uint32_t lineBytes, uint32_t available, const Row& row, uint32_t x, uint32_t y,
          uint32_t width, uint32_t lines) {
  const uint32_t spp = uint32_t(row.samples), bits = uint32_t(row.bits);
  const uint32_t outBytes = (width * bits * spp + 7) / 8;
  Bytes out;
  for (uint32_t l = y; l < y + lines && l < available; ++l) {
    const uint8_t* in = data + uint64_t(l) * lineBytes;
    Bytes line(outBytes, 0);
    if (bits == 8) {
      std::copy(in + x * spp, in + (x + width) * spp, line.begin());
    } else {
      for (uint32_t i = 0; i < width; ++i)
        if (in[(x + i) / 8] & (0x80u >> ((x + i) % 8))) line[i / 8] |= uint8_t(0x80u >> (i % 8));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

Bytes Window(const RenderedSide& side, const Row& row, uint32_t x, uint32_t y, uint32_t width, uint32_t lines) {
  const uint32_t rowBytes = side.pixels * uint32_t(row.bits) * uint32_t(row.samples) / 8;
  if (x + width > side.pixels) return {};
  return Cut(side.data.data(), rowBytes, side.lines, row, x, y, width, lines);
}

// The left (false) or right (true) half of a delivered page.
Bytes Half(const Page& page, const Row& row, bool right, uint32_t lines) {
  const uint32_t lineBytes = (uint32_t(page.width) * uint32_t(row.bits) * uint32_t(row.samples) + 7) / 8;
  const uint32_t half = uint32_t(page.width) / 2;
  return Cut(page.data.data(), lineBytes, uint32_t(page.length), row, right ? half : 0, 0, half, lines);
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
  void Configure(const Row& row) {
    ASSERT_EQ(SetLong(TAG_SCANTYPE, kScanFeeder), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, row.samples), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, row.bits), 0);
    int32_t res[2] = {row.dpi, 1};
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
    ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
    ASSERT_EQ(SetLong(TAG_SCANNINGSPEED, row.fast ? 1 : 0), 0);
    if (row.detect) {
      ASSERT_EQ(SetLong(kTagDetectPageSize, 1), 0);
    } else {
      // A window inside the A4 sheets: 2 x 1 inch.
      ASSERT_EQ(SetLong(TAG_XPOSITION, row.x * row.dpi / 100), 0);
      ASSERT_EQ(SetLong(TAG_YPOSITION, row.y * row.dpi / 100), 0);
      ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, 2 * row.dpi), 0);
      ASSERT_EQ(SetLong(TAG_IMAGELENGTH, row.length ? row.length : row.dpi), 0);
    }
    ASSERT_EQ(SetLong(kTagSpreadSize, 1), 0);
    ASSERT_EQ(GetLong(kTagSpreadSize), 1);
    // Spread scanning feeds by hand; no time to wait for a hand at the end.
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
      if (const int32_t r = entry(handle, PIX_DRV_STACK, 1, &loaded); r != 0) return CodeOf(r);
      if (loaded == PIX_DRV_STACKNOPAGE) return PIX_ERR_NOPAGE;
      sink.longs.clear();
      if (const int32_t r = entry(handle, PIX_DRV_SPAGE, 0, nullptr); r != 0) return CodeOf(r);
      entry(handle, PIX_DRV_FORWARD, 0, nullptr);
      Page p;
      p.state = vzsim::Scanner::instance().snapshot();
      p.sheet = p.state.currentSheet >= 0 ? p.state.currentSheet : int(p.state.nextSheet) - 1;
      for (int n = 0; n < 100000; ++n) {
        const int32_t got = entry(handle, PIX_DRV_DATA, piece.size(), piece.data());
        if (got < 0) {
          if (CodeOf(got) != PIX_ERR_ENDZONE) return CodeOf(got);
          break;
        }
        p.data.insert(p.data.end(), piece.begin(), piece.begin() + got);
      }
      p.width = sink.Long(TAG_IMAGEWIDTH);
      p.length = sink.Long(TAG_IMAGELENGTH);
      p.spread = sink.Long(kTagSpreadSize);
      pages.push_back(std::move(p));
      if (const int32_t r = entry(handle, PIX_DRV_ESTACK, 0, nullptr); r != 0) return CodeOf(r);
    }
    return 0;
  }
};

// Every sheet gives one page: the front on the left, the back on the right,
// each pixel-equal to the side the scanner rendered, with the page's width
// and length. With automatic size both halves are the sheet's width, the
// back's cut mirrored (the back camera sees the sheet from the other side).
TEST_P(FolioTest, EachSheetIsOnePageOfBothSides) {
  const Row& row = GetParam();
  if (HasFatalFailure()) return;
  Configure(row);
  if (HasFatalFailure()) return;
  std::vector<Page> pages;
  EXPECT_EQ(ScanBatch(pages), PIX_ERR_NOPAGE);
  ASSERT_EQ(pages.size(), size_t(kSheets));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const Page& page = pages[i];
    ASSERT_GE(page.sheet, 0);
    EXPECT_EQ(page.spread, 1);
    ASSERT_GT(page.width, 0);
    ASSERT_EQ(page.width % 2, 0);
    const uint32_t half = uint32_t(page.width) / 2;
    const uint32_t lineBytes = (uint32_t(page.width) * uint32_t(row.bits) * uint32_t(row.samples) + 7) / 8;
    ASSERT_EQ(page.data.size(), size_t(lineBytes) * uint32_t(page.length));

    RenderedSide front = Render(page.state, page.sheet, true, row);
    RenderedSide back = Render(page.state, page.sheet, false, row);
    // The scanner's grey reaches the application white-is-zero.
    if (row.samples == 1 && row.bits == 8)
      for (RenderedSide* s : {&front, &back})
        for (uint8_t& b : s->data) b = uint8_t(~b);
    const uint32_t lines = uint32_t(page.length);
    const Bytes left = Half(page, row, false, lines), right = Half(page, row, true, lines);
    if (row.detect) {
      // The sheet's width on both sides and its length; the back's cut is
      // the front's mirrored, the back camera seeing the sheet from its
      // other side. The sheet's edge lies within a pixel of where the
      // scanner put it.
      EXPECT_NEAR(half * 25.4 / row.dpi, 210.0, 1.5);
      EXPECT_EQ(lines, front.lines);
      vzsim::PageRenderer rendered(vzsim::Scanner::instance().scenario(), page.state, page.sheet);
      const int64_t edge = int64_t(rendered.sheetLeftInWindow()) * row.dpi / 1200;
      bool matched = false;
      for (int64_t x = std::max<int64_t>(0, edge - 2); x <= edge + 2 && !matched; ++x) {
        const uint32_t mirrored = front.pixels - uint32_t(x) - half;
        matched = left == Window(front, row, uint32_t(x), 0, half, lines) &&
                  right == Window(back, row, mirrored, 0, half, lines);
      }
      EXPECT_TRUE(matched) << "the halves are not the sheet's sides cut at " << edge << " and mirrored";
    } else {
      // The scanner's window is the one asked for widened by the driver's
      // margins on every side; the page is its middle, as the deskew that
      // spread pages always get cuts it (within two pixels: it aligns the
      // cut to what it finds on the side).
      EXPECT_EQ(half, uint32_t(2 * row.dpi));
      EXPECT_EQ(page.length, row.length ? row.length : row.dpi);
      const int64_t x = (front.pixels - half) / 2, y = (front.lines - lines) / 2;
      auto nearMiddle = [&](const Bytes& got, const RenderedSide& side) {
        for (int64_t dy = -2; dy <= 2; ++dy)
          for (int64_t dx = -2; dx <= 2; ++dx)
            if (x + dx >= 0 && y + dy >= 0 && got == Window(side, row, uint32_t(x + dx), uint32_t(y + dy), half, lines))
              return true;
        return false;
      };
      EXPECT_TRUE(nearMiddle(left, front)) << "the left half is not the front";
      EXPECT_TRUE(nearMiddle(right, back)) << "the right half is not the back";
    }
  }
}

const Row kRows[] = {
    {"grey 200 dpi", 200, 1, 8},
    {"grey 300 dpi", 300, 1, 8},
    {"colour 200 dpi", 200, 3, 8},
    {"line art 300 dpi", 300, 1, 1},
    {"grey 300 dpi fast mode", 300, 1, 8, true},
    {"grey 300 dpi fast mode odd length", 300, 1, 8, true, false, 301},
    {"grey 200 dpi automatic size", 200, 1, 8, false, true},
};

INSTANTIATE_TEST_SUITE_P(Folio, FolioTest, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

}  // namespace
