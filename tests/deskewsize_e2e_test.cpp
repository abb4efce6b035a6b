// Automatic page size with deskew, through PixMain against the virtual
// scanner: a skewed sheet narrower than the transport comes out straight,
// each page with exactly the bytes its tags announce. Where the driver
// measures the sheet through the deskew library (a scanner without the
// image-size reply, feature bit 0x80 clear) the page is the sheet's own size,
// announced before its data: simplex, duplex, line art, text enhanced,
// colour and spread sheets. A scanner's reply and the older detection keep
// the width they found. Each half of a spread page holds its side
// straightened, its text where the side unskewed has it, also where the
// scanner reports the sheet's span (the sides cut to that span first).
//
// Each row scans in a process of its own (this program run again): the
// scanner reads its scenario once per process, and a hung scan is ended by
// the parent within a bound.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"
#include "simscanner/image/raster.h"
#include "simscanner/scenario.h"
#include "tests/childoutput.h"
#include "tests/driverdll.h"
#include "tests/sideink.h"
#include "tests/tagsink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kScanFeeder = 3;
constexpr int32_t kScanDuplex = 4;
constexpr uint16_t kTagDetectPageSize = TAG_USER4;
constexpr int32_t kDpi = 200;
constexpr double kSheetSkew = 2.0;  // degrees
constexpr double kDeg = 180.0 / 3.14159265358979323846;
constexpr int kSheets = 2;
// A spread half against its side unskewed: ink edges in pixels, and the mean
// grey difference over the sheet's middle.
constexpr int kInkEdgeTolerance = 4;
constexpr double kMiddleTolerance = 8.0;
constexpr const char* kRowScenario = "VZ_DESKEWSIZE_ROW_SCENARIO";
constexpr const char* kRowDuplex = "VZ_DESKEWSIZE_ROW_DUPLEX";
constexpr const char* kRowBits = "VZ_DESKEWSIZE_ROW_BITS";
constexpr const char* kRowDither = "VZ_DESKEWSIZE_ROW_DITHER";
constexpr const char* kRowOldDetect = "VZ_DESKEWSIZE_ROW_OLDDETECT";
constexpr const char* kRowSpread = "VZ_DESKEWSIZE_ROW_SPREAD";
constexpr const char* kRowCrop = "VZ_DESKEWSIZE_ROW_CROP";
constexpr const char* kRowPageSize = "VZ_DESKEWSIZE_ROW_PAGESIZE";  // a page size instead of size detection
constexpr const char* kRowBlankSkip = "VZ_DESKEWSIZE_ROW_BLANKSKIP";
constexpr const char* kRowBand = "VZ_DESKEWSIZE_ROW_BAND";  // pixels of the edge band judged
constexpr const char* kRowDpi = "VZ_DESKEWSIZE_ROW_DPI";
// A pixel of the edge band darker than this is backing (or its shadow): the
// paper's grain stays above 225, the brightest noise of a grey plate of
// level 100 below it.
constexpr int kBandDark = 180;

struct Side : vztest::DeliveredSide {
  int32_t lastSide = -1;  // 0 front, 1 back
};
using vztest::InkOf;

// The skew left on a side's text lines, in degrees.
std::optional<double> SkewOf(const Side& s, const std::vector<uint8_t>& ink) {
  if (ink.empty()) return std::nullopt;
  docimage::GrayImage grey(s.width, s.length);
  for (size_t i = 0; i < ink.size(); ++i) grey.pixels[i] = ink[i] ? 0 : 255;
  const std::optional<double> a = docimage::DetectSkew(grey.View());
  if (!a) return std::nullopt;
  return *a * kDeg;
}

// The share of a side's columns that are paper from top to bottom (under
// 1 % ink): the margins beside the text of a straight page. Lines laid out
// at another width than they were cut at shift each row by another amount
// and fill those margins.
double PaperColumnsOf(const Side& s, const std::vector<uint8_t>& ink) {
  if (ink.empty()) return 0;
  int32_t paper = 0;
  for (int32_t x = 0; x < s.width; ++x) {
    size_t n = 0;
    for (int32_t y = 0; y < s.length; ++y) n += ink[size_t(y) * size_t(s.width) + size_t(x)];
    paper += n * 100 < size_t(s.length);
  }
  return double(paper) / s.width;
}

// How one half of a spread page lies against the side the sheet shows when
// it is not skewed: the box around the ink of each, and the mean grey
// difference over the sheet's middle (away from its edges, where the
// straightening's interpolation may differ). Each half holds its side
// straightened from the top, the front against the fold in the middle of
// the page and the back from the fold on, as in an opened book.
struct HalfFit {
  int32_t ink[4] = {-1, -1, -1, -1};   // left, top, right, bottom, from the sheet's place in the half
  int32_t flat[4] = {-1, -1, -1, -1};  // the same on the flat side
  double middleDifference = 255;
};

// The box around the dark pixels of a w x l picture, `m` pixels (a quarter
// inch) in from its edges, where a straightened sheet's cut may leave a line
// of backing.
void InkBox(int32_t w, int32_t l, const auto& dark, int32_t box[4], int32_t m = kDpi / 4) {
  box[0] = box[1] = INT32_MAX;
  box[2] = box[3] = -1;
  for (int32_t y = m; y < l - m; ++y)
    for (int32_t x = m; x < w - m; ++x)
      if (dark(x, y)) {
        box[0] = std::min(box[0], x), box[2] = std::max(box[2], x);
        box[1] = std::min(box[1], y), box[3] = std::max(box[3], y);
      }
}

HalfFit FitHalf(const Side& page, const std::vector<uint8_t>& ink, bool back, const vzsim::Raster& flat) {
  HalfFit fit;
  if (ink.empty() || flat.channels != 1) return fit;
  // Grey pages are compared by their grey; line art and colour by their ink.
  const bool grey = page.bits == 8 && page.samples == 1;
  // The flat side at the page's resolution (nearest sample), 0 black.
  const int32_t fw = int32_t(int64_t(flat.width) * kDpi / flat.dpi);
  const int32_t fl = int32_t(int64_t(flat.height) * kDpi / flat.dpi);
  auto flatAt = [&](int32_t x, int32_t y) {
    return int(flat.row(int32_t(int64_t(y) * flat.dpi / kDpi))[int64_t(x) * flat.dpi / kDpi]);
  };
  // Where the sheet's left edge belongs in the page.
  const int32_t half = page.width / 2;
  const int32_t x0 = back ? half : std::max(0, half - fw);
  const int32_t w = std::min(fw, page.width - x0), l = std::min(fl, page.length);
  auto pageAt = [&](int32_t x, int32_t y) {
    if (!grey) return ink[size_t(y) * size_t(page.width) + size_t(x0 + x)] ? 0 : 255;
    const uint8_t v = page.data[size_t(y) * page.LineBytes() + size_t(x0 + x)];
    return int(page.photometric == 0 ? 255 - v : v);
  };
  InkBox(
      w, l, [&](int32_t x, int32_t y) { return ink[size_t(y) * size_t(page.width) + size_t(x0 + x)] != 0; }, fit.ink);
  InkBox(
      fw, fl, [&](int32_t x, int32_t y) { return flatAt(x, y) < 128; }, fit.flat);
  // The middle three fifths of the sheet, in blocks of 8 x 8 pixels: a text
  // line in its place gives the same block means, whatever the
  // interpolation did to the edges of its letters.
  constexpr int32_t kBlock = 8;
  uint64_t sum = 0, n = 0;
  for (int32_t by = l / 5; by + kBlock <= l * 4 / 5; by += kBlock)
    for (int32_t bx = w / 5; bx + kBlock <= w * 4 / 5; bx += kBlock, ++n) {
      int a = 0, b = 0;
      for (int32_t y = by; y < by + kBlock; ++y)
        for (int32_t x = bx; x < bx + kBlock; ++x)
          a += pageAt(x, y), b += grey ? flatAt(x, y) : flatAt(x, y) < 128 ? 0 : 255;
      sum += uint64_t(std::abs(a - b)) / (kBlock * kBlock);
    }
  if (n) fit.middleDifference = double(sum) / double(n);
  return fit;
}

// What is left of a frame around a side: the ink pixels joined to the
// side's edge through ink, and the share of its outermost two pixels that
// are ink.
struct Frame {
  long long joined = 0;
  double ring = 0;
};
Frame FrameOf(const Side& s, const std::vector<uint8_t>& ink) {
  Frame f;
  if (ink.empty()) return f;
  docimage::GrayImage grey(s.width, s.length);
  for (size_t i = 0; i < ink.size(); ++i) grey.pixels[i] = ink[i] ? 0 : 255;
  f.joined = docimage::testing::DarkJoinedToEdge(grey.View(), 128);
  size_t dark = 0, all = 0;
  for (int32_t y = 0; y < s.length; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      if (x < 2 || y < 2 || x >= s.width - 2 || y >= s.length - 2) {
        dark += ink[size_t(y) * size_t(s.width) + size_t(x)];
        ++all;
      }
  f.ring = all ? double(dark) / double(all) : 0;
  return f;
}

// The pixels darker than kBandDark in the band of `band` pixels along the
// side's four edges (grey levels, 0 black, whatever the photometric).
long long BandDarkOf(const Side& s, int32_t band) {
  if (s.width <= 0 || s.length <= 0 || band <= 0 || s.data.size() < size_t(s.LineBytes()) * size_t(s.length)) return -1;
  const std::vector<uint8_t> ink = s.bits == 1 ? InkOf(s) : std::vector<uint8_t>{};
  long long dark = 0;
  for (int32_t y = 0; y < s.length; ++y) {
    const uint8_t* row = s.data.data() + size_t(y) * s.LineBytes();
    const bool across = y < band || y >= s.length - band;
    for (int32_t x = 0; x < s.width; ++x) {
      if (!across && x >= band && x < s.width - band) {
        x = s.width - band - 1;
        continue;
      }
      int level;
      if (s.bits == 1)
        level = ink[size_t(y) * size_t(s.width) + size_t(x)] ? 0 : 255;
      else if (s.samples == 3)
        level = (row[3 * x] * 77 + row[3 * x + 1] * 150 + row[3 * x + 2] * 29) >> 8;
      else
        level = s.photometric == 0 ? 255 - row[x] : row[x];
      dark += level < kBandDark;
    }
  }
  return dark;
}

// With VZ_DESKEWSIZE_DUMP naming a folder, each side goes there as a PGM
// picture (8-bit sides as they came), for a person to look at.
void Dump(const Side& s) {
  static int n = 0;
  const char* dir = getenv("VZ_DESKEWSIZE_DUMP");
  if (!dir || s.bits != 8 || s.samples != 1) return;
  std::ofstream f(std::filesystem::path(dir) / ("side" + std::to_string(++n) + ".pgm"), std::ios::binary);
  f << "P5\n" << s.width << " " << s.length << "\n255\n";
  f.write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
}

// The child: the row's batch, page after page until the feeder is empty; one
// line per side for the parent to judge, then the code that ended the batch.
TEST(DeskewSizeChild, DISABLED_ScanARow) {
  // Unbuffered, so that a child ended by the parent's time-out still shows
  // how far it came.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ASSERT_NE(getenv(kRowScenario), nullptr);
  const std::string scenario = getenv(kRowScenario);
  _putenv_s("VZSIM_SCENARIO", scenario.c_str());
  const bool duplex = getenv(kRowDuplex) && std::string(getenv(kRowDuplex)) == "1";
  const int32_t bits = getenv(kRowBits) ? std::atoi(getenv(kRowBits)) : 8;  // 24: colour
  const std::string pageSize = getenv(kRowPageSize) ? getenv(kRowPageSize) : "";
  const int32_t band = getenv(kRowBand) ? std::atoi(getenv(kRowBand)) : 0;

  // The older detection: the page read directly and cut to the width found
  // on its first lines, a switch of the host's section.
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  const std::string host = std::string("Trick-") + std::filesystem::path(exe).filename().string();
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, "SETSCAN.INI");
  if (getenv(kRowOldDetect) && std::string(getenv(kRowOldDetect)) == "1")
    WritePrivateProfileStringA(host.c_str(), "OldDetectPageSize", "1", "SETSCAN.INI");
  RowDriver d;
  ASSERT_NO_FATAL_FAILURE(StartRowDriver(d, {{"Model", "Zerin VZ-5280CII"}, {"Connection", "STI - 0000"}}));
  int32_t res[2] = {getenv(kRowDpi) && *getenv(kRowDpi) ? std::atoi(getenv(kRowDpi)) : kDpi, 1};
  ASSERT_EQ(d.SetLong(TAG_SCANTYPE, duplex ? kScanDuplex : kScanFeeder), 0);
  ASSERT_EQ(d.SetLong(TAG_SAMPLESPERPIXEL, bits == 24 ? 3 : 1), 0);
  ASSERT_EQ(d.SetLong(TAG_BITSPERSAMPLE, bits == 24 ? 8 : bits), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
  if (const char* dither = getenv(kRowDither); dither && *dither) {
    ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_ASCII, TAG_DITHER, const_cast<char*>(dither)), 0);
  }
  ASSERT_EQ(d.SetLong(TAG_FILTER_DESKEW, 1), 0);
  if (pageSize.empty()) {
    ASSERT_EQ(d.SetLong(kTagDetectPageSize, 1), 0);
  } else {
    ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_ASCII, TAG_PAGESIZE, const_cast<char*>(pageSize.c_str())), 0);
  }
  if (getenv(kRowCrop) && std::string(getenv(kRowCrop)) == "1") {
    ASSERT_EQ(d.SetLong(TAG_USER26, 1), 0);  // CropDetect: border removal
  }
  if (getenv(kRowBlankSkip) && std::string(getenv(kRowBlankSkip)) == "1") {
    ASSERT_EQ(d.SetLong(TAG_USER1, 1), 0);  // BlankSkip
  }
  const bool spread = getenv(kRowSpread) && std::string(getenv(kRowSpread)) == "1";
  const std::vector<vzsim::SheetSpec> scenarioSheets = vzsim::loadScenarioFile(scenario).sheets;
  ASSERT_FALSE(scenarioSheets.empty());
  size_t pages = 0;
  if (spread) {
    // Both sides of each sheet side by side on one page, fed without a panel.
    ASSERT_EQ(d.SetLong(TAG_USER32, 1), 0);
    ASSERT_EQ(d.SetLong(TAG_MANUALTIMEOUT, 0), 0);
  }

  vztest::TagSink sink;
  SDKDriverLink tail{&vztest::TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&sink), 0};
  ASSERT_GE(d.entry(d.handle, PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr), 0);
  Bytes piece(0x8000);
  int32_t code = 0;
  // One side: its tags, then its data until the end of the page.
  auto scanSide = [&]() -> bool {
    sink.longs.clear();
    if (const int32_t r = d.entry(d.handle, PIX_DRV_SPAGE, 0, nullptr); r != 0) {
      code = AnswerCode(r);
      return false;
    }
    d.entry(d.handle, PIX_DRV_FORWARD, 0, nullptr);
    // What the page announced before its data.
    const int32_t announcedWidth = sink.Long(TAG_IMAGEWIDTH);
    const int32_t announcedLength = sink.Long(TAG_IMAGELENGTH);
    Side s;
    for (int n = 0; n < 100000; ++n) {
      const int32_t got = d.entry(d.handle, PIX_DRV_DATA, piece.size(), piece.data());
      if (got < 0) {
        if (AnswerCode(got) != PIX_ERR_ENDZONE) code = AnswerCode(got);
        break;
      }
      s.data.insert(s.data.end(), piece.begin(), piece.begin() + got);
    }
    if (code != 0) return false;
    s.lastSide = sink.Long(TAG_LASTPAGE_SIDE);
    s.width = sink.Long(TAG_IMAGEWIDTH);
    s.length = sink.Long(TAG_IMAGELENGTH);
    s.bits = sink.Long(TAG_BITSPERSAMPLE);
    s.samples = sink.Long(TAG_SAMPLESPERPIXEL, 1);
    d.entry(d.handle, PIX_TAG_GET_LONG, TAG_PHOTOMETRICINTERPRETATION, &s.photometric);
    const std::vector<uint8_t> ink = InkOf(s);
    const std::optional<double> skew = SkewOf(s, ink);
    const Frame frame = FrameOf(s, ink);
    int32_t inkBox[4] = {-1, -1, -1, -1};
    if (!ink.empty())
      InkBox(
          s.width, s.length, [&](int32_t x, int32_t y) { return ink[size_t(y) * size_t(s.width) + size_t(x)] != 0; },
          inkBox, res[0] / 4);
    std::printf(
        "SIDE side=%d width=%d length=%d announced=%dx%d line=%u bytes=%zu skew=%.3f paper=%.3f frame=%lld ring=%.4f "
        "band=%lld ink=%d,%d\n",
        s.lastSide, s.width, s.length, announcedWidth, announcedLength, s.LineBytes(), s.data.size(),
        skew ? *skew : 99.0, PaperColumnsOf(s, ink), frame.joined, frame.ring, BandDarkOf(s, band), inkBox[0],
        inkBox[1]);
    Dump(s);
    if (spread) {
      // Each half against its side of the sheet, unskewed.
      vzsim::SheetSpec flat = scenarioSheets.at(size_t(pages) % scenarioSheets.size());
      flat.skewDegrees = 0;
      for (const bool back : {false, true}) {
        const HalfFit f = FitHalf(s, ink, back, *vzsim::sideOf(flat, !back));
        std::printf("HALF back=%d ink=%d,%d,%d,%d flat=%d,%d,%d,%d middle=%.2f\n", back ? 1 : 0, f.ink[0], f.ink[1],
                    f.ink[2], f.ink[3], f.flat[0], f.flat[1], f.flat[2], f.flat[3], f.middleDifference);
      }
    }
    ++pages;
    return true;
  };
  for (int sheet = 0; sheet < 2 * kSheets && code == 0; ++sheet) {
    int32_t loaded = 0;
    if (const int32_t r = d.entry(d.handle, PIX_DRV_STACK, 1, &loaded); r != 0) {
      code = AnswerCode(r);
      break;
    }
    if (loaded == PIX_DRV_STACKNOPAGE) {
      code = PIX_ERR_NOPAGE;
      break;
    }
    if (!scanSide()) break;
    if (duplex) {
      if (const int32_t r = d.entry(d.handle, PIX_DRV_ESTACK, 0, nullptr); r != 0) {
        code = AnswerCode(r);
        break;
      }
      if (!scanSide()) break;
    }
    d.entry(d.handle, PIX_DRV_ESTACK, 0, nullptr);
  }
  d.entry(d.handle, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(d.module);
  // Whether anything the filters ran (on the driver's threads or on this
  // one) keeps the driver or its straightening library in the process.
  std::printf("KEPT driver=%d rmslant=%d\n", GetModuleHandleA("VZ5280II.dll") != nullptr,
              GetModuleHandleA("rmslant.dll") != nullptr);
  WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, "SETSCAN.INI");
  std::printf("END code=%d\n", code);
}

struct SideLine {
  int side = -1, width = 0, length = 0, announcedWidth = 0, announcedLength = 0;
  unsigned line = 0;
  size_t bytes = 0;
  double skew = 0, paper = 0;
  long long frame = 0;
  double ring = 0;
  long long band = -1;
  int inkLeft = -1, inkTop = -1;  // where the side's ink begins
};

std::vector<SideLine> SidesOf(const std::string& output) {
  std::vector<SideLine> sides;
  for (size_t at = output.find("SIDE "); at != std::string::npos; at = output.find("SIDE ", at + 1)) {
    SideLine s;
    if (std::sscanf(output.c_str() + at,
                    "SIDE side=%d width=%d length=%d announced=%dx%d line=%u bytes=%zu skew=%lf paper=%lf frame=%lld "
                    "ring=%lf band=%lld ink=%d,%d",
                    &s.side, &s.width, &s.length, &s.announcedWidth, &s.announcedLength, &s.line, &s.bytes, &s.skew,
                    &s.paper, &s.frame, &s.ring, &s.band, &s.inkLeft, &s.inkTop) == 14)
      sides.push_back(s);
  }
  return sides;
}

// Where the print of a side begins on the sheet itself, straight and without
// backing, at the scan's resolution (nearest sample).
struct FlatInk {
  int32_t left = -1, top = -1;
};
FlatInk FlatInkOf(vzsim::SheetSpec sheet, bool front, int32_t dpi) {
  sheet.skewDegrees = 0;
  sheet.backing = vzsim::SheetSpec::Backing::Flat;
  sheet.marginMicrons = 0;
  const std::shared_ptr<const vzsim::Raster> flat = vzsim::sideOf(sheet, front);
  const int32_t w = int32_t(int64_t(flat->width) * dpi / flat->dpi);
  const int32_t l = int32_t(int64_t(flat->height) * dpi / flat->dpi);
  int32_t box[4];
  InkBox(
      w, l,
      [&](int32_t x, int32_t y) {
        return flat->row(int32_t(int64_t(y) * flat->dpi / dpi))[int64_t(x) * flat->dpi / dpi] < 128;
      },
      box, dpi / 4);
  return {box[0], box[1]};
}

struct HalfLine {
  bool back = false;
  int ink[4] = {}, flat[4] = {};
  double middle = 255;
};

std::vector<HalfLine> HalvesOf(const std::string& output) {
  std::vector<HalfLine> halves;
  for (size_t at = output.find("HALF "); at != std::string::npos; at = output.find("HALF ", at + 1)) {
    HalfLine h;
    int back = 0;
    if (std::sscanf(output.c_str() + at, "HALF back=%d ink=%d,%d,%d,%d flat=%d,%d,%d,%d middle=%lf", &back, &h.ink[0],
                    &h.ink[1], &h.ink[2], &h.ink[3], &h.flat[0], &h.flat[1], &h.flat[2], &h.flat[3], &h.middle) == 10) {
      h.back = back != 0;
      halves.push_back(h);
    }
  }
  return halves;
}

// A5 sheets (148 x 210 mm) skewed 2 degrees, both sides printed: every side
// the application gets is straight, the sheet's size within 2 mm, and holds
// exactly width x length of data. The width announced before the data is
// the one delivered.
TEST(DeskewSize, SkewedNarrowSheetComesOutAtItsOwnSize) {
  const DriverSection section("Zerin VZ-5280CII", "STI - 0000");  // emptied again at the end
  // The sheet straightened: 148 x 210 mm; its skewed outline, which a
  // scanner reporting the image size gives as the page's width: 155.2 mm.
  constexpr double kSheetWidth = 148.0, kSheetLength = 210.0, kOutlineWidth = 155.2;
  struct Row {
    const char* name;
    const char* features;  // 0x80: the scanner reports the image size
    bool duplex;
    double widthMm;  // 0: the width is not the sheet's (checked against the announced one only)
    bool measured;   // the deskew measured the page: the sheet's own size, announced before the data
    int bits = 8;    // 24: colour
    bool olderDetection = false;
    const char* dither = "";
    bool spread = false;  // both sides side by side on one page
    double skew = kSheetSkew;
  } rows[] = {
      {"measured by deskew, simplex", "0x74", false, kSheetWidth, true},
      {"measured by deskew, duplex", "0x74", true, kSheetWidth, true},
      {"measured by deskew, line art, duplex", "0x74", true, kSheetWidth, true, 1},
      {"measured by deskew, text enhanced, duplex", "0x74", true, kSheetWidth, true, 1, false, "Text Enhanced"},
      {"measured by deskew, colour, duplex", "0x74", true, kSheetWidth, true, 24},
      {"scanner reply, simplex", "0xF4", false, kOutlineWidth, false},
      {"scanner reply, duplex", "0xF4", true, kOutlineWidth, false},
      // The page is read directly, its width found on its first lines and
      // announced before the deskew runs: the deskew keeps that width.
      {"older detection, simplex", "0x74", false, 0, false, 8, true},
      {"older detection, duplex", "0x74", true, 0, false, 8, true},
      // Each side straightened and sized by its deskew, then composed.
      {"spread, measured by deskew", "0x74", false, 2 * kSheetWidth, true, 8, false, "", true},
      // Each side cut to the span the scanner reports, then straightened.
      {"spread, scanner reply", "0xF4", false, 2 * kOutlineWidth, false, 8, false, "", true},
      {"spread, scanner reply, line art", "0xF4", false, 2 * kOutlineWidth, false, 1, false, "", true},
      {"spread, scanner reply, colour", "0xF4", false, 2 * kOutlineWidth, false, 24, false, "", true},
      {"spread, scanner reply, sheet not skewed", "0xF4", false, 2 * kSheetWidth, false, 8, false, "", true, 0.0},
  };
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vzdeskewsize-" + std::to_string(GetCurrentProcessId()));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\nconnection usb\nfeatures " << row.features << "\n"
                                        << "sheet front=text back=text size=a5 count=" << kSheets
                                        << " skew=" << row.skew << "\n"
                                        << "state " << (dir / "state").string() << "\n";
    _putenv_s(kRowScenario, (dir / "scenario.txt").string().c_str());
    _putenv_s(kRowDuplex, row.duplex ? "1" : "0");
    _putenv_s(kRowBits, std::to_string(row.bits).c_str());
    _putenv_s(kRowOldDetect, row.olderDetection ? "1" : "0");
    _putenv_s(kRowDither, row.dither);
    _putenv_s(kRowSpread, row.spread ? "1" : "0");
    _putenv_s(kRowCrop, "0");
    _putenv_s(kRowPageSize, "");
    _putenv_s(kRowBlankSkip, "0");
    _putenv_s(kRowBand, "0");
    _putenv_s(kRowDpi, "");
    const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("DeskewSizeChild.* "), 120000);
    EXPECT_TRUE(child.started);
    EXPECT_FALSE(child.timedOut) << child.output;
    const std::vector<SideLine> sides = SidesOf(child.output);
    const size_t want = size_t(kSheets) * (row.duplex ? 2 : 1);  // a spread sheet is one page
    EXPECT_EQ(sides.size(), want) << child.output;
    for (size_t k = 0; k < sides.size(); ++k) {
      const SideLine& s = sides[k];
      SCOPED_TRACE("side " + std::to_string(k + 1));
      EXPECT_EQ(s.side, row.duplex ? int(k % 2) : 0);
      if (row.widthMm > 0) {
        EXPECT_NEAR(s.width * 25.4 / kDpi, row.widthMm, row.spread ? 4.0 : 2.0) << child.output;
      }
      if (row.measured) {
        EXPECT_NEAR(s.length * 25.4 / kDpi, kSheetLength, 2.0) << child.output;
        EXPECT_EQ(s.announcedLength, s.length);
      } else {
        EXPECT_GE(s.length * 25.4 / kDpi, kSheetLength - 2.0) << child.output;
      }
      EXPECT_EQ(s.announcedWidth, s.width);
      EXPECT_EQ(s.bytes, size_t(s.line) * size_t(s.length));
      EXPECT_LT(std::abs(s.skew), 0.3) << child.output;
      EXPECT_GT(s.paper, 0.1) << child.output;
    }
    if (row.spread) {
      // Each half holds its side straight from the half's top left corner:
      // the ink where the unskewed side has it, within the few pixels the
      // straightening's interpolation moves an edge, and the sheet's middle
      // alike in grey.
      const std::vector<HalfLine> halves = HalvesOf(child.output);
      EXPECT_EQ(halves.size(), 2 * sides.size()) << child.output;
      for (const HalfLine& h : halves) {
        SCOPED_TRACE(h.back ? "back half" : "front half");
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(h.ink[e], h.flat[e], kInkEdgeTolerance) << "edge " << e << child.output;
        EXPECT_LT(h.middle, kMiddleTolerance) << child.output;
      }
    }
    EXPECT_NE(child.output.find("END code=" + std::to_string(PIX_ERR_NOPAGE)), std::string::npos) << child.output;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// At default settings, with deskew, border removal and page-size detection
// on, skewed A5 text sheets over a real transport's noisy backing, or over a
// white backing where only the shadow of the sheet's edge shows it, come out
// at the sheet's size, straight, and with nothing of the backing left
// around them.
TEST(DeskewSize, NoisyBackingLeavesNoFrame) {
  const DriverSection section("Zerin VZ-5280CII", "STI - 0000");
  constexpr double kSheetWidth = 148.0, kSheetLength = 210.0;
  struct Row {
    const char* name;
    bool duplex;
    int bits;
    double skew;
    const char* backing = "noisy";
  } rows[] = {
      {"grey, simplex", false, 8, 2.0},
      {"grey, duplex", true, 8, -3.5},
      {"grey, duplex, other skew", true, 8, 2.6},
      {"line art, duplex", true, 1, 2.6},
      {"grey, duplex, white backing", true, 8, 2.2, "white"},
  };
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vzdeskewframe-" + std::to_string(GetCurrentProcessId()));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\nconnection usb\nfeatures 0x74\n"
                                        << "sheet front=text back=text size=a5 count=" << kSheets
                                        << " skew=" << row.skew << " backing=" << row.backing << "\n"
                                        << "state " << (dir / "state").string() << "\n";
    _putenv_s(kRowScenario, (dir / "scenario.txt").string().c_str());
    _putenv_s(kRowDuplex, row.duplex ? "1" : "0");
    _putenv_s(kRowBits, std::to_string(row.bits).c_str());
    _putenv_s(kRowOldDetect, "0");
    _putenv_s(kRowDither, "");
    _putenv_s(kRowSpread, "0");
    _putenv_s(kRowCrop, "1");
    _putenv_s(kRowPageSize, "");
    _putenv_s(kRowBlankSkip, "0");
    _putenv_s(kRowBand, "0");
    _putenv_s(kRowDpi, "");
    const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("DeskewSizeChild.* "), 120000);
    EXPECT_TRUE(child.started);
    EXPECT_FALSE(child.timedOut) << child.output;
    const std::vector<SideLine> sides = SidesOf(child.output);
    EXPECT_EQ(sides.size(), size_t(kSheets) * (row.duplex ? 2 : 1)) << child.output;
    for (size_t k = 0; k < sides.size(); ++k) {
      const SideLine& s = sides[k];
      SCOPED_TRACE("side " + std::to_string(k + 1));
      EXPECT_NEAR(s.width * 25.4 / kDpi, kSheetWidth, 1.0) << child.output;
      EXPECT_NEAR(s.length * 25.4 / kDpi, kSheetLength, 1.0) << child.output;
      EXPECT_EQ(s.bytes, size_t(s.line) * size_t(s.length));
      EXPECT_LT(std::abs(s.skew), 0.05) << child.output;
      EXPECT_EQ(s.frame, 0) << child.output;
      EXPECT_EQ(s.ring, 0.0) << child.output;
    }
    EXPECT_NE(child.output.find("END code=" + std::to_string(PIX_ERR_NOPAGE)), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("KEPT driver=0 rmslant=0"), std::string::npos) << child.output;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// At default settings with deskew, border removal and blank skip, a page
// size the sheet's own or size detection: skewed sheets smaller than the
// scanned window on every side, over any backing from black to a light grey
// (flat or noisy) and over a white one that shows only the sheet's shadow,
// come out as the paper: its size, straight, its print where the sheet has
// it, and not a pixel of the backing in a band along the edges. On white the
// backing is as bright as the paper and shows only by where the print lies.
// The page size may be shorter than the skewed sheet, so that the scan ends
// inside it and no shadow shows there.
TEST(DeskewSize, AnyBackingLeavesThePaper) {
  const DriverSection section("Zerin VZ-5280CII", "STI - 0000");
  constexpr int32_t kSizeTolerance = 20;  // pixels
  constexpr int32_t kInkTolerance = 4;    // pixels between where the print lies and where the sheet has it
  struct Row {
    const char* backing;        // the sheet's options for its backing
    double skew;                // degrees; the back turns the other way
    const char* pageSize;       // empty: size detection
    const char* back = "text";  // blank: a back that blank skip leaves out
    const char* sheet = "a4";
    double widthMm = 210, lengthMm = 297;
    int32_t dpi = kDpi;
  } rows[] = {
      {"backing=flat:3", 4.5, "A4 - 210 x 297 mm"},
      {"backing=noisy:40", -5.0, ""},
      {"backing=flat:55", 3.0, "A4 - 210 x 297 mm"},
      {"backing=noisy:55", -3.5, "Letter - 8.5 x 11 in", "blank", "letter", 215.9, 279.4},
      {"backing=noisy:70", -1.5, "A4 - 210 x 297 mm"},
      {"backing=flat:85", 4.0, "", "blank"},
      {"backing=flat:100", 2.5, "A4 - 210 x 297 mm"},
      {"backing=noisy:100", -4.5, "", "blank"},
      // A plate narrower than the scan, the transport's dark frame beyond it:
      // the rim of the scan is darker than the backing around the sheet.
      {"backing=noisy:85 plate=246", 2.5, "A4 - 210 x 297 mm"},
      {"backing=noisy:55 plate=246", -4.0, "A4 - 210 x 297 mm"},
      {"backing=noisy:85 plate=246", -2.5, "", "blank"},
      {"backing=flat:55 plate=246", 4.0, ""},
      {"backing=white", 3.0, "A4 - 210 x 297 mm", "blank"},
      {"backing=white", -2.0, ""},
      // The page size shorter than the skewed sheet: the scan ends inside it.
      {"backing=white", 3.5, "A4 - 210 x 297 mm"},
      {"backing=white", -5.0, "A4 - 210 x 297 mm"},
      {"backing=white", 4.5, "A4 - 210 x 297 mm", "blank"},
      {"backing=white", 2.0, "A4 - 210 x 297 mm", "text", "a4", 210, 297, 300},
      {"backing=white", -3.0, "A4 - 210 x 297 mm", "text", "a4", 210, 297, 300},
      {"backing=white", 5.0, "A4 - 210 x 297 mm", "blank", "a4", 210, 297, 300},
  };
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vzdeskewbacking-" + std::to_string(GetCurrentProcessId()));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::string name = std::string(row.backing) + ", skew " + std::to_string(row.skew) + ", " +
                             (*row.pageSize ? row.pageSize : "size detection") + ", " + std::to_string(row.dpi) +
                             " dpi";
    SCOPED_TRACE(name);
    const std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\nconnection usb\nfeatures 0x74\n"
                                        << "sheet front=text back=" << row.back << " size=" << row.sheet
                                        << " count=1 skew=" << row.skew << " " << row.backing << " margin=8\n"
                                        << "state " << (dir / "state").string() << "\n";
    _putenv_s(kRowScenario, (dir / "scenario.txt").string().c_str());
    // From the feeder with blank skip: each sheet is read whole and both its
    // sides tested, each side a page of its own.
    _putenv_s(kRowDuplex, "0");
    _putenv_s(kRowBits, "8");
    _putenv_s(kRowOldDetect, "0");
    _putenv_s(kRowDither, "");
    _putenv_s(kRowSpread, "0");
    _putenv_s(kRowCrop, "1");
    _putenv_s(kRowPageSize, row.pageSize);
    _putenv_s(kRowBlankSkip, "1");
    _putenv_s(kRowBand, std::to_string(row.dpi * 2 / 25).c_str());  // 2 mm
    _putenv_s(kRowDpi, std::to_string(row.dpi).c_str());
    const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("DeskewSizeChild.* "), 120000);
    EXPECT_TRUE(child.started);
    EXPECT_FALSE(child.timedOut) << child.output;
    const std::vector<SideLine> sides = SidesOf(child.output);
    EXPECT_EQ(sides.size(), std::string(row.back) == "blank" ? 1u : 2u) << child.output;
    const vzsim::SheetSpec sheet = vzsim::loadScenarioFile((dir / "scenario.txt").string()).sheets.at(0);
    for (size_t k = 0; k < sides.size(); ++k) {
      const SideLine& s = sides[k];
      SCOPED_TRACE(k == 0 ? "front" : "back");
      EXPECT_NEAR(s.width, row.widthMm * row.dpi / 25.4, kSizeTolerance) << child.output;
      EXPECT_NEAR(s.length, row.lengthMm * row.dpi / 25.4, kSizeTolerance) << child.output;
      EXPECT_EQ(s.bytes, size_t(s.line) * size_t(s.length));
      EXPECT_LT(std::abs(s.skew), 0.05) << child.output;
      EXPECT_EQ(s.band, 0) << child.output;
      const FlatInk flat = FlatInkOf(sheet, k == 0, row.dpi);
      EXPECT_NEAR(s.inkLeft, flat.left, kInkTolerance) << child.output;
      EXPECT_NEAR(s.inkTop, flat.top, kInkTolerance) << child.output;
    }
    EXPECT_NE(child.output.find("END code=" + std::to_string(PIX_ERR_NOPAGE)), std::string::npos) << child.output;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
