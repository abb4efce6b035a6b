// The driver's side of its exchange with the panel program, as one owner:
// the panel's handle, the settings blocks sent to and taken from the panel,
// the panel's Stop button as the driver saw it, and the rule by which a call
// reaches the panel: posted through the courier (PanelCourier) while the
// scan thread's batch runs, else made at once after everything posted
// before it. The panel link's entries themselves are the driver's.
//
// Portable: the clock, the log and the courier's thread are the host's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "device/panelcourier.h"
#include "panellink/drvsetting.h"

namespace vz {

class PanelExchangeHost {
 public:
  virtual ~PanelExchangeHost() = default;
  // The system's tick count in milliseconds, and its 64-bit form.
  virtual uint32_t Now() = 0;
  virtual uint64_t Now64() = 0;
  virtual void Log(const char* text) = 0;
  // A posted call is about to run on the courier's thread.
  virtual void OnCourierThread() {}
};

class PanelExchange {
 public:
  PanelExchange(PanelExchangeHost& host, PanelCourier& courier) : m_host(host), m_courier(courier) {}
  PanelExchange(const PanelExchange&) = delete;
  PanelExchange& operator=(const PanelExchange&) = delete;

  // The driver's handle at the panel link; 0 while no panel is bound.
  uintptr_t Handle() const { return m_handle; }
  void Bind(uintptr_t handle) { m_handle = handle; }
  void Unbind() { m_handle = 0; }

  // ---- Calls to the panel.
  // Set while the scan thread's batch runs: the calls whose answer nobody
  // reads are posted then.
  bool Posting() const { return m_posting; }
  void SetPosting(bool on) { m_posting = on; }
  // `call` to the panel: posted while `posting`, else made now, after every
  // call posted before it. `changesPanelState`: it may change what the
  // driver reads back (the settings block, the button).
  void Deliver(std::function<void()> call, bool changesPanelState = true);
  // A call whose answer is read: after every posted call that could change
  // that answer, else at once.
  void BeforeStateRead();
  // Every posted call has reached the panel (the batch's end).
  void Flush() { m_courier.Flush(); }

  // ---- The settings blocks.
  // The panel's settings are going into the tags: none goes back meanwhile.
  bool SettingApplied() const { return m_settingApplied; }
  void SetSettingApplied(bool applying) { m_settingApplied = applying; }
  // The block sent to the panel accumulates the fields of every send: `fill`
  // adds a send's fields to it under its lock (the application's and the
  // scan thread's sends), and the send gets its own copy.
  template <class Fill>
  DRVSETTING AddToPanelBlock(Fill&& fill) {
    std::lock_guard lock(m_toPanelLock);
    fill(m_toPanel);
    return m_toPanel;
  }
  // The settings as the batch took them, and as the panel answered.
  const DRVSETTING& Snapshot() const { return m_snapshot; }
  void SetSnapshot(const DRVSETTING& snapshot) { m_snapshot = snapshot; }

  // ---- The Stop button.
  // Pressed (and when), as the driver last saw it.
  void SetStop();
  void ClearStop();
  bool Stopped() const { return m_stop; }
  uint32_t StopTime() const { return m_stopTime; }
  // The periodic look at the button while a batch runs: true when one is
  // due now (the next then comes an interval later); never while a posted
  // call that may change the button is still on its way. Scan thread.
  bool LookDue();
  static constexpr uint64_t kLookIntervalMs = 50;

  // The driver's reset.
  void Reset();

 private:
  PanelExchangeHost& m_host;
  PanelCourier& m_courier;
  uintptr_t m_handle = 0;
  std::atomic<bool> m_posting{false};
  std::atomic<bool> m_settingApplied{false};
  DRVSETTING m_toPanel{};
  std::mutex m_toPanelLock;
  DRVSETTING m_snapshot{};
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_stopTime{0};
  uint64_t m_nextLook = 0;
};

}  // namespace vz
