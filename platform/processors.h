// The processors this process may run on: its affinity where the system
// has one, else the machine's count; at least 1.
#pragma once

#include <algorithm>
#include <bit>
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
