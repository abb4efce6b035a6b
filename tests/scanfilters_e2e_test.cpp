// The driver's software filters on scanned sheets, through PixMain against
// the virtual scanner: deskew straightens, software binarising gives 1-bit
// pages of the window's size that match the scanner's grey, the scanner's
// own line art and unfiltered grey arrive untouched, border removal whitens
// the backing beside the sheet. Simplex and duplex. On every path a side
// takes to the filters (held for blank skip, cut by the older detection,
// measured by the deskew, one duplex stream) the back gets the back's own
// tables and threshold.
//
// Each row scans in a process of its own (this program run again), so that
// a row can have its own scanner and a hung scan is ended by the parent
// within a bound. VZ_FILTER_REPEAT=n runs every row n times.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "platform/docimage/skew.h"
#include "simscanner/calibration.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "tests/childoutput.h"
#include "tests/driverdll.h"
#include "tests/sideink.h"
#include "tests/tagsink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kScanFeeder = 3;
constexpr int32_t kScanDuplex = 4;
constexpr int32_t kDpi = 200;
constexpr double kSheetSkew = 2.0;  // degrees, both sides
constexpr double kDeg = 180.0 / 3.14159265358979323846;
constexpr const char* kRowVariable = "VZ_FILTER_ROW";
constexpr const char* kScenarioVariable = "VZ_FILTER_ROW_SCENARIO";

enum class Judge {
  Straight,     // deskewed: the window's size, text lines level
  Untouched,    // no filter: equal to the scanner's side, byte for byte
  Binarised,    // 1-bit from the scanner's grey
  BorderWhite,  // backing beside the sheet whitened, the sheet unchanged
  Corrected,    // raw tones from the scanner through the calibration tables
};

struct Row {
  const char* name;
  bool duplex;
  int32_t bits;        // 24: colour
  const char* dither;  // Dither text; null leaves the default ("None")
  bool revisionDE;     // the scanner's firmware revision starts "DE"
  bool deskew;
  int32_t crop;    // CropDetect
  bool fullWidth;  // the window spans the transport, wider than the sheet
  Judge judge;
  bool rawTones = false;  // ScanRawData: the scanner is told no brightness or contrast
};

const Row kRows[] = {
    {"grey, deskew, simplex", false, 8, nullptr, false, true, 0, false, Judge::Straight},
    {"grey, deskew, duplex", true, 8, nullptr, false, true, 0, false, Judge::Straight},
    {"grey, filters off, simplex", false, 8, nullptr, false, false, 0, false, Judge::Untouched},
    {"grey, filters off, duplex", true, 8, nullptr, false, false, 0, false, Judge::Untouched},
    {"line art, scanner's own, simplex", false, 1, nullptr, false, false, 0, false, Judge::Untouched},
    {"line art, scanner's own, duplex", true, 1, nullptr, false, false, 0, false, Judge::Untouched},
    {"line art, threshold in software, simplex", false, 1, nullptr, true, false, 0, false, Judge::Binarised},
    {"line art, threshold in software, duplex", true, 1, nullptr, true, false, 0, false, Judge::Binarised},
    {"line art, text enhanced, simplex", false, 1, "Text Enhanced", false, false, 0, false, Judge::Binarised},
    {"line art, text enhanced, duplex", true, 1, "Text Enhanced", false, false, 0, false, Judge::Binarised},
    {"line art, text enhanced, deskew, duplex", true, 1, "Text Enhanced", false, true, 0, false, Judge::Straight},
    {"line art, scanner's own, deskew, simplex", false, 1, nullptr, false, true, 0, false, Judge::Straight},
    {"grey, border removal, simplex", false, 8, nullptr, false, false, 1, true, Judge::BorderWhite},
    {"grey, border removal, duplex", true, 8, nullptr, false, false, 1, true, Judge::BorderWhite},
    {"colour, deskew, duplex", true, 24, nullptr, false, true, 0, false, Judge::Straight},
    {"grey, raw tones corrected, duplex", true, 8, nullptr, false, false, 0, false, Judge::Corrected, true},
};

// ---- the child: one row's sheet through the driver -------------------------

struct Window {
  int32_t x, y, width, length;
};

// The A5 sheet (1165 x 1653 pixels at 200 dpi) lies centred on the
// transport, at x 267 of the default Letter page.
Window WindowOf(const Row& r) {
  // Wider than the sheet: the transport's width.
  if (r.fullWidth) return {0, kDpi / 2, 2016, 5 * kDpi};
  // Deskew scans its margins around the window: the whole sheet's width and
  // its top edge, so that the sheet is found and cut out straight.
  if (r.deskew) return {240, 0, 1100, 1400};
  // Inside the sheet.
  return {320, kDpi / 2, 4 * kDpi, 6 * kDpi};
}

using Side = vztest::DeliveredSide;
using vztest::InkOf;

// The scanner's side of the sheet as it rendered it for its window: lines of
// `width` pixels without the firmware's padding, black-is-zero grey.
Bytes RenderedSide(const vzsim::PageLayout& L, const Bytes& stream, bool front, uint32_t width, uint32_t bits) {
  Bytes out;
  const uint32_t lines = front ? L.frontLines : L.backLines;
  const uint32_t first = front ? 0 : L.backOffset;
  const uint32_t payload = (width * bits + 7) / 8;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = stream.data() + uint64_t(first + i) * L.lineBytes + (L.duplex && !front ? L.planeBytes : 0);
    out.insert(out.end(), line, line + payload);
  }
  return out;
}

// The skew of a delivered side's text lines, in degrees.
std::optional<double> SkewOf(const Side& s) {
  std::vector<uint8_t> ink = InkOf(s);
  docimage::GrayImage grey(s.width, s.length);
  for (int32_t y = 0; y < s.length; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      grey.pixels[size_t(y) * size_t(s.width) + size_t(x)] = ink[size_t(y) * size_t(s.width) + size_t(x)] ? 0 : 255;
  const std::optional<double> a = docimage::DetectSkew(grey.View());
  if (!a) return std::nullopt;
  return *a * kDeg;
}

// With VZ_FILTER_DUMP naming a folder, the child writes each side it got as
// a PGM picture there (ink black), for a person to look at.
void Dump(const Side& s, const char* name) {
  const char* dir = getenv("VZ_FILTER_DUMP");
  if (!dir) return;
  const std::vector<uint8_t> ink = InkOf(s);
  std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary);
  f << "P5\n" << s.width << " " << s.length << "\n255\n";
  for (uint8_t v : ink) f.put(char(v ? 0 : 255));
}

class Child {
 public:
  explicit Child(const Row& row) : m_row(row) {}

  void Run() {
    ASSERT_NO_FATAL_FAILURE(StartRowDriver(m_d, {{"Model", "Zerin VZ-5280CII"},
                                                 {"Connection", "STI - 0000"},
                                                 {"ScanRawData", m_row.rawTones ? "1" : nullptr}}));
    Configure();
    if (::testing::Test::HasFatalFailure()) return;
    int32_t loaded = 0;
    ASSERT_EQ(Send(PIX_DRV_STACK, 1, &loaded), 0);
    ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
    // The sheet being scanned (or just scanned) as the scanner renders it.
    const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
    const int sheet = st.currentSheet >= 0 ? st.currentSheet : int(st.nextSheet) - 1;
    ASSERT_GE(sheet, 0);
    vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, sheet);
    const vzsim::PageLayout L = page.layout();
    Bytes stream(size_t(L.size()));
    page.read(0, stream);
    const uint32_t scannerBits = L.planeBytes >= uint32_t(m_width) ? 8 : 1;

    for (bool front : {true, false}) {
      if (!front && !m_row.duplex) break;
      SCOPED_TRACE(front ? "front" : "back");
      if (!front) {
        ASSERT_EQ(Send(PIX_DRV_ESTACK, 0, nullptr), 0);
        ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
      }
      Side got;
      ASSERT_EQ(ReadWindow(got.data), PIX_ERR_ENDZONE);
      got.width = GetLong(TAG_IMAGEWIDTH);
      got.length = GetLong(TAG_IMAGELENGTH);
      got.bits = GetLong(TAG_BITSPERSAMPLE);
      got.samples = GetLong(TAG_SAMPLESPERPIXEL);
      got.photometric = GetLong(TAG_PHOTOMETRICINTERPRETATION);
      EXPECT_EQ(got.bits * got.samples, m_row.bits);
      ASSERT_EQ(got.data.size(), size_t(got.LineBytes()) * size_t(got.length));
      Dump(got, front ? "front.pgm" : "back.pgm");
      Assess(got, L, stream, front, scannerBits);
    }
    Send(PIX_DRV_ESTACK, 0, nullptr);
  }

 private:
  int32_t Send(uint32_t message, uintptr_t p1, void* p2) { return m_d.entry(m_d.handle, message, p1, p2); }
  int32_t SetLong(uint16_t tag, int32_t v) { return Send(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(intptr_t{v})); }
  int32_t GetLong(uint16_t tag) {
    int32_t v = -1;
    Send(PIX_TAG_GET_LONG, tag, &v);
    return v;
  }

  void Configure() {
    const Row& r = m_row;
    const Window w = WindowOf(r);
    ASSERT_EQ(SetLong(TAG_SCANTYPE, r.duplex ? kScanDuplex : kScanFeeder), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, r.bits == 24 ? 3 : 1), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, r.bits == 24 ? 8 : r.bits), 0);
    int32_t res[2] = {kDpi, 1};
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
    if (r.dither) {
      ASSERT_EQ(Send(PIX_TAG_SET_ASCII, TAG_DITHER, const_cast<char*>(r.dither)), 0);
    }
    ASSERT_EQ(SetLong(TAG_FILTER_DESKEW, r.deskew ? 1 : 0), 0);
    ASSERT_EQ(SetLong(TAG_USER26, r.crop), 0);  // CropDetect
    ASSERT_EQ(SetLong(TAG_XPOSITION, w.x), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, w.y), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, w.width), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, w.length), 0);
    m_width = GetLong(TAG_IMAGEWIDTH);
    m_length = GetLong(TAG_IMAGELENGTH);
  }

  // The window's data until its end: -4522 at the end, else the error. Every
  // call is bounded by the driver's own time-outs; the parent bounds the row.
  int32_t ReadWindow(Bytes& out) {
    Bytes piece(0x8000);
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
      if (n < 0) return AnswerCode(n);
      out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    return 0;
  }

  void Assess(const Side& got, const vzsim::PageLayout& L, const Bytes& stream, bool front, uint32_t scannerBits) {
    const Row& r = m_row;
    switch (r.judge) {
      case Judge::Straight: {
        // The window asked, however much wider the scan with its margins was.
        EXPECT_EQ(got.width, m_width);
        EXPECT_EQ(got.length, m_length);
        const std::optional<double> skew = SkewOf(got);
        ASSERT_TRUE(skew.has_value());
        EXPECT_LT(std::abs(*skew), 0.2) << "skew left: " << *skew;
        break;
      }
      case Judge::Untouched: {
        const Bytes want = RenderedSide(L, stream, front, uint32_t(got.width), uint32_t(r.bits));
        EXPECT_EQ(got.length, int32_t(front ? L.frontLines : L.backLines));
        Side w = got;
        w.data = want;
        if (r.bits == 8 && got.photometric == 0)
          for (uint8_t& b : w.data) b = uint8_t(~b);  // black-is-zero grey reaches the application white-is-zero
        EXPECT_TRUE(got.data == w.data);
        // The sheet is skewed, and nothing straightened it.
        const std::optional<double> skew = SkewOf(got);
        ASSERT_TRUE(skew.has_value());
        EXPECT_NEAR(std::abs(*skew), kSheetSkew, 0.3);
        break;
      }
      case Judge::Binarised: {
        // The scanner sent grey for the driver to binarise.
        EXPECT_EQ(scannerBits, 8u);
        EXPECT_EQ(got.width, m_width);
        EXPECT_EQ(got.length, int32_t(front ? L.frontLines : L.backLines));
        Side grey;
        grey.width = got.width;
        grey.length = got.length;
        grey.bits = 8;
        grey.photometric = 1;  // as the scanner sends it
        grey.data = RenderedSide(L, stream, front, uint32_t(got.width), 8);
        const std::vector<uint8_t> a = InkOf(got), b = InkOf(grey);
        size_t differ = 0, inkGot = 0, inkWant = 0;
        for (size_t i = 0; i < a.size(); ++i) {
          differ += a[i] != b[i];
          inkGot += a[i];
          inkWant += b[i];
        }
        const double n = double(a.size());
        // A text page: some ink, far from all of it, close to the grey's.
        EXPECT_GT(inkGot / n, 0.01);
        EXPECT_LT(inkGot / n, 0.30);
        EXPECT_NEAR(inkGot / n, inkWant / n, 0.5 * inkWant / n);
        EXPECT_LT(differ / n, 0.05);
        break;
      }
      case Judge::Corrected: {
        // The factory tables at the default contrast (level 4) and brightness
        // (128): the grey contrast table adds its slot (2 front, 8 back), the
        // brightness offset its colour code (0 front, 4 back).
        Bytes want = RenderedSide(L, stream, front, uint32_t(got.width), 8);
        EXPECT_EQ(got.length, int32_t(front ? L.frontLines : L.backLines));
        for (uint8_t& v : want) {
          const int contrasted = std::min(255, v + (front ? 2 : 8));
          v = uint8_t(std::min(255, contrasted + (front ? 0 : 4)));
          if (got.photometric == 0) v = uint8_t(~v);
        }
        EXPECT_TRUE(got.data == want);
        break;
      }
      case Judge::BorderWhite: {
        EXPECT_EQ(got.width, m_width);
        const Bytes want = RenderedSide(L, stream, front, uint32_t(got.width), 8);
        Side grey = got;
        grey.data = want;
        grey.photometric = 1;
        const std::vector<uint8_t> a = InkOf(got), b = InkOf(grey);
        // The backing shows on both sides of the narrower sheet in the scan,
        // and is gone from the page; the sheet more than a centimetre (the
        // band the filter may whiten) inside every edge is as scanned.
        auto inkIn = [&](const std::vector<uint8_t>& ink, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
          size_t n = 0;
          for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += ink[size_t(y) * got.width + x];
          return double(n) / (double(x1 - x0) * (y1 - y0));
        };
        const int32_t edge = 100, mid = got.width / 2, cm = kDpi * 100 / 254 + 3;
        EXPECT_GT(inkIn(b, 0, edge, 0, got.length), 0.9);
        EXPECT_GT(inkIn(b, got.width - edge, got.width, 0, got.length), 0.9);
        EXPECT_LT(inkIn(a, 0, edge, 0, got.length), 0.01);
        EXPECT_LT(inkIn(a, got.width - edge, got.width, 0, got.length), 0.01);
        const double inside = inkIn(b, mid - 200, mid + 200, cm, got.length - cm);
        EXPECT_GT(inside, 0.02);  // text
        EXPECT_DOUBLE_EQ(inkIn(a, mid - 200, mid + 200, cm, got.length - cm), inside);
        break;
      }
    }
  }

  const Row& m_row;
  RowDriver m_d;
  int32_t m_width = 0, m_length = 0;
};

// A child process runs the row its parent named in the environment.
template <class ChildT, class RowT, size_t N>
void RunNamedRow(const RowT (&rows)[N]) {
  const char* row = getenv(kRowVariable);
  const char* scenario = getenv(kScenarioVariable);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(scenario, nullptr);
  // Named before the transport DLL is loaded: it reads the scenario once.
  _putenv_s("VZSIM_SCENARIO", scenario);
  const size_t index = size_t(std::atoi(row));
  ASSERT_LT(index, N);
  ChildT child(rows[index]);
  child.Run();
}

TEST(ScanFiltersChild, DISABLED_OneRow) { RunNamedRow<Child>(kRows); }

// ---- each side through the filters as the side it is -----------------------
//
// The back of a sheet has settings of its own: its own calibration tables
// (tones) and its own binarising threshold. Whatever path a side takes to
// the filters, the back must arrive with the back's. The factory tables
// tell the sides apart: at the default contrast (level 4) and brightness
// (128) a raw grey value v comes out v + 2 on the front and v + 12 on the
// back; a software threshold darkens v < 128 on the front and v + 6 < 131 on
// the back (this model runs the grey through the side's threshold contrast
// slot, 0 front and 6 back, first).

enum class SidePath {
  HeldAtPageLoaded,  // blank skip: read whole and tested when the page-loaded check asks, then served
  HeldAtPageStart,   // the same, the sheets read ahead at page start
  OlderDetection,    // duplex, automatic size: read directly, cut to the width found on the first lines
  MeasuredByDeskew,  // duplex, automatic size: held, straightened and sized by the deskew library
  Duplex,            // one duplex stream: the back served from the front's read
};
enum class SideSetting { Tones, Threshold };

struct SideRow {
  const char* name;
  SidePath path;
  SideSetting setting;
};

const SideRow kSideRows[] = {
    {"held, read ahead at page-loaded time, tones", SidePath::HeldAtPageLoaded, SideSetting::Tones},
    {"held, read ahead at page-loaded time, threshold", SidePath::HeldAtPageLoaded, SideSetting::Threshold},
    {"held, read ahead at page start, tones", SidePath::HeldAtPageStart, SideSetting::Tones},
    {"held, read ahead at page start, threshold", SidePath::HeldAtPageStart, SideSetting::Threshold},
    {"older detection, tones", SidePath::OlderDetection, SideSetting::Tones},
    {"older detection, threshold", SidePath::OlderDetection, SideSetting::Threshold},
    {"measured by deskew, tones", SidePath::MeasuredByDeskew, SideSetting::Tones},
    {"plain duplex, tones", SidePath::Duplex, SideSetting::Tones},
    {"plain duplex, threshold", SidePath::Duplex, SideSetting::Threshold},
};

bool BlankSkipped(SidePath p) { return p == SidePath::HeldAtPageLoaded || p == SidePath::HeldAtPageStart; }
bool AutoSized(SidePath p) { return p == SidePath::OlderDetection || p == SidePath::MeasuredByDeskew; }

// The sheets of a row. With blank skip the second sheet's front and the
// third's back are blank: a back served after a blank front is the case
// where the scan cycle still stands at the sheet's front.
std::string SideRowSheets(const SideRow& r) {
  if (BlankSkipped(r.path))
    return "sheet front=photo back=photo size=a4 seed=1\nsheet front=blank back=photo size=a4 seed=2\n"
           "sheet front=photo back=blank size=a4 seed=3\n";
  return std::string("sheet front=photo back=photo size=") + (AutoSized(r.path) ? "a5" : "a4") + " count=2\n";
}

struct SheetSide {
  int sheet;
  bool front;
};

std::vector<SheetSide> SidesDue(const SideRow& r) {
  if (BlankSkipped(r.path)) return {{0, true}, {0, false}, {1, false}, {2, true}};
  return {{0, true}, {0, false}, {1, true}, {1, false}};
}

// A side as the application got it, with the side it was told it is.
struct GotSide : Side {
  int32_t lastSide = -1;
};

// The raw grey of a side after the side's own tone tables.
uint8_t CorrectedTone(uint8_t v, bool front) {
  const int contrasted = vzsim::factoryContrast(4, front ? 2 : 8, v);
  const int offset = int8_t(vzsim::factoryBrightness(front ? 0 : 4, 127));
  return uint8_t(std::clamp(contrasted + offset, 0, 255));
}

// Whether the side's software threshold darkens raw grey v.
bool BelowThreshold(uint8_t v, bool front) {
  return vzsim::factoryContrast(4, front ? 0 : 6, v) < vzsim::factorySlice(front ? 0 : 1, 128);
}

// The pixel of the rendered side (8-bit, black-is-zero, `planeBytes` a line)
// at column x of line y as the side's settings make it: corrected grey, or 1
// for ink after the threshold.
uint8_t ExpectedPixel(const SideRow& r, const Bytes& rendered, uint32_t planeBytes, bool front, uint32_t x, int32_t y) {
  const uint8_t v = rendered[size_t(y) * planeBytes + x];
  return r.setting == SideSetting::Tones ? CorrectedTone(v, front) : BelowThreshold(v, front);
}

// How many of the delivered pixels (`width` x `length`) differ from the
// rendered side's window starting at column x; counting stops past `limit`.
size_t WindowDifferences(const SideRow& r, const Bytes& rendered, uint32_t planeBytes, bool front, uint32_t x,
                         int32_t width, int32_t length, const Bytes& pixels, size_t limit) {
  size_t differ = 0;
  for (int32_t y = 0; y < length; ++y)
    for (int32_t i = 0; i < width; ++i) {
      differ += ExpectedPixel(r, rendered, planeBytes, front, x + uint32_t(i), y) != pixels[size_t(y) * width + i];
      if (differ > limit) return differ;
    }
  return differ;
}

// The delivered side in the same terms: grey black-is-zero, or ink.
Bytes DeliveredPixels(const SideRow& r, const GotSide& s) {
  if (r.setting == SideSetting::Threshold) return InkOf(s);
  Bytes out = s.data;
  if (s.photometric == 0)
    for (uint8_t& v : out) v = uint8_t(~v);
  return out;
}

// The paper's tone: the most common of the light values (the backing
// around a sheet is dark).
uint8_t PaperTone(const Bytes& v) {
  size_t count[256] = {};
  for (uint8_t b : v) ++count[b];
  return uint8_t(std::max_element(std::begin(count) + 128, std::end(count)) - std::begin(count));
}

class SideChild {
 public:
  explicit SideChild(const SideRow& row) : m_row(row) {}

  void Run() {
    const SideRow& r = m_row;
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    const std::string host = std::string("Trick-") + std::filesystem::path(exe).filename().string();
    WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, "SETSCAN.INI");
    if (r.path == SidePath::HeldAtPageStart)
      WritePrivateProfileStringA(host.c_str(), "BlankSkipInPageLoaded", "0", "SETSCAN.INI");
    if (r.path == SidePath::OlderDetection)
      WritePrivateProfileStringA(host.c_str(), "OldDetectPageSize", "1", "SETSCAN.INI");
    ASSERT_NO_FATAL_FAILURE(StartRowDriver(m_d, {{"Model", "Zerin VZ-5280CII"},
                                                 {"Connection", "STI - 0000"},
                                                 {"ScanRawData", r.setting == SideSetting::Tones ? "1" : nullptr}}));
    Configure();
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<GotSide> sides;
    const int32_t code = Scan(sides);
    Send(PIX_DRV_EDRIVER, 0, nullptr);
    WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, "SETSCAN.INI");
    EXPECT_EQ(code, PIX_ERR_NOPAGE);

    const std::vector<SheetSide> due = SidesDue(r);
    std::string got;
    for (const GotSide& g : sides)
      got += (g.lastSide == 0 ? " front " : " back ") + std::to_string(g.width) + "x" + std::to_string(g.length);
    ASSERT_EQ(sides.size(), due.size()) << got;
    const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
    for (size_t i = 0; i < sides.size(); ++i) {
      const GotSide& got = sides[i];
      const bool front = due[i].front;
      SCOPED_TRACE("side " + std::to_string(i + 1) + (front ? ", front" : ", back"));
      EXPECT_EQ(got.lastSide, front ? 0 : 1);
      ASSERT_EQ(got.bits, r.setting == SideSetting::Tones ? 8 : 1);
      ASSERT_GT(got.width, 0);
      ASSERT_EQ(got.data.size(), size_t(got.LineBytes()) * size_t(got.length));
      vzsim::PageRenderer page(vzsim::Scanner::instance().scenario(), st, due[i].sheet);
      const vzsim::PageLayout L = page.layout();
      Bytes stream(size_t(L.size()));
      page.read(0, stream);
      const uint32_t lines = front ? L.frontLines : L.backLines;
      Bytes rendered;
      rendered.reserve(size_t(lines) * L.planeBytes);
      for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t* line =
            stream.data() + uint64_t((front ? 0 : L.backOffset) + k) * L.lineBytes + (front ? 0 : L.planeBytes);
        rendered.insert(rendered.end(), line, line + L.planeBytes);
      }
      const Bytes pixels = DeliveredPixels(r, got);
      if (r.path == SidePath::MeasuredByDeskew) {
        // Straightened and cut to the sheet: the paper's tone tells the
        // side's tables (2 and 12 levels above the scanner's paper).
        EXPECT_NEAR(PaperTone(pixels), CorrectedTone(PaperTone(rendered), front), 1);
        continue;
      }
      ASSERT_LE(uint32_t(got.length), lines);
      ASSERT_LE(uint32_t(got.width), L.planeBytes);
      // A window inside the sheet starts at the scanned line's start; a page
      // cut to its detected width lies somewhere along the scanned width.
      const uint32_t lastX = AutoSized(r.path) ? L.planeBytes - uint32_t(got.width) : 0;
      // Each place is given up at its first difference; only the count of
      // the nearest place is worked out in full, for the message.
      bool matched = false;
      for (uint32_t x = 0; x <= lastX && !matched; ++x)
        matched = WindowDifferences(r, rendered, L.planeBytes, front, x, got.width, got.length, pixels, 0) == 0;
      size_t fewest = 0;
      if (!matched) {
        fewest = pixels.size();
        for (uint32_t x = 0; x <= lastX; ++x)
          fewest = std::min(
              fewest, WindowDifferences(r, rendered, L.planeBytes, front, x, got.width, got.length, pixels, fewest));
      }
      EXPECT_EQ(fewest, 0u) << "pixels unlike the side's own settings, of " << pixels.size();
    }
  }

 private:
  int32_t Send(uint32_t message, uintptr_t p1, void* p2) { return m_d.entry(m_d.handle, message, p1, p2); }
  int32_t SetLong(uint16_t tag, int32_t v) { return Send(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(intptr_t{v})); }

  void Configure() {
    const SideRow& r = m_row;
    ASSERT_EQ(SetLong(TAG_SCANTYPE, BlankSkipped(r.path) ? kScanFeeder : kScanDuplex), 0);
    ASSERT_EQ(SetLong(TAG_SAMPLESPERPIXEL, 1), 0);
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, r.setting == SideSetting::Tones ? 8 : 1), 0);
    int32_t res[2] = {kDpi, 1};
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, res), 0);
    ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, res), 0);
    if (AutoSized(r.path)) {
      ASSERT_EQ(SetLong(TAG_USER4, 1), 0);  // DetectPageSize
      ASSERT_EQ(SetLong(TAG_FILTER_DESKEW, r.path == SidePath::MeasuredByDeskew ? 1 : 0), 0);
      return;
    }
    // A window inside the A4 sheets.
    ASSERT_EQ(SetLong(TAG_XPOSITION, kDpi), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, kDpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, 5 * kDpi), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, 8 * kDpi), 0);
    if (BlankSkipped(r.path)) {
      ASSERT_EQ(SetLong(TAG_USER1, 1), 0);
    }  // BlankSkip
  }

  // The batch as an application scans it: with blank skip each side is a
  // page of its own stack; otherwise the back follows its front within the
  // sheet's stack. Returns the code that ended the batch.
  int32_t Scan(std::vector<GotSide>& sides) {
    vztest::TagSink sink;
    SDKDriverLink tail{&vztest::TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&sink), 0};
    if (const int32_t r = Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr); r < 0) return r;
    const bool sheetStacks = !BlankSkipped(m_row.path);
    Bytes piece(0x8000);
    while (sides.size() < 8) {
      if (sheetStacks && sides.size() % 2 == 1) {
        if (const int32_t r = Send(PIX_DRV_ESTACK, 0, nullptr); r != 0) return AnswerCode(r);
      } else {
        if (!sides.empty()) Send(PIX_DRV_ESTACK, 0, nullptr);
        int32_t loaded = 0;
        if (const int32_t r = Send(PIX_DRV_STACK, 1, &loaded); r != 0) return AnswerCode(r);
        if (loaded == PIX_DRV_STACKNOPAGE) return PIX_ERR_NOPAGE;
      }
      sink.longs.clear();
      if (const int32_t r = Send(PIX_DRV_SPAGE, 0, nullptr); r != 0) return AnswerCode(r);
      Send(PIX_DRV_FORWARD, 0, nullptr);
      GotSide s;
      for (int n = 0;; ++n) {
        const int32_t got = Send(PIX_DRV_DATA, piece.size(), piece.data());
        if (got < 0) {
          if (AnswerCode(got) != PIX_ERR_ENDZONE) return AnswerCode(got);
          break;
        }
        if (n > 100000) return -1;
        s.data.insert(s.data.end(), piece.begin(), piece.begin() + got);
      }
      s.lastSide = sink.Long(TAG_LASTPAGE_SIDE);
      s.width = sink.Long(TAG_IMAGEWIDTH);
      s.length = sink.Long(TAG_IMAGELENGTH);
      s.bits = sink.Long(TAG_BITSPERSAMPLE);
      s.samples = sink.Long(TAG_SAMPLESPERPIXEL, 1);
      Send(PIX_TAG_GET_LONG, TAG_PHOTOMETRICINTERPRETATION, &s.photometric);
      sides.push_back(std::move(s));
    }
    return 0;
  }

  const SideRow& m_row;
  RowDriver m_d;
};

TEST(ScanFiltersSideChild, DISABLED_OneRow) { RunNamedRow<SideChild>(kSideRows); }

// ---- the parent: every row in a child, each within its bound ---------------

struct ChildRun {
  bool finished = false, passed = false;
  DWORD elapsed = 0;
  std::string output;
};

ChildRun RunChild(size_t row, const std::filesystem::path& scenario, const char* filter = "ScanFiltersChild.*") {
  ChildRun r;
  _putenv_s(kRowVariable, std::to_string(row).c_str());
  _putenv_s(kScenarioVariable, scenario.string().c_str());
  const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand(filter), 90000);
  r.output = child.output;
  r.elapsed = child.elapsedMs;
  r.finished = child.started && !child.timedOut;
  const DWORD code = child.exitCode;
  r.passed = r.finished && code == 0 && r.output.find("[  PASSED  ] 1 test") != std::string::npos;
  return r;
}

TEST(ScanFilters, EveryRowWithinItsBound) {
  const DriverSection section("Zerin VZ-5280CII", "STI - 0000");  // emptied again at the end
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vzscanfilters-" + std::to_string(GetCurrentProcessId()));
  const char* repeatText = getenv("VZ_FILTER_REPEAT");
  const int repeat = std::max(1, repeatText ? std::atoi(repeatText) : 1);
  for (int round = 0; round < repeat; ++round) {
    for (size_t i = 0; i < std::size(kRows); ++i) {
      const Row& row = kRows[i];
      SCOPED_TRACE(row.name);
      // A scanner of the row's own, with a fresh feeder and state.
      const std::filesystem::path dir = root / std::to_string(i);
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir / "state");
      std::ofstream(dir / "scenario.txt")
          << "model VZ-5280CII\n"
          << (row.revisionDE ? "firmware DE12\n" : "") << "connection both\nrefill yes\n"
          << "sheet front=text back=text size=a5 count=2 skew=" << kSheetSkew << "\n"
          << "state " << (dir / "state").string() << "\n";
      const ChildRun r = RunChild(i, dir / "scenario.txt");
      EXPECT_TRUE(r.finished) << "hung, ended after " << r.elapsed << " ms";
      EXPECT_TRUE(r.passed) << r.output;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Every path a side takes to the filters, with sheets whose sides differ:
// each side delivered is byte-equal to the rendered side put through that
// side's own tables or threshold (the deskewed sides, which are no longer
// the rendered pixels, by their paper's tone).
TEST(ScanFilters, EachSideWithItsOwnSettings) {
  const DriverSection section("Zerin VZ-5280CII", "STI - 0000");  // emptied again at the end
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vzsidefilters-" + std::to_string(GetCurrentProcessId()));
  for (size_t i = 0; i < std::size(kSideRows); ++i) {
    const SideRow& row = kSideRows[i];
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    // A software threshold is this model's with "DE" firmware; a scanner
    // without the image-size reply has its pages measured by the driver.
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\n"
                                        << (row.setting == SideSetting::Threshold ? "firmware DE12\n" : "")
                                        << "connection both\n"
                                        << (row.path == SidePath::MeasuredByDeskew ? "features 0x74\n" : "")
                                        << SideRowSheets(row) << "state " << (dir / "state").string() << "\n";
    const ChildRun r = RunChild(i, dir / "scenario.txt", "ScanFiltersSideChild.*");
    EXPECT_TRUE(r.finished) << "hung, ended after " << r.elapsed << " ms";
    EXPECT_TRUE(r.passed) << r.output;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
