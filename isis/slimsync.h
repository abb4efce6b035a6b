// A lock and a condition variable that wait within the process, for hand-overs
// between threads on the page path. On Windows they are the slim lock and its
// condition variable: the std:: primitives of this toolchain wait on kernel
// semaphores, a round trip to the system for every wait and wake. Elsewhere
// they are the std:: primitives.
#pragma once

#include <chrono>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#endif

namespace sdk {

#ifdef _WIN32

class SlimMutex {
 public:
  SlimMutex() = default;
  SlimMutex(const SlimMutex&) = delete;
  SlimMutex& operator=(const SlimMutex&) = delete;
  void lock() { AcquireSRWLockExclusive(&m_lock); }
  void unlock() { ReleaseSRWLockExclusive(&m_lock); }
  SRWLOCK* native() { return &m_lock; }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;
  template <class Ready>
  void wait(std::unique_lock<SlimMutex>& lock, Ready ready) {
    while (!ready()) SleepConditionVariableSRW(&m_cv, lock.mutex()->native(), INFINITE, 0);
  }
  // Answers the condition as it stands when the wait ends.
  template <class Clock, class Duration, class Ready>
  bool wait_until(std::unique_lock<SlimMutex>& lock, const std::chrono::time_point<Clock, Duration>& until,
                  Ready ready) {
    while (!ready()) {
      const auto now = Clock::now();
      if (now >= until) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      const DWORD ms = left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
      SleepConditionVariableSRW(&m_cv, lock.mutex()->native(), ms, 0);
    }
    return true;
  }
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<SlimMutex>& lock, const std::chrono::duration<Rep, Period>& span, Ready ready) {
    return wait_until(lock, std::chrono::steady_clock::now() + span, ready);
  }
  void notify_one() { WakeConditionVariable(&m_cv); }
  void notify_all() { WakeAllConditionVariable(&m_cv); }

 private:
  CONDITION_VARIABLE m_cv = CONDITION_VARIABLE_INIT;
};

#else

using SlimMutex = std::mutex;
using SlimCondition = std::condition_variable;

#endif

}  // namespace sdk
