// Cost of the patch check and the duplex split per side, each against one
// memcpy of the side in the same run, and the patch reader's accuracy over
// generated patch sheets and ordinary pages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/duplexsplit.h"
#include "device/patchcode.h"
#include "simscanner/image/raster.h"

namespace {

using namespace vzdev;

// A grey image of 8-bit pixels with no padding between lines. The record points into px, so it is
// valid only while this object lives and px is not resized; at() does not check its range.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y) const { return px[size_t(y) * width + x]; }
  ImageRecord record() { return ImageRecord{px.data(), 0, 0, width, height, width, 8, 1, 1}; }
};

Grey FromRaster(const vzsim::Raster& r, int dpi) {
  Grey g;
  g.width = r.width * dpi / r.dpi;
  g.height = r.height * dpi / r.dpi;
  g.px.resize(size_t(g.width) * g.height);
  // Takes the nearest earlier source pixel and its first channel only. From 600 to 200 dpi, x = 5
  // reads column 15. Because the target size is rounded down, the index stays inside the source.
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      g.px[size_t(y) * g.width + x] = r.row(y * r.dpi / dpi)[size_t(x * r.dpi / dpi) * r.channels];
  return g;
}

// The generated sheets carry their bars in orientation 4's form; the other
// orientations are the same sheet turned.
Grey Orient(const Grey& s, int orientation) {
  Grey d;
  // Orientations 1 and 3 swap the sides, so a sheet 3 wide and 2 high becomes 2 wide and 3 high.
  const bool across = orientation == 1 || orientation == 3;
  d.width = across ? s.height : s.width;
  d.height = across ? s.width : s.height;
  d.px.resize(s.px.size());
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      uint8_t v = 0;
      // Case 1 makes source column y the target's row y; case 3 does so from the last column back,
      // so in the 3 by 2 sheet target (0, 0) comes from source (2, 0).
      switch (orientation) {
        case 1: v = s.at(y, x); break;
        case 2: v = s.at(s.width - 1 - x, s.height - 1 - y); break;
        case 3: v = s.at(d.height - 1 - y, x); break;
        default: v = s.at(x, y); break;
      }
      d.px[size_t(y) * d.width + x] = v;
    }
  return d;
}

// Averages over the calls, so reps must be above zero. The loop's own cost is included, which is
// negligible for work on whole pages.
template <typename F>
double SecondsPerCall(F&& f, int reps) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

// Runs 2 resolutions x 6 types x 3 seeds x 4 orientations, 144 patch sheets, then 136 sides
// without a patch.
void Accuracy() {
  int sheets = 0, read = 0, wrong = 0;
  for (int dpi : {200, 300})
    for (int type = 1; type <= 6; ++type)
      for (uint32_t seed = 0; seed < 3; ++seed) {
        // Stepping by 31 keeps the seeds of the six types apart: type 1 gets 1, 32 and 63, type 2
        // gets 2, 33 and 64.
        const Grey base =
            FromRaster(vzsim::generateSide("patch" + std::to_string(type), 210000, 297000, seed * 31 + type), dpi);
        for (int o = 1; o <= 4; ++o) {
          Grey g = Orient(base, o);
          const int got = ReadPatch(g.record(), dpi, dpi, 128, o, 0x3F);
          ++sheets;
          // An answer of 0 counts neither as read nor as wrong, so missed sheets are the total
          // less both: 144 with 140 read and 1 wrong leaves 3 missed.
          read += got == type;
          wrong += got != 0 && got != type;
        }
      }
  // Text and photo sides, then a few blank and ruled ones.
  int others = 0, falsePositives = 0;
  struct Kind {
    const char* name;
    uint32_t seeds;
  };
  // The seed counts add up to 17 sides, each at 2 resolutions and in 4 orientations.
  for (int dpi : {200, 300})
    for (const Kind kind : {Kind{"text", 7}, Kind{"photo", 7}, Kind{"blank", 2}, Kind{"grid", 1}})
      for (uint32_t seed = 0; seed < kind.seeds; ++seed) {
        const Grey base = FromRaster(vzsim::generateSide(kind.name, 210000, 297000, seed), dpi);
        for (int o = 1; o <= 4; ++o) {
          Grey g = Orient(base, o);
          ++others;
          falsePositives += ReadPatch(g.record(), dpi, dpi, 128, o, 0x3F) != 0;
        }
      }
  std::printf("patch sheets: %d, read %d (%.1f %%), wrong type %d\n", sheets, read, 100.0 * read / sheets, wrong);
  std::printf("text, photo, blank and ruled sides: %d, false patches %d\n", others, falsePositives);
}

// Times the copy, the patch check and the split in one run, so their ratios depend less on the
// machine than the milliseconds do.
void Ratios() {
  const Grey side = FromRaster(vzsim::generateSide("text", 210000, 297000, 1), 300);
  // Copying the side gives the target its full size and touches its memory before the timing
  // starts.
  Grey copy = side;
  const size_t bytes = side.px.size();
  const double copyTime = SecondsPerCall(
      [&] {
        std::memcpy(copy.px.data(), side.px.data(), bytes);
        benchmark::DoNotOptimize(copy.px.data());
      },
      200);
  Grey page = side;
  const double patchTime =
      SecondsPerCall([&] { benchmark::DoNotOptimize(ReadPatch(page.record(), 300, 300, 128, 4, 0x3F)); }, 20);

  // A duplex grey sheet of the same side size: one transfer line holds both.
  const int64_t half = side.width, step = half * 2, lines = side.height;
  // The sheet and both sides are filled here, so first-touch page faults stay out of the split's
  // time.
  std::vector<uint8_t> sheet(size_t(step * lines), 0x80), front(size_t(half * lines)), back(front);
  const double splitTime =
      SecondsPerCall(
          [&] {
            // One call fills both sides, hence the division by 2: a call of 4 ms against a copy of
            // 1 ms prints as 2.00 x memcpy.
            CopyDuplexData(1, false, front.data(), back.data(), sheet.data(), step, step * lines, false);
            benchmark::DoNotOptimize(front.data());
          },
          50) /
      2;  // per side
  std::printf("A4 300 dpi grey side, %zu bytes: memcpy %.3f ms\n", bytes, copyTime * 1e3);
  std::printf("patch check per side: %.3f ms = %.2f x memcpy\n", patchTime * 1e3, patchTime / copyTime);
  std::printf("mono split per side:  %.3f ms = %.2f x memcpy\n", splitTime * 1e3, splitTime / copyTime);
}

void BM_PatchCheckA4(benchmark::State& state) {
  // The page is made outside the loop, so only the patch check is timed.
  Grey side = FromRaster(vzsim::generateSide("text", 210000, 297000, 1), 300);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPatch(side.record(), 300, 300, 128, 4, 0x3F));
}
BENCHMARK(BM_PatchCheckA4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // These two reports come before the benchmark flags are read, so a filter on the command line
  // does not skip them.
  Accuracy();
  Ratios();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
