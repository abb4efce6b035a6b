// Re-entry guard over a flag: only the first holder enters; the flag clears
// when that holder's scope ends, by return or by exception.
#pragma once

#include <atomic>

class SDKReentryGuardC {
 public:
  explicit SDKReentryGuardC(std::atomic<bool>& flag) : m_flag(flag) {
    bool expected = false;
    m_bOwner = m_flag.compare_exchange_strong(expected, true);
  }
  ~SDKReentryGuardC() {
    if (m_bOwner) m_flag = false;
  }
  SDKReentryGuardC(const SDKReentryGuardC&) = delete;
  SDKReentryGuardC& operator=(const SDKReentryGuardC&) = delete;
  bool Entered() const { return m_bOwner; }

 private:
  std::atomic<bool>& m_flag;
  bool m_bOwner;
};
