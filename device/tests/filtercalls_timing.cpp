// Median time of each filter call on a skewed A4 300 dpi grey page over a
// noisy backing, one core, through the outside libraries' entry points as
// the driver binds them. The same source runs natively and, built with
// MinGW, under Wine: scripts/bench runs both in one go and sets the two
// side by side (scripts/filtercalls.py).
//
//   filtercalls_timing [--out=FILE] [--reps=N] [--only=TEXT] [--alongside=same|copy|spin]
//
// Prints "CALL name milliseconds" lines and writes the same lines to FILE.
// --only times the memcpy and the calls whose name holds TEXT, each on a
// filter object that no earlier call has left state in.
// --alongside keeps a second thread busy while each call is timed: "same"
// runs the same calls on its own filters and page (both sides of a sheet
// at once), "copy" copies pages (memory bandwidth taken, little compute),
// "spin" only computes (a core taken, no memory traffic).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/filterproc.h"
#include "device/tests/filterfixture.h"
#include "device/tests/testfilterlibs.h"
#include "platform/docimage/bands.h"
#include "platform/docimage/paperbox.h"
#include "platform/docimage/paperlevel.h"
#include "platform/docimage/rotate.h"
#include "platform/docimage/tests/pagegen.h"

namespace {

using namespace vzdev;
constexpr double kAngle = 1.7;  // degrees
constexpr int kMargin = 40;     // backing around the sheet, pixels

struct Page {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> data;
};

// Over a real transport's noisy dark backing, or over a white backing
// where the shadow of the sheet's edge shows it.
Page SkewedA4(bool white) {
  docimage::testing::PageSpec spec;
  spec.angleDegrees = kAngle;
  spec.marginX = spec.marginY = kMargin;
  spec.samples = 1;
  spec.backing = white ? 244 : 28;
  spec.backingNoise = white ? 2.5 : 14;
  spec.shadow = white ? 4 : 0;
  spec.shadowLevel = 150;
  const docimage::testing::Page p = docimage::testing::MakePage(spec);
  Page g;
  g.width = p.grey.width;
  g.height = p.grey.height;
  g.stride = (g.width + 3) / 4 * 4;
  g.data.assign(size_t(g.stride) * size_t(g.height), 255);
  for (int y = 0; y < g.height; ++y)
    std::memcpy(&g.data[size_t(y) * size_t(g.stride)], &p.grey.pixels[size_t(y) * size_t(g.width)], size_t(g.width));
  return g;
}

double Ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

// Median of `reps` timed calls after one untimed call; `prepare` runs
// before each, untimed (fresh input for filters that work in place).
double Median(int reps, const std::function<void()>& prepare, const std::function<void()>& call) {
  prepare();
  call();
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    prepare();
    const auto a = std::chrono::steady_clock::now();
    call();
    t.push_back(Ms(a));
  }
  std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
  return t[t.size() / 2];
}

// The filter calls of the table, on their own filters and buffers, so a
// second set can run on another thread at the same time.
struct Bench {
  const Page& page;
  const Page& whitePage;
  testing::FakeFilterHost host;
  FilterLibs libs = testing::TestFilterLibs();
  CImageFilters filters{host, libs};
  std::vector<uint8_t> in, out;

  Bench(const Page& p, const Page& white) : page(p), whitePage(white) {
    host.logOn = false;
    host.LoadTables(0);
    host.settings.imageWidth = page.width;
    host.settings.imageLength = page.height;
    host.settings.xResolution = host.settings.yResolution = 300;
    host.settings.cropDetect = 1;
    host.settings.sizeByDeskew = true;
    in.resize(std::max(page.data.size(), whitePage.data.size()));
    out.resize(page.data.size() + size_t(page.stride) * 2 * 64);
  }

  using Timer = std::function<void(const char*, const std::function<void()>&, const std::function<void()>&)>;
  void Run(const Timer& time) {
    const size_t bytes = page.data.size();
    auto fresh = [&] { std::memcpy(in.data(), page.data.data(), bytes); };
    auto nothing = [] {};
    time("memcpy of the page", nothing, [&] { std::memcpy(out.data(), page.data.data(), bytes); });
    if (libs.rm_slant && libs.rms_modeset) {
      time(
          "rm_slant (StraightenScan), grey", [&] { libs.rms_modeset(4); },
          [&] {
            libs.rm_slant(const_cast<uint8_t*>(page.data.data()), out.data(), page.stride, page.width, page.height, 8,
                          50);
          });
    }
    if (libs.free_rotate8) {
      const RotateBlock src{
          const_cast<uint8_t*>(page.data.data()), page.stride, page.height, 0, 0, page.width, page.height};
      const RotateBlock dst{out.data(), page.stride, page.height, 0, 0, page.width, page.height};
      const RotatePoint centre{page.width / 2, page.height / 2};
      time("free_rotate8 (RotateGray)", nothing,
           [&] { libs.free_rotate8(&src, &dst, centre, centre, -kAngle * 3.14159265358979 / 180); });
    }
    // The pieces of a grey deskew and border removal, called directly.
    {
      const docimage::GrayView src{const_cast<uint8_t*>(page.data.data()), page.width, page.height, page.stride};
      const docimage::GrayView dst{out.data(), page.width, page.height, page.stride};
      const docimage::Turn turn{page.width * 0.5, page.height * 0.5, page.width * 0.5, page.height * 0.5,
                                -kAngle * 3.14159265358979 / 180};
      for (const auto& [name, bands] : {std::pair{"docimage RunInBands of pure compute, 1 band", 1},
                                        std::pair{"docimage RunInBands of pure compute, 4 bands", 4}})
        time(name, nothing, [&, bands = bands] {
          docimage::RunInBands(4000, bands, 1, [](int first, int end) {
            double x = 1;
            for (int i = first * 1000; i < end * 1000; ++i) x = x * 1.0000001 + 1e-9;
            [[maybe_unused]] volatile double sink = x;
          });
        });
      time("docimage MeasureLevels", nothing, [&] { docimage::MeasureLevels(src); });
      time("docimage FindPaperBox", nothing, [&] { docimage::FindPaperBox(src, 60); });
      for (const auto& [name, bands] :
           {std::pair{"docimage RotateGray, 1 band", 1}, std::pair{"docimage RotateGray, 2 bands", 2},
            std::pair{"docimage RotateGray, 4 bands", 4}})
        time(name, nothing, [&, bands = bands] { docimage::RotateGray(src, dst, turn, 28, bands); });
    }
    time("FilterProc deskew", fresh, [&] {
      filters.FilterProc(filter::kDeskew, true, in.data(), page.width, page.height, 1, 8, page.stride, 128, 4, 50);
    });
    time("FilterProc border removal", fresh, [&] {
      filters.FilterProc(filter::kBorderPaperBox, true, in.data(), page.width, page.height, 1, 8, page.stride, 128, 4,
                         50);
    });
    // A grey side of the filtered feeder row: deskew, then border removal.
    time("FilterProc deskew+border", fresh, [&] {
      filters.FilterProc(filter::kDeskew | filter::kBorderPaperBox, true, in.data(), page.width, page.height, 1, 8,
                         page.stride, 128, 4, 50);
    });
    time(
        "FilterProc border removal, white backing",
        [&] { std::memcpy(in.data(), whitePage.data.data(), whitePage.data.size()); },
        [&] {
          filters.FilterProc(filter::kBorderPaperBox, true, in.data(), whitePage.width, whitePage.height, 1, 8,
                             whitePage.stride, 128, 4, 50);
        });
    time("FilterProc binarisation", fresh, [&] {
      filters.FilterProc(filter::kCarriedBinarize, true, in.data(), page.width, page.height, 1, 8, page.stride, 128, 4,
                         50);
    });
    // Table binarisation also keeps the side's grey copy for the detectors.
    time("FilterProc table binarisation", fresh, [&] {
      filters.FilterProc(filter::kTableBinarize, true, in.data(), page.width, page.height, 1, 8, page.stride, 128, 4,
                         50);
    });
    time("FilterProc deskew+binarise+border", fresh, [&] {
      filters.FilterProc(filter::kDeskew | filter::kTableBinarize | filter::kBorderPaperBox, true, in.data(),
                         page.width, page.height, 1, 8, page.stride, 128, 4, 50);
    });
    // The one-core pipeline of a grey side: deskew with the sheet cut out,
    // adaptive binarisation, border removal; set against the memcpy above.
    time("FilterProc deskew+adaptive binarise+border", fresh, [&] {
      filters.FilterProc(filter::kDeskew | filter::kTextEnhance | filter::kBorderPaperBox, true, in.data(), page.width,
                         page.height, 1, 8, page.stride, 128, 4, 50);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  int reps = 7;
  std::string only;
  std::string alongside;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--out=", 0) == 0) outPath = a.substr(6);
    if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::atoi(a.c_str() + 7));
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
    if (a.rfind("--alongside=", 0) == 0) alongside = a.substr(12);
  }
  if (!alongside.empty() && alongside != "same" && alongside != "copy" && alongside != "spin") {
    std::fprintf(stderr, "--alongside takes same, copy or spin\n");
    return 2;
  }
  const Page page = SkewedA4(false);
  const Page whitePage = SkewedA4(true);
  Bench bench(page, whitePage);
  std::unique_ptr<Bench> second;
  if (alongside == "same") second = std::make_unique<Bench>(page, whitePage);
  std::vector<uint8_t> hogFrom, hogTo;
  if (alongside == "copy") hogFrom.assign(page.data.size(), 1), hogTo.resize(page.data.size());

  struct Row {
    const char* name;
    double ms;
  };
  std::vector<Row> rows;
  const auto wanted = [&](const char* name) {
    return std::string_view(name) == "memcpy of the page" || std::string_view(name).find(only) != std::string::npos;
  };
  const auto time = [&](const char* name, const std::function<void()>& prepare, const std::function<void()>& call) {
    if (!wanted(name)) return;
    // The companion keeps working until the timed calls are done.
    std::atomic<bool> done{false};
    std::thread companion;
    if (!alongside.empty()) {
      companion = std::thread([&] {
        volatile double sink = 0;
        while (!done.load(std::memory_order_relaxed)) {
          if (second) {
            second->Run([&](const char* other, const std::function<void()>& p, const std::function<void()>& c) {
              if (std::string_view(other) == name && !done.load(std::memory_order_relaxed)) p(), c();
            });
          } else if (alongside == "copy") {
            std::memcpy(hogTo.data(), hogFrom.data(), hogTo.size());
          } else {
            double x = sink;
            for (int i = 0; i < 1000000; ++i) x = x * 1.0000001 + 1e-9;
            sink = x;
          }
        }
      });
    }
    rows.push_back({name, Median(reps, prepare, call)});
    done = true;
    if (companion.joinable()) companion.join();
  };
  bench.Run(time);
  std::ofstream file;
  if (!outPath.empty()) file.open(outPath);
  for (const Row& r : rows) {
    std::printf("CALL %s|%.3f\n", r.name, r.ms);
    if (file) file << "CALL " << r.name << "|" << r.ms << "\n";
  }
  return 0;
}
