// Loading a 1 MB firmware image the way the tool does it: through the ASPI
// bridge (started at load) into the virtual scanner behind the Still Image
// stand-in. Prints how much of the load the file's parsing and planning
// take (goal: at most 5 %), the median of three loads.
//
//   firmload_wine_bench.exe [--benchmark_out=FILE]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/firmload.h"
#include "service/tests/srecord.h"
#include "service/toolapp.h"
#include "tests/benchmedian.h"

namespace fs = std::filesystem;
using namespace vz::svc;

using vzbench::Median;

namespace {

// Drops the status texts, so they do not mix with the result line.
struct QuietApp : ToolApp {
  void ShowStatus(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  // Searching backwards from position 0 matches only at the start of the argument; the option's
  // prefix is 16 characters long.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_out=", 0) == 0) out = std::string(argv[i]).substr(16);
  const fs::path folder = fs::temp_directory_path() / ("svc-firmbench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder / "state");
  std::ofstream(folder / "scenario.txt") << "model VZ-5280CII\nfirmware 3.12\nconnection usb\nstate "
                                         << (folder / "state").string() << "\n";
  // Set before AttachScanner, so that the scanner found there runs this scenario.
  _putenv_s("VZSIM_SCENARIO", (folder / "scenario.txt").string().c_str());
  std::string file;
  // 0x100000 / 32 = 32768 records; the seed is the record number modulo 256, so neighbouring
  // records differ.
  for (uint32_t a = 0; a < 0x100000; a += 32)
    file += vz::svc::testing::S3(a, vz::svc::testing::Bytes(32, uint8_t(a >> 5)));
  file += vz::svc::testing::S7();

  std::string error;
  std::vector<double> parse, load;
  QuietApp app;
  if (!app.AttachScanner()) error = "no scanner";
  // Flash is loaded through the boot loader, so the scanner is switched over and looked up again
  // once, ahead of the timed runs.
  if (error.empty() && (app.Scanner()->ServiceMode() != 0 || !app.RefreshBootScanner())) error = "no boot loader";
  FirmLoadReport quiet;
  for (int run = 0; run < 3 && error.empty(); ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    // Parsed on its own just to be timed. LoadMotFile gets the text and not this plan, so the load
    // time covers the whole job.
    const ParseResult plan = ParseMotorolaS(file, true);
    const auto t1 = std::chrono::steady_clock::now();
    const FirmLoadOutcome done = LoadMotFile(file, app.Scanner(), true, quiet);
    const auto t2 = std::chrono::steady_clock::now();
    // An error ends the loop after this run; its times are still stored but not used, since the
    // figures need an empty error.
    if (!plan.ok || done.result != FirmLoadResult::Complete) error = "load failed";
    parse.push_back(std::chrono::duration<double>(t1 - t0).count());
    load.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  // Detached before the folder is removed, because the scanner's state lives in it.
  app.DetachScanner();
  double share = 0;
  if (error.empty()) {
    // With medians one slow run out of three does not count: 5 ms of parsing against a 100 ms load
    // gives 0.05, just at the goal.
    share = Median(parse) / Median(load);
    std::printf("FirmwareLoad_1MB_ThroughBridge: load %.1f ms, parse+plan %.2f ms, share %.4f (goal <= 0.05)\n",
                Median(load) * 1e3, Median(parse) * 1e3, share);
  } else {
    std::printf("FirmwareLoad_1MB_ThroughBridge: %s\n", error.c_str());
  }
  if (!out.empty()) {
    std::ofstream json(out);
    json << "{\n  \"benchmarks\": [\n    {\"name\": \"FirmwareLoad_1MB_ThroughBridge\", \"run_type\": \"iteration\", ";
    if (!error.empty())
      json << "\"error_occurred\": true, \"error_message\": \"" << error << "\"}\n";
    else
      json << "\"figure\": " << 1 / Median(load) << ", \"peer\": " << 1 / Median(parse) << ", \"ratio\": " << share
           << ", \"label\": \"loads/s vs parse+plan/s; ratio = parse share (goal <= 0.05)\"}\n";
    json << "  ]\n}\n";
  }
  // With an error code a failed removal does not throw and cannot hide the result.
  std::error_code ec;
  fs::remove_all(folder, ec);
  // Only an error gives exit code 1; a share above the goal is visible in the output alone.
  return error.empty() ? 0 : 1;
}
