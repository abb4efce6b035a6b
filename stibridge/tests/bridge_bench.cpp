// Speed of the bridge: grey A4 pages at 300 dpi read in 64 KiB READs through
// the bridge's SendASPI32Command (the build started on request, over the
// Still Image stand-in), against the same commands sent straight to the
// Still Image stand-in as the driver sends them, page for page in the same
// run and in turns. Only the READs are timed; both are checked by their byte
// counts. The ratio is the median over the turns of the bridge's page
// against the straight pages beside it: the machine's load changes less
// within one turn than over the run.
//
//   bridge_bench.exe [--pages=N] [--benchmark_out=FILE]
//
// FILE receives the result in the JSON form of Google Benchmark with the
// counters figure, peer and ratio, for scripts/bench's table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "stibridge/tests/bridgeclient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* Models(int32_t kind, int32_t index) {
  return kind == MODELNAME_STI && index == 0 ? "ZERIN VZ-5280C" : nullptr;
}

constexpr uint16_t kDpi = 300;
constexpr uint32_t kA4Width1200 = 9921, kA4Length1200 = 14031;
constexpr uint32_t kChunk = 0x10000;

// Reads one page and adds the READs' time and bytes.
bool TimedPage(const ExecFn& exec, double& seconds, uint64_t& bytes) {
  Clock::time_point start;
  const GreyPage page = ReadGreyPage(
      exec, kDpi, kA4Length1200, kChunk,
      [&](bool begin) {
        if (begin)
          start = Clock::now();
        else
          seconds += std::chrono::duration<double>(Clock::now() - start).count();
      },
      kA4Width1200);
  bytes += page.data.size();
  return !page.data.empty() && page.end.targStat == STATUS_CHKCOND;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int pages = 20;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--pages=", 0) == 0) pages = std::max(1, std::atoi(a.c_str() + 8));
    if (a.rfind("--benchmark_out=", 0) == 0) out = a.substr(16);
  }
  _putenv_s("VZ_UNATTENDED", "1");
  // What one completion costs a client here: the bridge's SetEvent and the
  // client's wait.
  double eventMicros = 0;
  {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto t0 = Clock::now();
    for (int i = 0; i < 20000; ++i) {
      SetEvent(e);
      WaitForSingleObject(e, 0);
    }
    eventMicros = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 20000;
    CloseHandle(e);
  }
  const fs::path folder = fs::temp_directory_path() / ("vzbench-bridge-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder / "state");
  std::ofstream(folder / "scenario.txt") << "connection usb\nlarge-transfer yes\n"
                                         << "sheet front=text back=blank size=a4 count=" << 4 * pages << "\n"
                                         << "state " << (folder / "state").string() << "\n";
  _putenv_s("VZSIM_SCENARIO", (folder / "scenario.txt").string().c_str());

  std::string error;
  // Per page, the READs' time: through the bridge with a completion event,
  // through the bridge reading the status block on return, straight.
  std::vector<double> bridge, poll, direct;
  uint64_t bridgeBytes = 0, pollBytes = 0, directBytes = 0;
  BridgeDll dll("");
  auto start = dll.Ordinal<PFN_StartASPI32>(stibridge::kOrdStartASPI32);
  auto end = dll.Ordinal<PFN_EndASPI32>(stibridge::kOrdEndASPI32);
  auto send = dll.Ordinal<PFN_BridgeSendASPI32Command>(stibridge::kOrdSendASPI32Command);
  if (!start || !end || !send) error = "stibridge.dll not loaded";
  auto page = [&](const ExecFn& exec, std::vector<double>& times, uint64_t& bytes) {
    double seconds = 0;
    if (!TimedPage(exec, seconds, bytes)) return false;
    times.push_back(seconds);
    return true;
  };
  for (int i = 0; i < pages && error.empty(); ++i) {
    // In turns, each way first every other page.
    for (int side = 0; side < 2 && error.empty(); ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        if (start(&Models) != 1) {
          error = "the bridge found no scanner";
          break;
        }
        AspiClient client(send);
        client.checkSignalled = false;
        if (!page(std::ref(client), bridge, bridgeBytes)) error = "a page through the bridge failed";
        client.completion = AspiClient::Completion::Poll;
        if (error.empty() && !page(std::ref(client), poll, pollBytes)) error = "a page through the bridge failed";
        end();
      } else {
        DirectSti straight;
        if (!straight.device)
          error = "the Still Image device did not open";
        else if (!page(std::ref(straight), direct, directBytes) || !page(std::ref(straight), direct, directBytes))
          error = "a direct page failed";
      }
    }
  }
  if (error.empty() && (bridgeBytes != pollBytes || 2 * bridgeBytes != directBytes))
    error = "the ways read different byte counts";
  // The median page: the machine's passing stalls weigh little in it.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double pageBytes = pages ? double(bridgeBytes) / pages : 0;
  const double figure = error.empty() ? pageBytes / median(bridge) / 1e6 : 0;
  const double peer = error.empty() ? pageBytes / median(direct) / 1e6 : 0;
  // The ratio of each turn (a page through the bridge against the two
  // straight pages read next to it, under the same load of the machine),
  // and their median.
  std::vector<double> turns, turnsPolled;
  for (size_t i = 0; error.empty() && i < bridge.size() && 2 * i + 1 < direct.size(); ++i) {
    const double straight = (direct[2 * i] + direct[2 * i + 1]) / 2;
    turns.push_back(straight / bridge[i]);
    turnsPolled.push_back(straight / poll[i]);
  }
  const double ratio = median(turns);
  if (error.empty()) {
    const double reads = pageBytes / kChunk;
    std::printf(
        "GreyA4_300dpi_64KiBReads: bridge %.1f MB/s, straight to Still Image %.1f MB/s, ratio %.3f "
        "(median page of %d each, %.2f MB a page)\n",
        figure, peer, ratio, pages, pageBytes / 1e6);
    const double polled = pageBytes / median(poll) / 1e6;
    std::printf("  without a completion event: bridge %.1f MB/s, ratio %.3f\n", polled, median(turnsPolled));
    std::printf(
        "  per 64 KiB READ: bridge %.1f us, without event %.1f us, straight %.1f us; "
        "one SetEvent and wait here: %.1f us\n",
        median(bridge) / reads * 1e6, median(poll) / reads * 1e6, median(direct) / reads * 1e6, eventMicros);
  } else {
    std::printf("GreyA4_300dpi_64KiBReads: %s\n", error.c_str());
  }
  if (!out.empty()) {
    std::ofstream json(out);
    json << "{\n  \"benchmarks\": [\n    {\"name\": \"Bridge_GreyA4_300dpi_64KiBReads\", \"run_type\": \"iteration\", ";
    if (!error.empty())
      json << "\"error_occurred\": true, \"error_message\": \"" << error << "\"}\n";
    else
      json << "\"figure\": " << figure << ", \"peer\": " << peer << ", \"ratio\": " << ratio
           << ", \"label\": \"MB/s, peer: the same READs straight to Still Image\"}\n";
    json << "  ]\n}\n";
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return error.empty() ? 0 : 1;
}
