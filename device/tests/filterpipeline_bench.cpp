// Cost of the driver's filter pipeline on a skewed A4 300 dpi grey page on
// the scanner's backing, one core: against the same work done by Leptonica
// and against the outside libraries called alone, in the same run. Then the
// pipeline's deskew and border removal on the virtual scanner's sheets over
// every backing, with a page size and with size detection, the results
// judged by our measures and by Leptonica's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <leptonica/allheaders.h>
#include <numbers>
#include <string>
#include <vector>

#include "device/deskewsize.h"
#include "device/filterproc.h"
#include "device/tests/filterfixture.h"
#include "device/tests/testfilterlibs.h"
#include "platform/docimage/skew.h"
#include "platform/docimage/tests/pagegen.h"
#include "simscanner/image/raster.h"

namespace {

using namespace vzdev;
constexpr double kAngle = 1.7;  // degrees
constexpr int kMargin = 30;     // backing around the sheet, pixels

struct Page {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> data;
};

const Page& SkewedA4() {
  static const Page page = [] {
    docimage::testing::PageSpec spec;
    spec.angleDegrees = kAngle;
    spec.marginX = spec.marginY = kMargin;
    spec.samples = 1;
    const docimage::testing::Page p = docimage::testing::MakePage(spec);
    Page g;
    g.width = p.grey.width;
    g.height = p.grey.height;
    g.stride = (g.width + 3) / 4 * 4;
    g.data.assign(size_t(g.stride) * size_t(g.height), 255);
    for (int y = 0; y < g.height; ++y)
      std::memcpy(&g.data[size_t(y) * g.stride], &p.grey.pixels[size_t(y) * g.width], size_t(g.width));
    return g;
  }();
  return page;
}

PIX* ToPix(const Page& g) {
  PIX* p = pixCreate(g.width, g.height, 8);
  l_uint32* data = pixGetData(p);
  const int wpl = pixGetWpl(p);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) SET_DATA_BYTE(data + y * wpl, x, g.data[size_t(y) * g.stride + x]);
  return p;
}

double Ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

// Runs ours and the peer in turns; reports pages per second of each.
template <class Ours, class Peer>
void Compare(benchmark::State& state, const char* label, Ours ours, Peer peer) {
  double oursMs = 0, peerMs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double a = ours();
    const double b = peer();
    state.SetIterationTime(a / 1000.0);
    oursMs += a;
    peerMs += b;
    ++n;
  }
  state.counters["figure"] = 1000.0 * double(n) / oursMs;
  state.counters["peer"] = 1000.0 * double(n) / peerMs;
  state.SetLabel(label);
}

struct Driver {
  testing::FakeFilterHost host;
  CImageFilters filters{host, testing::TestFilterLibs()};
  Driver() {
    host.logOn = false;
    host.LoadTables(0);
    const Page& g = SkewedA4();
    host.settings.imageWidth = g.width - 2 * kMargin;
    host.settings.imageLength = g.height - 2 * kMargin;
    host.settings.xResolution = host.settings.yResolution = 300;
    host.settings.cropDetect = 1;
    host.settings.thresholdLevel[0] = 100;
  }
  // One page through the given filters; returns milliseconds.
  double Run(uint32_t bits, std::vector<uint8_t>& work, int32_t bitsOut) {
    const Page& g = SkewedA4();
    work = g.data;
    const auto a = std::chrono::steady_clock::now();
    filters.FilterProc(bits, true, work.data(), g.width, g.height, 1, bitsOut,
                       int32_t(PlaneLineSize(uint32_t(g.width), uint32_t(bitsOut))), 128, 4, 128);
    return Ms(a);
  }
};

// Deskew, error-diffusion binarisation and border removal, as a scan with
// deskew and cropping on asks for them.
void BM_GreyPage_DeskewBinariseBorder_vsLeptonica(benchmark::State& state) {
  Driver d;
  std::vector<uint8_t> work;
  PIX* source = ToPix(SkewedA4());
  double angleError = 0;
  Compare(
      state, "pages/s vs Leptonica deskew+dither+border",
      [&] {
        const double t = d.Run(filter::kDeskew | filter::kTableBinarize | filter::kBorderPaperBox, work, 1);
        angleError = std::abs(d.filters.m_dSkewAngle * 180 / std::numbers::pi - kAngle);
        return t;
      },
      [&] {
        const auto a = std::chrono::steady_clock::now();
        PIX* straight = pixFindSkewAndDeskew(source, 2, nullptr, nullptr);
        PIX* bits = pixDitherToBinary(straight);
        PIX* clean = pixRemoveBorderConnComps(bits, 8);
        const double t = Ms(a);
        pixDestroy(&clean);
        pixDestroy(&bits);
        pixDestroy(&straight);
        return t;
      });
  state.counters["skew_error_deg"] = angleError;
  pixDestroy(&source);
}

void BM_GreyPage_Deskew_vsLeptonica(benchmark::State& state) {
  Driver d;
  std::vector<uint8_t> work;
  PIX* source = ToPix(SkewedA4());
  Compare(
      state, "pages/s vs pixFindSkewAndDeskew", [&] { return d.Run(filter::kDeskew, work, 8); },
      [&] {
        const auto a = std::chrono::steady_clock::now();
        PIX* straight = pixFindSkewAndDeskew(source, 2, nullptr, nullptr);
        const double t = Ms(a);
        pixDestroy(&straight);
        return t;
      });
  pixDestroy(&source);
}

// The pipeline's own cost: the same deskew and binarisation with the
// libraries called directly and the window cut by a plain copy.
void BM_GreyPage_DeskewBinarise_vsLibrariesAlone(benchmark::State& state) {
  Driver d;
  const FilterLibs libs = testing::TestFilterLibs();
  std::vector<uint8_t> work, straight, bits;
  const Page& g = SkewedA4();
  const int32_t w = d.host.settings.imageWidth, h = d.host.settings.imageLength, w4 = (w + 3) / 4 * 4;
  Compare(
      state, "pages/s vs rm_slant+BinalizeRect alone",
      [&] { return d.Run(filter::kDeskew | filter::kTableBinarize, work, 1); },
      [&] {
        work = g.data;
        straight.resize(work.size());
        bits.resize(size_t(PlaneLineSize(uint32_t(w), 1)) * size_t(h));
        const auto a = std::chrono::steady_clock::now();
        libs.rms_modeset(4);
        libs.rm_slant(work.data(), straight.data(), g.stride, g.width, g.height, 8, 128);
        for (int32_t y = 0; y < h; ++y) std::memcpy(&work[size_t(y) * w4], &straight[size_t(y) * g.stride], size_t(w));
        int carried = 0;
        libs.BinalizeRect(1, bits.data(), (w + 31) / 32 * 32, h, work.data(), 128, 0, &carried, w4);
        const double t = Ms(a);
        libs.rms_modeset(6);
        return t;
      });
}

BENCHMARK(BM_GreyPage_DeskewBinariseBorder_vsLeptonica)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_GreyPage_Deskew_vsLeptonica)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_GreyPage_DeskewBinarise_vsLibrariesAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// ---- skewed sheets on every backing ----------------------------------------

// A backing as the virtual scanner makes it, and the resolution of the scan.
struct BackingCase {
  const char* name;
  vzsim::SheetSpec::Backing kind;
  int level;
  double plateMm = 0;  // a plate narrower than the transport, its dark frame beyond
  int dpi = 300;
};

const BackingCase kBackingCases[] = {
    {"Black", vzsim::SheetSpec::Backing::Flat, 3},
    {"DarkNoisy28", vzsim::SheetSpec::Backing::Noisy, 28},
    {"Noisy40", vzsim::SheetSpec::Backing::Noisy, 40},
    {"Flat55", vzsim::SheetSpec::Backing::Flat, 55},
    {"Noisy55", vzsim::SheetSpec::Backing::Noisy, 55},
    {"Noisy70", vzsim::SheetSpec::Backing::Noisy, 70},
    {"Flat85", vzsim::SheetSpec::Backing::Flat, 85},
    {"Noisy85", vzsim::SheetSpec::Backing::Noisy, 85},
    {"Flat100", vzsim::SheetSpec::Backing::Flat, 100},
    {"Noisy100", vzsim::SheetSpec::Backing::Noisy, 100},
    {"Noisy85_Plate246", vzsim::SheetSpec::Backing::Noisy, 85, 246},
    {"Noisy55_Plate246", vzsim::SheetSpec::Backing::Noisy, 55, 246},
    {"WhiteShadow", vzsim::SheetSpec::Backing::White, vzsim::kWhiteBackingLevel},
    {"WhiteShadow_200dpi", vzsim::SheetSpec::Backing::White, vzsim::kWhiteBackingLevel, 0, 200},
};
constexpr double kSheetSkews[] = {-5.0, -3.5, -1.5, 0.5, 2.5, 4.5};
constexpr double kA4WidthMm = 210, kA4LengthMm = 297;
constexpr double kTransportMm = 256;             // the transport's width
constexpr int kMarginYMm = 10, kMarginXMm = 30;  // the driver's deskew margins
constexpr int kSheetMarginMm = 8;                // backing read around the sheet
constexpr int kDarkBand = 180;                   // our measure: below this a band pixel is backing

// Sizes at a case's resolution.
struct Geometry {
  int dpi;
  int Px(double mm) const { return int(std::lround(mm * dpi / 25.4)); }
  int A4Width() const { return Px(kA4WidthMm); }
  int A4Length() const { return Px(kA4LengthMm); }
  int Transport() const { return Px(kTransportMm); }
  int Band() const { return dpi * 2 / 25; }  // 2 mm
  int Inset() const { return dpi / 4; }      // print is looked for a quarter inch in from the edges
};

// The side as the scanner reads it: the A4 text sheet turned on the backing,
// centred on the transport; with a page size the window of the page and the
// driver's deskew margins (the scan starts above the sheet), with size
// detection the sheet's own lines. The sheet is drawn at the virtual
// scanner's own resolution and read at the case's (nearest sample).
Page ScanOfSheet(const BackingCase& b, const vzsim::Raster& flat, double skew, bool sizeDetection) {
  const Geometry g{b.dpi};
  const uint8_t level = uint8_t(b.level);
  const int margin = kSheetMarginMm * flat.dpi * 10 / 254;
  const vzsim::Raster sheet = vzsim::skewSide(flat, skew, b.kind, level, margin);
  const int sheetWidth = sheet.width * b.dpi / sheet.dpi, sheetHeight = sheet.height * b.dpi / sheet.dpi;
  const int top = sizeDetection ? 0 : kMarginYMm * b.dpi * 10 / 254;
  const int lines = sizeDetection ? sheetHeight : g.A4Length() + 2 * top;
  const int transport = g.Transport();
  const int left = (transport - sheetWidth) / 2;
  const int plate = b.plateMm > 0 ? g.Px(b.plateMm) : transport;
  const int plateLeft = (transport - plate) / 2;
  Page scan;
  scan.width = transport;
  scan.height = lines;
  scan.stride = transport;
  scan.data.resize(size_t(scan.stride) * size_t(lines));
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < transport; ++x) {
      const int sx = x - left, sy = y - top;
      uint8_t v;
      if (sx >= 0 && sy >= 0 && sx < sheetWidth && sy < sheetHeight)
        v = sheet.row(sy * sheet.dpi / b.dpi)[sx * sheet.dpi / b.dpi];
      else if (x < plateLeft || x >= plateLeft + plate)
        v = vzsim::kBackingLevel;
      else
        v = vzsim::backingAt(b.kind, level, uint32_t(x), uint32_t(y));
      scan.data[size_t(y) * size_t(scan.stride) + size_t(x)] = v;
    }
  return scan;
}

// Where the print begins (left, top) on a side, a quarter inch in from its
// edges: ours from the grey levels, Leptonica's the foreground of the side
// binarised at 128.
struct InkOrigin {
  int left = -1, top = -1;
};
InkOrigin OurInkOrigin(const uint8_t* data, int width, int length, int stride, int inset) {
  InkOrigin o{width, length};
  for (int y = inset; y < length - inset; ++y)
    for (int x = inset; x < width - inset; ++x)
      if (data[size_t(y) * stride + x] < 128) o.left = std::min(o.left, x), o.top = std::min(o.top, y);
  return o;
}
InkOrigin LeptonicaInkOrigin(PIX* bits, int inset) {
  InkOrigin o;
  BOX* inner = boxCreate(inset, inset, pixGetWidth(bits) - 2 * inset, pixGetHeight(bits) - 2 * inset);
  BOX* found = nullptr;
  if (pixClipBoxToForeground(bits, inner, nullptr, &found) == 0 && found) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxGetGeometry(found, &x, &y, &w, &h);
    o = {x, y};
  }
  boxDestroy(&found);
  boxDestroy(&inner);
  return o;
}
PIX* BinarisedPix(const uint8_t* data, int width, int length, int stride) {
  PIX* grey = pixCreate(width, length, 8);
  l_uint32* pd = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  for (int y = 0; y < length; ++y)
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(pd + y * wpl, x, data[size_t(y) * stride + x]);
  PIX* bits = pixThresholdToBinary(grey, 128);
  pixDestroy(&grey);
  return bits;
}

// The sheet's own print origin at the case's resolution, by both measures.
struct FlatInk {
  InkOrigin ours, leptonica;
};
FlatInk FlatInkOf(const vzsim::Raster& flat, const Geometry& g) {
  const int w = flat.width * g.dpi / flat.dpi, h = flat.height * g.dpi / flat.dpi;
  std::vector<uint8_t> side(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) side[size_t(y) * w + x] = flat.row(y * flat.dpi / g.dpi)[x * flat.dpi / g.dpi];
  FlatInk f;
  f.ours = OurInkOrigin(side.data(), w, h, w, g.Inset());
  PIX* bits = BinarisedPix(side.data(), w, h, w);
  f.leptonica = LeptonicaInkOrigin(bits, g.Inset());
  pixDestroy(&bits);
  return f;
}

int Shift(const InkOrigin& a, const InkOrigin& b) {
  return std::max(std::abs(a.left - b.left), std::abs(a.top - b.top));
}

// How a filtered side came out, by our measures and by Leptonica's. On a
// white backing the backing is as bright as the paper: what is left of it
// shows by where the print lies against where the sheet has it.
struct SideJudgement {
  int sizeError = 0;       // pixels, the larger of width and length
  double skew = 0;         // degrees left, our detector
  long long bandDark = 0;  // band pixels darker than kDarkBand
  int inkShift = 0;        // pixels between the print's origin and the sheet's
  double leptSkew = 0;     // degrees, pixFindSkew on the side binarised at 128
  bool leptSkewFound = false;
  double leptBandDark = 0;  // dark share of the band, the side binarised at 128
  int leptInkShift = 0;     // the print's origin by the foreground of the side binarised at 128
};

SideJudgement Judge(const uint8_t* data, int width, int length, int stride, const Geometry& g, const FlatInk& flat) {
  SideJudgement j;
  j.sizeError = std::max(std::abs(width - g.A4Width()), std::abs(length - g.A4Length()));
  const docimage::GrayView view{const_cast<uint8_t*>(data), width, length, stride};
  if (const auto a = docimage::DetectSkew(view)) j.skew = *a * 180 / std::numbers::pi;
  const int band = g.Band();
  for (int y = 0; y < length; ++y)
    for (int x = 0; x < width; ++x)
      if (std::min({x, y, width - 1 - x, length - 1 - y}) < band)
        j.bandDark += data[size_t(y) * stride + x] < kDarkBand;
  j.inkShift = Shift(OurInkOrigin(data, width, length, stride, g.Inset()), flat.ours);
  PIX* bits = BinarisedPix(data, width, length, stride);
  l_float32 angle = 0, conf = 0;
  if (pixFindSkew(bits, &angle, &conf) == 0 && conf > 0) {
    j.leptSkew = angle;
    j.leptSkewFound = true;
  }
  l_int32 all = 0, inner = 0;
  pixCountPixels(bits, &all, nullptr);
  BOX* box = boxCreate(band, band, width - 2 * band, length - 2 * band);
  PIX* middle = pixClipRectangle(bits, box, nullptr);
  if (middle) pixCountPixels(middle, &inner, nullptr);
  const double bandArea = double(width) * length - double(width - 2 * band) * (length - 2 * band);
  j.leptBandDark = bandArea > 0 ? (all - inner) / bandArea : 1;
  j.leptInkShift = Shift(LeptonicaInkOrigin(bits, g.Inset()), flat.leptonica);
  pixDestroy(&middle);
  boxDestroy(&box);
  pixDestroy(&bits);
  return j;
}

// Deskew and border removal as a grey scan with those options asks for them
// (the settings file's thresholds: deskew 50, width detection 32), on sheets
// skewed up to 5 degrees either way, with a page size (A4) and with size
// detection; against Leptonica's deskew, binarisation and removal of what
// touches the border on the same scans.
void BM_SkewedSheetOnBacking(benchmark::State& state, const BackingCase& b) {
  const Geometry g{b.dpi};
  double oursMs = 0, peerMs = 0;
  int64_t sides = 0;
  int worstSize = 0, leptMissed = 0, worstInk = 0, worstLeptInk = 0;
  double worstSkew = 0, worstLeptSkew = 0, worstLeptBand = 0;
  long long worstBand = 0;
  for (auto _ : state) {
    unsigned seed = 11;
    for (const bool detect : {false, true})
      for (const double skew : kSheetSkews) {
        const vzsim::Raster flat = vzsim::generateSide("text", 210000, 297000, ++seed);
        const FlatInk flatInk = FlatInkOf(flat, g);
        Page scan = ScanOfSheet(b, flat, skew, detect);
        testing::FakeFilterHost host;
        host.logOn = false;
        FilterSettings& s = host.settings;
        s.xResolution = s.yResolution = b.dpi;
        s.cropDetect = 1;
        s.deskewMode = 6;
        s.thresholdLevel[0] = s.thresholdLevel[1] = 32;
        s.marginXLength = kMarginXMm;
        s.marginYLength = kMarginYMm;
        if (detect) {
          s.detectPageSize = 1;
          s.sizeByDeskew = true;
        } else {
          s.imageWidth = g.A4Width();
          s.imageLength = g.A4Length();
          host.xPositionWithMargin = -(g.Transport() - g.A4Width()) / 2;
        }
        CImageFilters filters{host, testing::TestFilterLibs()};
        PIX* peerSource = ToPix(scan);
        FilterOutput out;
        auto t0 = std::chrono::steady_clock::now();
        const int32_t rc = filters.FilterProc(filter::kDeskew | filter::kBorderPaperBox, true, scan.data.data(),
                                              scan.width, scan.height, 1, 8, scan.stride, 128, 4, 50, &out);
        oursMs += Ms(t0);
        int32_t length = out.length;
        if (detect) {
          vz::DeskewMeasure m;
          m.readLines = scan.height;
          m.yResolution = b.dpi;
          m.marginYLength = kMarginYMm;
          m.filteredWidth = out.width;
          m.filteredLines = out.length;
          m.deskewResult = rc;
          m.measuredLength = filters.m_nDeskewedLength;
          m.angle = filters.m_dSkewAngle;
          length = vz::PageSizeByDeskew(m).length;
        }
        const SideJudgement j = Judge(scan.data.data(), out.width, length, out.bytesPerWidth, g, flatInk);
        if (std::getenv("VZ_BENCH_SIDES"))  // each side's figures, to find the worst
          std::printf(
              "%s %s %.1f deg: result %d, %d x %d, band %lld px, print %d px off; Leptonica's band %.4f, print %d px "
              "off; skew %.3f deg\n",
              b.name, detect ? "size detection" : "A4", skew, rc, out.width, length, j.bandDark, j.inkShift,
              j.leptBandDark, j.leptInkShift, j.skew);
        worstSize = std::max(worstSize, j.sizeError);
        worstSkew = std::max(worstSkew, std::abs(j.skew));
        worstBand = std::max(worstBand, j.bandDark);
        worstInk = std::max(worstInk, j.inkShift);
        worstLeptBand = std::max(worstLeptBand, j.leptBandDark);
        worstLeptInk = std::max(worstLeptInk, j.leptInkShift);
        if (j.leptSkewFound)
          worstLeptSkew = std::max(worstLeptSkew, double(std::abs(j.leptSkew)));
        else
          ++leptMissed;
        t0 = std::chrono::steady_clock::now();
        PIX* straight = pixFindSkewAndDeskew(peerSource, 2, nullptr, nullptr);
        PIX* bits = pixThresholdToBinary(straight, 128);
        PIX* clean = pixRemoveBorderConnComps(bits, 8);
        peerMs += Ms(t0);
        pixDestroy(&clean);
        pixDestroy(&bits);
        pixDestroy(&straight);
        pixDestroy(&peerSource);
        ++sides;
        state.SetIterationTime(oursMs / 1000.0);
      }
  }
  state.counters["figure"] = 1000.0 * double(sides) / oursMs;
  state.counters["peer"] = 1000.0 * double(sides) / peerMs;
  state.counters["size_err_px"] = worstSize;
  state.counters["skew_deg"] = worstSkew;
  state.counters["band_dark_px"] = double(worstBand);
  state.counters["print_off_px"] = worstInk;
  state.counters["lept_skew_deg"] = worstLeptSkew;
  state.counters["lept_skew_missed"] = leptMissed;
  state.counters["lept_band_dark"] = worstLeptBand;
  state.counters["lept_print_off_px"] = worstLeptInk;
  state.SetLabel("sides/s vs Leptonica deskew+threshold+border; worst side of 12");
}

}  // namespace

int main(int argc, char** argv) {
  setLeptDebugOK(0);
  for (const BackingCase& b : kBackingCases)
    benchmark::RegisterBenchmark((std::string("BM_SkewedSheetOnBacking_") + b.name).c_str(), BM_SkewedSheetOnBacking, b)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
