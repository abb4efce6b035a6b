/*
 * The page is cut at proportional boundaries. With more than one band, each runs inside a wrapper
 * that stores the first exception, so the threads can be joined before it is rethrown.
 */
#include "platform/docimage/bands.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace docimage {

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
  // Reserving both lists up front keeps a failed reallocation from unwinding past a running,
  // unjoined thread, which would end the program.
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
