#include "platform/docimage/bands.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace docimage {
namespace {

// Below this a band's thread start costs more than the band saves.
constexpr std::size_t kBandedPixels = std::size_t(1) << 20;

std::atomic<int> g_sharing{0};

int Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min(n, 256u));
}

int Share(int sharing) { return std::clamp(Cores() / std::max(sharing, 1), 1, kMaxBands); }

}  // namespace

int BandsFor(std::size_t pixels) {
  if (pixels < kBandedPixels) return 1;
  return Share(g_sharing.load(std::memory_order_relaxed) + 1);
}

BandShare::BandShare(std::size_t pixels) {
  if (pixels < kBandedPixels) return;
  counted_ = true;
  bands_ = Share(g_sharing.fetch_add(1, std::memory_order_relaxed) + 1);
}

BandShare::~BandShare() {
  if (counted_) g_sharing.fetch_sub(1, std::memory_order_relaxed);
}

void RunInBands(int lines, int bands, int minLines, const std::function<void(int, int)>& work) {
  if (lines <= 0) return;
  bands = std::clamp(std::min(bands, lines / std::max(minLines, 1)), 1, kMaxBands);
  if (bands == 1) return work(0, lines);
  std::mutex lock;
  std::exception_ptr failure;
  const auto guarded = [&](int first, int end) {
    try {
      work(first, end);
    } catch (...) {
      std::lock_guard guard(lock);
      if (!failure) failure = std::current_exception();
    }
  };
  const auto bandStart = [&](int band) { return int(std::int64_t(lines) * band / bands); };
  std::vector<std::thread> started;
  started.reserve(std::size_t(bands));
  std::vector<int> unstarted;  // bands whose thread could not start
  unstarted.reserve(std::size_t(bands));
  for (int band = 1; band < bands; ++band) {
    try {
      started.emplace_back(guarded, bandStart(band), bandStart(band + 1));
    } catch (const std::system_error&) {
      unstarted.push_back(band);
    }
  }
  guarded(0, bandStart(1));
  for (const int band : unstarted) guarded(bandStart(band), bandStart(band + 1));
  for (std::thread& t : started) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace docimage
