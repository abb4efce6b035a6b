// The processors this process may run on: its affinity where the system
// has one, else the machine's count; at least 1.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

inline unsigned ProcessorsOfProcess() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
    return unsigned(std::popcount(process));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Whether waiting by looking can pay: only while the other side runs at the
// same time, not on one processor. Asked again now and then, since a program
// may change its processors while it runs.
inline bool SeveralProcessorsOfProcess() {
  using Clock = std::chrono::steady_clock;
  static std::atomic<int64_t> askedAt{INT64_MIN / 2};
  static std::atomic<bool> several{false};
  const int64_t now = Clock::now().time_since_epoch().count();
  const int64_t interval = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)).count();
  if (now - askedAt.load(std::memory_order_relaxed) > interval) {
    askedAt.store(now, std::memory_order_relaxed);
    several.store(ProcessorsOfProcess() > 1, std::memory_order_relaxed);
  }
  return several.load(std::memory_order_relaxed);
}
