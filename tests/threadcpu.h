// Processor time of this process and of each of its threads between two
// snapshots: on one processor, where a benchmark's threads take turns, it
// shows where a run's time went (and, with the wall time, how long nothing
// ran). A thread that ended in between counts in the process's time only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <tlhelp32.h>
#include <vector>

namespace vzbench {

class ThreadCpu {
 public:
  ThreadCpu() : m_start(Take()), m_startProcess(ProcessUnits()), m_wall(std::chrono::steady_clock::now()) {}

  struct Share {
    DWORD thread;
    double ms;  // processor time since the snapshot, user and kernel
  };
  // Every thread that ran since the snapshot, the most busy first.
  std::vector<Share> Since() const {
    std::vector<Share> shares;
    for (const auto& [id, now] : Take()) {
      const auto before = m_start.find(id);
      const uint64_t used = now - (before == m_start.end() ? 0 : std::min(before->second, now));
      if (used > 0) shares.push_back({id, double(used) / 1e4});
    }
    std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) { return a.ms > b.ms; });
    return shares;
  }
  double ProcessMs() const { return double(ProcessUnits() - m_startProcess) / 1e4; }
  double WallMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall).count();
  }

 private:
  // 100 ns units of user and kernel time by thread id.
  static std::map<DWORD, uint64_t> Take() {
    std::map<DWORD, uint64_t> times;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (all == INVALID_HANDLE_VALUE) return times;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(all, &entry); more; more = Thread32Next(all, &entry)) {
      if (entry.th32OwnerProcessID != self) continue;
      HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
      if (!thread) continue;
      FILETIME created, ended, kernel, user;
      if (GetThreadTimes(thread, &created, &ended, &kernel, &user))
        times[entry.th32ThreadID] = Units(kernel) + Units(user);
      CloseHandle(thread);
    }
    CloseHandle(all);
    return times;
  }
  static uint64_t ProcessUnits() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    return Units(kernel) + Units(user);
  }
  static uint64_t Units(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

  std::map<DWORD, uint64_t> m_start;
  uint64_t m_startProcess;
  std::chrono::steady_clock::time_point m_wall;
};

}  // namespace vzbench
