// Common ground of the fix-up stages that sit on top of the scan queue. Each
// stage derives from the one below it; the consumer calls GetBuffer on the top
// class, which pulls from the stage below. Puts always land at the bottom
// (the window-limited queue). Stage state is touched only by the single
// consumer thread.
#pragma once

#include <cstdint>

#include "isis/sdkisis.h"
#include "sdklib/sdkqueue.h"

namespace sdk {

inline bool IsTagMsg(const SDKMsgC& m) { return SDKIsTagMsgType(m.GetType()); }
inline std::uint16_t TagOf(const SDKMsgC& m) { return static_cast<const SDKMsgTagC&>(m).m_wTag; }
inline std::int32_t LongValue(const SDKMsgC& m) {
  return static_cast<std::int32_t>(static_cast<const SDKMsgTagLongC&>(m).m_lValue);
}
inline bool IsError(const SDKMsgC& m, int code) {
  return m.GetType() == SDK_MSG_ERROR && static_cast<const SDKMsgErrorC&>(m).m_lError == code;
}
// A scan-done message or an error other than a batch separation: every stage
// drops what it holds for the window and resets its per-window state.
inline bool EndsScan(const SDKMsgC& m) {
  return m.GetType() == SDK_MSG_SCAN_DONE || (m.GetType() == SDK_MSG_ERROR && !IsError(m, PIX_ERR_BATCHSEP));
}
inline SDKMsgPtr MakeLong(std::uint16_t tag, std::intptr_t value) {
  return std::make_unique<SDKMsgTagLongC>(tag, value);
}

// Holding queue of a stage plus the switch that swallows the rest of a
// window after the stage could not allocate its output.
struct SDKStageHoldC {
  SDKMsgListC list;
  bool dropWindow = false;

  // Drops what the stage holds, a window drop included (before a new scan).
  std::size_t Clear() {
    dropWindow = false;
    return list.Clear();
  }

  // While a window is being dropped: swallows its messages up to and with the
  // window end (the application already finished the window at the error).
  // Returns true when the message was swallowed.
  bool Swallow(SDKMsgPtr& m) {
    if (!dropWindow) return false;
    const int k = m->GetType();
    if (k == SDK_MSG_DATA || k == SDK_MSG_BARDATAREADY || IsTagMsg(*m) || k == SDK_MSG_WINDOW_DONE) {
      if (k == SDK_MSG_WINDOW_DONE) dropWindow = false;
      m.reset();
      return true;
    }
    dropWindow = false;
    return false;
  }

  // The stage could not allocate its output: the window ends with -4500
  // instead of a silently shortened image.
  void FailWindow() {
    list.Clear();
    list.PushBack(std::make_unique<SDKMsgErrorC>(PIX_ERR_MEMORY));
    dropWindow = true;
  }

  // The end of a window in a stage that builds its own output messages: the
  // partly filled output goes out first, then the window end.
  void EndWindow(SDKMsgDataPtr& out, std::uint32_t used, SDKMsgPtr done) {
    if (out && used > 0) {
      out->SetLength(used);
      list.PushBack(std::move(out));
    }
    list.PushBack(std::move(done));
  }

  // Sends the output message on once it has less than `room` bytes left.
  void ShipWhenFull(SDKMsgDataPtr& out, std::uint32_t used, std::uint32_t room = 1) {
    if (out->GetCapacity() - used >= room) return;
    out->SetLength(used);
    list.PushBack(std::move(out));
  }

  // The common GetBuffer of a stage: held messages first, then the next one
  // from below through the stage's own rules (which answer null for a
  // message they held or deleted).
  template <class Pull, class Proc>
  SDKMsgPtr Run(Pull&& pull, Proc&& proc) {
    for (;;) {
      if (!list.Empty()) return list.PopFront();
      SDKMsgPtr m = pull();
      if (!m) return nullptr;
      if (Swallow(m)) continue;
      if (SDKMsgPtr out = proc(std::move(m))) return out;
    }
  }
};

}  // namespace sdk

// Holds a window's start and tags back until its first data (or its end), so
// that a window that fails before any data reaches the application as the
// error alone.
class SDKWindowHoldStageC : public SDKScanAheadQueueC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  int PutBuffer(SDKMsgPtr msg) override;
  // Empties the base queue and every stage's holding queue and per-window
  // state; used before a new scan.
  virtual std::size_t ClearAll() override;

 protected:
  // Output messages of the converting stages. Returns null when memory runs
  // out; the stage then ends the window with -4500.
  virtual SDKMsgDataPtr AllocateOutput(std::uint32_t capacity, bool zeroFill);
  // Opens a new output message when none is open. False when memory ran out.
  bool OpenOutput(SDKMsgDataPtr& out, std::uint32_t& used, std::uint32_t capacity, bool zeroFill) {
    if (out) return true;
    out = AllocateOutput(capacity, zeroFill);
    used = 0;
    return out != nullptr;
  }
  // The error that replaces a window whose output could not be allocated.
  static SDKMsgPtr OutOfMemoryError() { return std::make_unique<SDKMsgErrorC>(PIX_ERR_MEMORY); }

 private:
  SDKMsgListC m_hold;
  bool m_bInWindow = false;
};
