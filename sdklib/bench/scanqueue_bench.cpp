// A 300 dpi A4 duplex batch of grey and colour pages pushed through the scan
// queue and its fix-up chain from a producer thread (the scan thread's role)
// to a consumer that copies the data out (the application side's role),
// beside a plain memcpy of the same bytes.
//
// Counters: vs_memcpy = pipeline bytes per second / memcpy bytes per second
// measured in the same run; max_wake_us = the longest time a waiting
// consumer needed to get a message after it was put.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "sdklib/sdkfixq.h"
#include "sdklib/sdkscantags.h"

namespace {

namespace tag = sdk::tag;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 2480, kLength = 3508;  // A4 at 300 dpi
constexpr std::uint32_t kPiece = 65503;                  // one device read
constexpr int kSheetsPerMode = 2;                        // duplex: two sides each

struct Side {
  int samples;
  std::uint32_t Bytes() const { return kWidth * kLength * static_cast<std::uint32_t>(samples); }
};

std::vector<Side> Batch() {
  std::vector<Side> sides;
  for (int s = 0; s < 2 * kSheetsPerMode; ++s) sides.push_back({1});
  for (int s = 0; s < 2 * kSheetsPerMode; ++s) sides.push_back({3});
  return sides;
}

std::uint64_t BatchBytes() {
  std::uint64_t n = 0;
  for (const Side& s : Batch()) n += s.Bytes();
  return n;
}

std::int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void Put(SDKFixQueueC& q, SDKMsgPtr m, std::atomic<std::int64_t>& lastPut) {
  lastPut.store(Now(), std::memory_order_release);
  q.PutBuffer(std::move(m));
}

void Produce(SDKFixQueueC& q, const std::vector<std::uint8_t>& page, bool nibble, std::atomic<std::int64_t>& lastPut) {
  const auto sides = Batch();
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const Side& side = sides[i];
    auto L = [&](std::uint16_t t, std::intptr_t v) { Put(q, std::make_unique<SDKMsgTagLongC>(t, v), lastPut); };
    Put(q, std::make_unique<SDKMsgWindowStartC>(1), lastPut);
    L(tag::kThresholder, 0);
    L(tag::kSamplesPerPixel, side.samples);
    L(tag::kBitsPerSample, 8);
    L(tag::kCompression, 1);
    L(tag::kPhotometric, side.samples == 3 ? 2 : 0);
    L(tag::kLineAlignment, 1);
    L(tag::kImageWidth, kWidth);
    L(tag::kImageLength, kLength);
    L(tag::kColorReductionMethod, 0);
    L(tag::kNibblePack, nibble && side.samples == 1);
    for (std::uint32_t off = 0; off < side.Bytes(); off += kPiece) {
      const std::uint32_t n = std::min(kPiece, side.Bytes() - off);
      SDKMsgDataPtr data = CreateDataMessage(n);
      std::memcpy(data->GetData(), page.data() + off, n);
      Put(q, std::move(data), lastPut);
    }
    Put(q, std::make_unique<SDKMsgWindowDoneC>(), lastPut);
    if (i + 1 < sides.size()) Put(q, std::make_unique<SDKMsgNextPageC>(), lastPut);
  }
  Put(q, std::make_unique<SDKMsgScanDoneC>(), lastPut);
}

// Returns the bytes the application received.
std::uint64_t Consume(SDKFixQueueC& q, std::vector<std::uint8_t>& app, std::atomic<std::int64_t>& lastPut,
                      std::int64_t& maxWakeNs) {
  std::uint64_t received = 0;
  std::size_t pos = 0;
  for (;;) {
    const bool waited = q.IsEmpty();
    SDKMsgPtr m = q.GetBuffer(0, {}, 16);
    if (waited) maxWakeNs = std::max(maxWakeNs, Now() - lastPut.load(std::memory_order_acquire));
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
      case SDK_MSG_SCAN_DONE:
        return received;
      default:
        break;
    }
  }
}

double MemcpyBytesPerSecond(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
  double best = 0;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = Clock::now();
    for (const Side& s : Batch()) std::memcpy(dst.data(), src.data(), s.Bytes());
    benchmark::DoNotOptimize(dst.data());
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::max(best, static_cast<double>(BatchBytes()) / secs);
  }
  return best;
}

void RunPipeline(benchmark::State& state, bool nibble) {
  std::vector<std::uint8_t> page(kWidth * kLength * 3), app(page.size());
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  const double memcpyBps = MemcpyBytesPerSecond(page, app);
  std::int64_t maxWakeNs = 0;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    SDKFixQueueC q;
    q.ResetSemaphore(5);          // default window limit
    q.SetMaximum(2048 * 1024);    // default byte limit
    std::atomic<std::int64_t> lastPut{Now()};
    std::thread producer([&] { Produce(q, page, nibble, lastPut); });
    delivered = Consume(q, app, lastPut, maxWakeNs);
    producer.join();
  }
  const std::uint64_t bytes = BatchBytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["delivered_MB"] = static_cast<double>(delivered) / 1e6;
  state.counters["memcpy_GBps"] = memcpyBps / 1e9;
  state.counters["pipeline_GBps"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["vs_memcpy"] =
      benchmark::Counter(static_cast<double>(bytes) / memcpyBps, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["max_wake_us"] = static_cast<double>(maxWakeNs) / 1e3;
}

void BM_ScanQueuePassThrough(benchmark::State& state) { RunPipeline(state, false); }
void BM_ScanQueueGreyTo4Bit(benchmark::State& state) { RunPipeline(state, true); }

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kWidth * kLength * 3, 1), dst(src.size());
  for (auto _ : state) {
    for (const Side& s : Batch()) std::memcpy(dst.data(), src.data(), s.Bytes());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BatchBytes()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanQueuePassThrough)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanQueueGreyTo4Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
