// Cost of the driver's filter pipeline on a skewed A4 300 dpi grey page on
// the scanner's backing, one core: against the same work done by Leptonica
// and against the outside libraries called alone, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <leptonica/allheaders.h>
#include <numbers>
#include <vector>

#include "device/filterproc.h"
#include "device/tests/filterfixture.h"
#include "device/tests/testfilterlibs.h"
#include "platform/docimage/tests/pagegen.h"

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

}  // namespace

int main(int argc, char** argv) {
  setLeptDebugOK(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
