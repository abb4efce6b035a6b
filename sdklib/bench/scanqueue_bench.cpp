// A 300 dpi A4 duplex batch of grey and colour pages pushed through the scan
// queue and its fix-up chain from a producer thread (the scan thread's role,
// copying each device read into a new data message) to a consumer that copies
// the data out (the application side's role), beside a plain memcpy of the
// same bytes timed in the same iteration.
//
// One benchmark per path through the chain: pass-through, and each stage
// that rewrites data. Counters:
//   ratio, ratio_best          pipeline rate / memcpy rate, median and best
//                              of the iterations
//   figure, peer               the two rates in MB/s (medians)
//   wait_max_us                longest time a waiting consumer needed to run
//                              again after the put that ended its wait
//   wait_p99_us                99% of the wake-ups took less than this
//                              (a power of two)
//   waits                      consumer waits per batch
//   waits_over_1ms             wake-ups slower than 1 ms, all iterations
//   load1                      the machine's 1-minute load average at the end
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sdklib/sdkfixq.h"
#include "sdklib/sdkscantags.h"
#include "tests/benchmedian.h"

using vzbench::Median;

namespace {

namespace tag = sdk::tag;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 2480, kLength = 3508;  // A4 at 300 dpi
constexpr std::uint32_t kPiece = 65503;                 // one device read
constexpr int kSheetsPerMode = 2;                       // duplex: two sides each
constexpr std::uint32_t kFillAlignment = 32;            // 2480 and 7440 are not multiples

enum class Path { PassThrough, GreyTo4Bit, InvertGrey, StripFill, PlanesToPixels, ColourToPalette };

struct Side {
  std::int32_t samples;
  // Bytes of one scan line as the device delivers it.
  std::uint32_t LineBytes(Path path) const {
    const std::uint32_t line = kWidth * static_cast<std::uint32_t>(samples);
    if (path != Path::StripFill || line % kFillAlignment == 0) return line;
    return line + kFillAlignment - line % kFillAlignment;
  }
  std::uint32_t Bytes(Path path) const { return LineBytes(path) * kLength; }
};

std::vector<Side> Batch() {
  std::vector<Side> sides;
  for (int s = 0; s < 2 * kSheetsPerMode; ++s) sides.push_back({1});
  for (int s = 0; s < 2 * kSheetsPerMode; ++s) sides.push_back({3});
  return sides;
}

std::uint64_t BatchBytes(Path path) {
  std::uint64_t n = 0;
  for (const Side& s : Batch()) n += s.Bytes(path);
  return n;
}

void Produce(SDKFixQueueC& q, const std::vector<std::uint8_t>& page, Path path) {
  const auto sides = Batch();
  auto put = [&](SDKMsgPtr m) { q.PutBuffer(std::move(m)); };
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const Side& side = sides[i];
    const bool grey = side.samples == 1;
    auto tagLong = [&](std::uint16_t t, std::intptr_t v) { put(std::make_unique<SDKMsgTagLongC>(t, v)); };
    put(std::make_unique<SDKMsgWindowStartC>(1));
    tagLong(tag::kThresholder, 0);
    tagLong(tag::kLineAlignment, path == Path::StripFill ? kFillAlignment : 1);
    tagLong(tag::kNibblePack, path == Path::GreyTo4Bit && grey);
    tagLong(tag::kColorReductionMethod, path == Path::ColourToPalette ? 2 : 0);
    tagLong(tag::kSamplesPerPixel, side.samples);
    tagLong(tag::kBitsPerSample, 8);
    tagLong(tag::kCompression, 1);
    tagLong(tag::kPhotometric, grey ? (path == Path::InvertGrey ? 1 : 0) : 2);
    tagLong(tag::kPlanarConfiguration, path == Path::PlanesToPixels && !grey ? 5000 : 1);
    tagLong(tag::kImageWidth, kWidth);
    tagLong(tag::kImageLength, kLength);
    const std::uint32_t bytes = side.Bytes(path);
    for (std::uint32_t off = 0; off < bytes; off += kPiece) {
      const std::uint32_t n = std::min(kPiece, bytes - off);
      SDKMsgDataPtr data = CreateDataMessage(n);
      std::memcpy(data->GetData(), page.data() + off, n);
      put(std::move(data));
    }
    put(std::make_unique<SDKMsgWindowDoneC>());
    if (i + 1 < sides.size()) put(std::make_unique<SDKMsgNextPageC>());
  }
  put(std::make_unique<SDKMsgScanDoneC>());
}

// Returns the bytes the application received.
std::uint64_t Consume(SDKFixQueueC& q, std::vector<std::uint8_t>& app) {
  std::uint64_t received = 0;
  std::size_t pos = 0;
  for (;;) {
    SDKMsgPtr m = q.GetBuffer(0, {}, 16);
    switch (m->GetType()) {
      case SDK_MSG_DATA: {
        auto& d = MsgAs<SDKMsgDataC>(*m);
        if (pos + d.GetLength() > app.size()) pos = 0;
        std::memcpy(app.data() + pos, d.GetData(), d.GetLength());
        pos += d.GetLength();
        received += d.GetLength();
        break;
      }
      case SDK_MSG_WINDOW_DONE:
        q.FinishedWindow();
        pos = 0;
        break;
      case SDK_MSG_SCAN_DONE: return received;
      default: break;
    }
  }
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void RunPipeline(benchmark::State& state, Path path) {
  const std::uint64_t bytes = BatchBytes(path);
  std::vector<std::uint8_t> page(Side{3}.Bytes(path)), app(page.size());
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  std::vector<double> ratios, rates, memcpyRates;
  SDKWakeStatsC waits;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    // The reference: the same bytes, side by side, with memcpy.
    const auto t0 = Clock::now();
    for (const Side& s : Batch()) std::memcpy(app.data(), page.data(), s.Bytes(path));
    benchmark::DoNotOptimize(app.data());
    benchmark::ClobberMemory();

    const auto t1 = Clock::now();
    SDKFixQueueC q;
    q.ResetSemaphore(5);        // default window limit
    q.SetMaximum(2048 * 1024);  // default byte limit
    std::thread producer([&] { Produce(q, page, path); });
    delivered = Consume(q, app);
    producer.join();
    const auto t2 = Clock::now();

    state.SetIterationTime(Seconds(t1, t2));
    const double memcpyRate = static_cast<double>(bytes) / Seconds(t0, t1);
    const double rate = static_cast<double>(bytes) / Seconds(t1, t2);
    memcpyRates.push_back(memcpyRate);
    rates.push_back(rate);
    ratios.push_back(rate / memcpyRate);
    const SDKWakeStatsC w = q.GetWakeStats();
    waits.waits += w.waits;
    waits.maxNs = std::max(waits.maxNs, w.maxNs);
    for (std::size_t k = 0; k < SDKWakeStatsC::kBuckets; ++k) waits.histogram[k] += w.histogram[k];
  }
  std::uint64_t over1ms = 0;
  for (std::size_t k = 11; k < SDKWakeStatsC::kBuckets; ++k) over1ms += waits.histogram[k];  // >= 1024 us
  double load[1] = {0};
  getloadavg(load, 1);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["delivered_MB"] = static_cast<double>(delivered) / 1e6;
  state.SetLabel("MB/s vs memcpy");
  state.counters["ratio"] = Median(ratios);
  state.counters["ratio_best"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["figure"] = Median(rates) / 1e6;
  state.counters["peer"] = Median(memcpyRates) / 1e6;
  state.counters["wait_max_us"] = static_cast<double>(waits.maxNs) / 1e3;
  state.counters["wait_p99_us"] = static_cast<double>(waits.QuantileUs(0.99));
  state.counters["waits"] = static_cast<double>(waits.waits) / static_cast<double>(state.iterations());
  state.counters["waits_over_1ms"] = static_cast<double>(over1ms);
  state.counters["load1"] = load[0];
}

void BM_ScanQueuePassThrough(benchmark::State& s) { RunPipeline(s, Path::PassThrough); }
void BM_ScanQueueGreyTo4Bit(benchmark::State& s) { RunPipeline(s, Path::GreyTo4Bit); }
void BM_ScanQueueInvertGrey(benchmark::State& s) { RunPipeline(s, Path::InvertGrey); }
void BM_ScanQueueStripFill(benchmark::State& s) { RunPipeline(s, Path::StripFill); }
void BM_ScanQueuePlanesToPixels(benchmark::State& s) { RunPipeline(s, Path::PlanesToPixels); }
void BM_ScanQueueColourToPalette(benchmark::State& s) { RunPipeline(s, Path::ColourToPalette); }

BENCHMARK(BM_ScanQueuePassThrough)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanQueueGreyTo4Bit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanQueueInvertGrey)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanQueueStripFill)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanQueuePlanesToPixels)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanQueueColourToPalette)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
