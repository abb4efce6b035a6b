// Loading a 1 MB firmware image into the virtual scanner: how much of the
// load the file's parsing and planning take (goal: at most 5 %). The
// scanner is called in-process, the cheapest its commands ever are.
#include <benchmark/benchmark.h>

#include <chrono>

#include "service/firmload.h"
#include "service/tests/simport.h"
#include "service/tests/srecord.h"

namespace {

using namespace vz::svc;

std::string OneMegabyte() {
  std::string file;
  for (uint32_t a = 0; a < 0x100000; a += 32) file += testing::S3(a, testing::Bytes(32, uint8_t(a >> 5)));
  return file + testing::S7();
}

void FirmwareLoad(benchmark::State& state) {
  const std::string file = OneMegabyte();
  auto sim = testing::MakeScanner("model VZ-5280CII\nfirmware 3.12\n");
  testing::SimPort port(*sim);
  CScanner running(port);
  running.ConnectTarget("VZ-5280CII");
  running.ServiceMode();
  CScanner scanner(port);
  scanner.ConnectTarget("KORVANII");
  FirmLoadReport quiet;
  double parseSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const ParseResult plan = ParseMotorolaS(file, true);
    benchmark::DoNotOptimize(plan.image.writeList.size());
    const auto t1 = std::chrono::steady_clock::now();
    const FirmLoadOutcome out = LoadMotFile(file, &scanner, true, quiet);
    const auto t2 = std::chrono::steady_clock::now();
    if (out.result != FirmLoadResult::Complete) state.SkipWithError("load failed");
    parseSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  // Rates: whole loads per second against parses per second; their ratio is
  // the parsing and planning's share of a load.
  state.counters["figure"] = n / loadSeconds;
  state.counters["peer"] = n / parseSeconds;
  state.counters["ratio"] = parseSeconds / loadSeconds;
  state.counters["parse_ms"] = 1000 * parseSeconds / n;
  state.counters["load_ms"] = 1000 * loadSeconds / n;
  state.SetLabel("loads/s vs parse+plan/s; ratio = parse share of a load (goal <= 0.05)");
}
BENCHMARK(FirmwareLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
