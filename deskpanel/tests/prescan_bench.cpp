// The prescan of one duplex A4 sheet in grey at 200 dpi: from Start (the
// scanner's set-up) to the processed preview (deskewed and cropped), against
// the virtual scanner's own time to deliver the same sheet in the same
// pieces; and the re-render after a brightness change.
#include <benchmark/benchmark.h>

#include <chrono>

#include "deskpanel/prescanrender.h"
#include "deskpanel/tests/simrunhost.h"
#include "device/tests/testfilterlibs.h"

namespace vz::panel {
namespace {

constexpr const char* kSheet = "sheet front=text back=text size=a4 count=100 skew=2\n";

DRVSETTING DuplexA4() {
  DRVSETTING s = GreyPrescanBlock(1653, 2338, 1);
  s.Deskew = 1;
  s.Crop = 1;
  s.OriginalImageWidth = s.ImageWidth;
  s.OriginalImageLength = s.ImageLength;
  return s;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The scanner alone: set-up, SCAN and the same READ pieces, nothing kept.
double ScannerAlone(SimRunHost& host, const DRVSETTING& block) {
  const auto t0 = std::chrono::steady_clock::now();
  PrescanSetupCommands setup = BuildPrescanSetup(block, PrescanScanner{});
  ScsiResult sense;
  host.Execute(ModeSelect(), setup.modeSelect.data(), sense);
  host.Execute(DefineScanMode(), setup.feed.data(), sense);
  host.Execute(DefineScanMode(), setup.image.data(), sense);
  host.Execute(SetWindow(), setup.window0.data(), sense);
  host.Execute(SetWindow(), setup.window1.data(), sense);
  host.Execute(ObjectPosition(1), nullptr, sense);
  uint8_t ids[2] = {0, 1};
  host.Execute(Scan(true), ids, sense);
  const PrescanLines lines = PrescanLineSizes(PrescanLayout(block, PrescanScanner{}));
  const int64_t piece = PrescanPieceBytes(lines, kMaxTransferLimit, false);
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  while (host.Execute(ReadImage(uint32_t(piece)), buffer.data(), sense) == 1) {
  }
  host.Execute(ObjectPosition(0), nullptr, sense);
  return Seconds(t0);
}

// The virtual scanner's time inside the run's requests.
class TimedHost : public SimRunHost {
 public:
  using SimRunHost::SimRunHost;
  uint8_t Execute(const PanelCommand& c, uint8_t* data, ScsiResult& sense) override {
    const auto t0 = std::chrono::steady_clock::now();
    const uint8_t status = SimRunHost::Execute(c, data, sense);
    scanner += Seconds(t0);
    return status;
  }
  double scanner = 0;
};

// Where Start to the preview goes: the scanner's requests, the rest of the
// run (its raw buffer, the split into sides) and the processing.
struct PreviewTimes {
  double scanner = 0, run = 0, render = 0;
};

double PrescanToPreview(TimedHost& host, const DRVSETTING& block, const PrescanTables& tables, PreviewTimes& times) {
  const auto t0 = std::chrono::steady_clock::now();
  const double scannerBefore = host.scanner;
  PrescanRun run(host, block, PrescanScanner{}, false);
  if (DriveRun(run, host).last != PrescanStep::SheetRead) return -1;
  const double runSeconds = Seconds(t0);
  times.scanner += host.scanner - scannerBefore;
  times.run += runSeconds - (host.scanner - scannerBefore);
  const auto rendering = std::chrono::steady_clock::now();
  RenderRequest r;
  r.settings = &run.Copy();
  r.front = run.Front().data();
  r.back = run.Back().data();
  r.sideBytes = int64_t(run.Front().size());
  r.tables = &tables;
  PrescanRenderer renderer(vzdev::testing::TestFilterLibs());
  renderer.Process(r, true);
  benchmark::DoNotOptimize(renderer.Work().data.data());
  times.render += Seconds(rendering);
  return Seconds(t0);
}

void StartToPreview(benchmark::State& state) {
  TimedHost host(kSheet);
  const DRVSETTING block = DuplexA4();
  PrescanTables tables;
  tables.Fetch({});
  double ours = 0, alone = 0;
  PreviewTimes times;
  for (auto _ : state) {
    // Alternating, so that a load on the shared machine falls on both alike.
    alone += ScannerAlone(host, block);
    const double t = PrescanToPreview(host, block, tables, times);
    if (t < 0) {
      state.SkipWithError("the prescan read no sheet");
      return;
    }
    ours += t;
  }
  const double n = double(state.iterations());
  state.counters["figure"] = n / ours;  // sheets per second to the preview
  state.counters["peer"] = n / alone;   // sheets per second the scanner alone delivers
  state.counters["ratio"] = alone / ours;
  // The breakdown of one sheet, in milliseconds.
  state.counters["scanner_ms"] = times.scanner / n * 1000;
  state.counters["run_ms"] = times.run / n * 1000;
  state.counters["render_ms"] = times.render / n * 1000;
  state.counters["alone_ms"] = alone / n * 1000;
  state.SetLabel("sheets/s, prescan to preview vs the virtual scanner alone (goal ratio >= 0.67)");
}
BENCHMARK(StartToPreview)->Unit(benchmark::kMillisecond)->Iterations(5);

void RerenderAfterBrightness(benchmark::State& state) {
  SimRunHost host(kSheet);
  DRVSETTING block = DuplexA4();
  // Argument 0: tone mapping alone, the part of the time the bars' change
  // itself costs; 1: with deskew and crop, as the dialog renders.
  block.Deskew = block.Crop = int32_t(state.range(0));
  PrescanTables tables;
  tables.Fetch({});
  PrescanRun run(host, block, PrescanScanner{}, false);
  if (DriveRun(run, host).last != PrescanStep::SheetRead) {
    state.SkipWithError("the prescan read no sheet");
    return;
  }
  RenderRequest r;
  r.settings = &run.Copy();
  r.front = run.Front().data();
  r.sideBytes = int64_t(run.Front().size());
  r.tables = &tables;
  PrescanRenderer renderer(vzdev::testing::TestFilterLibs());
  renderer.Process(r, true);
  int32_t brightness = 100;
  double total = 0;
  for (auto _ : state) {
    run.Copy().Brightness = brightness = brightness == 100 ? 150 : 100;
    const auto t0 = std::chrono::steady_clock::now();
    renderer.Process(r, false);
    total += Seconds(t0);
  }
  state.counters["figure"] = total / double(state.iterations()) * 1000;
  state.counters["peer"] = 50;
  state.counters["ratio"] = 50 / (total / double(state.iterations()) * 1000);
  state.SetLabel(state.range(0) ? "ms per re-render, deskewed and cropped A4 grey at 200 dpi (goal 50 ms)"
                                : "ms per re-render, tone only, A4 grey at 200 dpi (goal 50 ms)");
}
BENCHMARK(RerenderAfterBrightness)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vz::panel

BENCHMARK_MAIN();
