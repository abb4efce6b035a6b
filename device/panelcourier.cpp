#include "device/panelcourier.h"

#include <utility>

namespace vz {

PanelCourier& PanelCourier::Instance() {
  static PanelCourier courier;
  return courier;
}

PanelCourier::~PanelCourier() {
  // At the process's end the system has ended the thread already; joining
  // it then could wait for ever.
  if (thread_.joinable()) thread_.detach();
}

void PanelCourier::Post(std::function<void()> call, bool changesPanelState) {
  // Not while Stop waits for the old thread: it would still take calls.
  std::lock_guard s(stopLock_);
  std::lock_guard g(lock_);
  if (!thread_.joinable()) {
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  queue_.emplace_back(std::move(call), changesPanelState);
  ++posted_;
  if (changesPanelState) ++statePending_;
  changed_.notify_all();
}

void PanelCourier::Flush() {
  std::unique_lock g(lock_);
  if (std::this_thread::get_id() == runner_) return;
  const uint64_t target = posted_;
  changed_.wait(g, [&] { return done_ >= target; });
}

bool PanelCourier::StatePending() const {
  std::lock_guard g(lock_);
  return statePending_ > 0;
}

void PanelCourier::Stop() {
  std::lock_guard s(stopLock_);
  std::thread ending;
  {
    std::unique_lock g(lock_);
    if (std::this_thread::get_id() == runner_) return;
    stopping_ = true;
    changed_.notify_all();
    ending = std::move(thread_);
  }
  // The thread runs what is queued before it ends.
  if (ending.joinable()) ending.join();
}

void PanelCourier::Run() {
  std::unique_lock g(lock_);
  runner_ = std::this_thread::get_id();
  for (;;) {
    changed_.wait(g, [&] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;
    auto [call, changesState] = std::move(queue_.front());
    queue_.pop_front();
    g.unlock();
    call();
    g.lock();
    ++done_;
    if (changesState) --statePending_;
    changed_.notify_all();
  }
  runner_ = std::thread::id();
}

}  // namespace vz
