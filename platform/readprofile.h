// Where the page path's time goes, for a benchmark: the scanner's own work
// inside the Still Image call, the hand-over to and from the thread that
// makes the call, copies of READ data, the split of a duplex sheet into its
// sides, the messages the panel link sends the panel program, and a held
// sheet's read, tests and filtering. Kept only in a process started with VZ_PROFILE set;
// otherwise each probe is a test of one pointer. The counters live in a block shared by name within the process, so the
// driver, the Still Image library and the program that reads them all count into the same place.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace readprofile {

struct Counters {
  std::atomic<int64_t> scannerNs;     // inside the scanner's command handling
  std::atomic<int64_t> escapeNs;      // inside the escape call, as the runner's thread sees it
  std::atomic<int64_t> requestNs;     // a request as its caller waits for it
  std::atomic<int64_t> copyNs;        // READ data copied between buffers
  std::atomic<int64_t> splitNs;       // duplex stream split into sides
  std::atomic<int64_t> requests;      // requests carried by the runner
  std::atomic<int64_t> inPlace;       // READs that filled the caller's area in place
  std::atomic<int64_t> copiedBytes;   // bytes of READ data copied
  std::atomic<int64_t> panelNs;       // waiting for the panel program to take a message
  std::atomic<int64_t> panelSends;    // messages sent to the panel program
  std::atomic<int64_t> sheetReadNs;   // a sheet held whole: its READs
  std::atomic<int64_t> sheetTestNs;   // a sheet held whole: its sides split out and tested
  std::atomic<int64_t> filterNs;      // the held sides filtered, summed over the filter threads
  std::atomic<int64_t> filterWaitNs;  // the scan thread waiting for a filtered side
  std::atomic<int64_t> scanFilterNs;  // filters run on the scan thread
  std::atomic<int64_t> takeSplitNs;   // a side split straight into the application's buffer
  std::atomic<int64_t> idleNs;        // the runner's thread between the end of one request and the next
  std::atomic<int64_t> longIdleNs;    // of it, the pauses over a millisecond
  std::atomic<int64_t> longIdles;     // and how many there were
  std::atomic<int64_t> byteWaitNs;    // a producer paused at a queue's byte limit
  std::atomic<int64_t> byteWaits;     // and how often
  std::atomic<int64_t> windowWaitNs;  // the scan thread paused at a window end for the application
  std::atomic<int64_t> windowWaits;   // and how often
};
static_assert(std::is_standard_layout_v<Counters>);

#ifdef _WIN32
// The block of this process, or null when profiling is off.
inline Counters* Get() {
  static Counters* const counters = []() -> Counters* {
    char flag[8] = {};
    if (GetEnvironmentVariableA("VZ_PROFILE", flag, sizeof flag) == 0 || flag[0] == '0') return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "Local\\vz-readprofile-%lu", GetCurrentProcessId());
    // Kept open for the life of the process: every module counts into it.
    const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Counters), name);
    if (!mapping) return nullptr;
    return static_cast<Counters*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Counters)));
  }();
  return counters;
}
#else
inline Counters* Get() { return nullptr; }
#endif

inline int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Adds the time of its scope to one counter while profiling is on.
class Timer {
 public:
  explicit Timer(std::atomic<int64_t> Counters::*counter)
      : m_counters(Get()), m_counter(counter), m_start(m_counters ? Now() : 0) {}
  ~Timer() {
    if (m_counters) (m_counters->*m_counter).fetch_add(Now() - m_start, std::memory_order_relaxed);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  Counters* m_counters;
  std::atomic<int64_t> Counters::*m_counter;
  int64_t m_start;
};

inline void Count(std::atomic<int64_t> Counters::*counter, int64_t n = 1) {
  if (Counters* c = Get()) (c->*counter).fetch_add(n, std::memory_order_relaxed);
}

}  // namespace readprofile
