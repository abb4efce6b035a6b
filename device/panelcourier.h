// Carries the panel link calls whose answer nobody reads (the driver's
// status, its settings, the page count) to the panel program on a thread of
// its own, so that the scan thread does not wait while the panel takes them:
// each such call sends the panel a window message and waits for the panel's
// window to handle it, and a busy panel took 5 to 50 ms for each.
//
// The calls run one at a time in the order they were posted. A call of the
// panel link that is not posted comes after everything posted before it
// (Flush), so the panel and the registry values it writes stay in the order
// the driver meant: a status the panel has not taken yet cannot be read back
// stale, and settings reach the panel before the driver reads its block.
// The queue's lock and its signal wait within the process (slim), so that a
// post from the scan thread costs no round trip to the system. Portable.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "isis/slimsync.h"

namespace vz {

class PanelCourier {
 public:
  PanelCourier() = default;
  ~PanelCourier();
  PanelCourier(const PanelCourier&) = delete;
  PanelCourier& operator=(const PanelCourier&) = delete;

  // The process's courier: the panel link library is one per process.
  static PanelCourier& Instance();

  // Queues `call`. `changesPanelState`: the call may make the panel change
  // a value the driver reads back (its settings block, the button); the
  // driver's periodic look at the Stop button waits for such calls to have
  // reached the panel (StatePending) rather than read a value they change.
  void Post(std::function<void()> call, bool changesPanelState);
  // Returns once every call posted before has run. On the courier's own
  // thread it returns at once.
  void Flush();
  // Whether a posted call that changes the panel's state has yet to run.
  bool StatePending() const;
  // Flush, then ends the thread (it starts again with the next Post). Called
  // before the panel link library or the driver's code goes away.
  void Stop();

 private:
  void Run();

  std::mutex stopLock_;  // a Post waits while Stop ends the thread
  mutable sdk::SlimMutex lock_;
  sdk::SlimCondition changed_;
  std::deque<std::pair<std::function<void()>, bool>> queue_;
  std::thread thread_;
  std::thread::id runner_;
  uint64_t posted_ = 0, done_ = 0;
  int statePending_ = 0;
  bool running_ = false;  // a call taken from the queue runs
  bool stopping_ = false;
};

}  // namespace vz
