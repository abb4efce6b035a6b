// Millisecond tick counter of the scan engine: a 32-bit count that wraps, as
// the time stamps of no-page errors and the queue time-outs expect.
#pragma once

#include <chrono>
#include <cstdint>

namespace sdk {

inline std::uint32_t TickCount() noexcept {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace sdk
