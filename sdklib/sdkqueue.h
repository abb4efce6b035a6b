// Queues between the scan thread, the filter threads and the application
// side, with flow control: a byte limit on the image data waiting in a queue
// (the producer pauses after a put while it is exceeded) and a window limit
// (the scan thread pauses at a window end while the application is that many
// windows behind). One producer and one consumer per queue. Waits spin for a
// few microseconds, then sleep on condition variables, so a put wakes a
// waiting consumer at once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "isis/slimsync.h"
#include "sdklib/sdkmsg.h"

// The application's yield procedure, called while a consumer waits; a
// negative answer ends the wait with that code thrown.
using SDKYieldProc = std::function<int()>;

// A short busy wait before a thread sleeps on a queue: the other thread
// usually answers within microseconds (a consumer takes a 64 KB piece in a
// few), while a sleep and its wake-up through the kernel cost more than that
// on both threads, once per message when a queue runs at its limit. When the
// other side is slow (a real device, a slow application) spinning is wasted,
// so after a spin that ended in a sleep anyway the next few waits sleep at
// once. Used by the one thread that waits at a given point.
class SDKSpinGateC {
 public:
  // Spins until the flag is set or the spin time is over; returns the flag.
  bool Spin(const std::atomic<bool>& flag) noexcept;

 private:
  static constexpr int kSleepsAfterMiss = 4;
  std::atomic<int> m_nSkip{0};
};

// How long waiting consumers took to run again after the put that ended
// their wait: the scan path's per-message latency, for the benchmark and
// diagnostics.
struct SDKWakeStatsC {
  // Bucket k counts wake-ups that took less than 2^k microseconds (the last
  // bucket takes the rest).
  static constexpr std::size_t kBuckets = 16;
  std::uint64_t waits = 0;
  std::int64_t maxNs = 0;
  std::array<std::uint64_t, kBuckets> histogram{};
  void Add(std::int64_t ns) noexcept;
  // The smallest bucket bound (in microseconds) below which the given share
  // of the wake-ups lies; 0 without wake-ups.
  std::int64_t QuantileUs(double share) const noexcept;
};

class SDKQueueC {
 public:
  SDKQueueC() = default;
  SDKQueueC(const SDKQueueC&) = delete;
  SDKQueueC& operator=(const SDKQueueC&) = delete;
  // Messages still queued are deleted (an aborted scan leaks no pages).
  virtual ~SDKQueueC() = default;

  // Takes the next message. timeout > 0: null after that many ms without
  // one; timeout <= 0 waits until a message comes. With a yield procedure the
  // wait is cut into 100 ms slices and the procedure is called every slice.
  virtual SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category);
  virtual int PutBuffer(SDKMsgPtr msg);
  bool IsEmpty() const;
  // Deletes every queued message; returns how many.
  std::size_t Clear();
  SDKWakeStatsC GetWakeStats() const;
  void ResetWakeStats();

 protected:
  // Time slice between yield calls.
  static constexpr std::uint32_t kYieldSliceMs = 100;

 private:
  mutable sdk::SlimMutex m_mutex;
  sdk::SlimCondition m_cvPut;
  SDKMsgListC m_list;
  std::atomic<bool> m_bHasMessages{false};  // read without the lock while spinning
  SDKSpinGateC m_spin;
  // Under m_mutex: consumers asleep on m_cvPut; when the put that woke them
  // happened.
  int m_nWaiting = 0;
  std::chrono::steady_clock::time_point m_tWakingPut;
  SDKWakeStatsC m_wake;
};

// Byte counter of a flow-limited queue: bytes of data put and not yet taken.
class MaxCountSemaphore {
 public:
  // Adds the bytes; while the count is above the maximum, waits until the
  // consumer has taken enough (timeout <= 0: no limit; else throws -4410).
  int Wait(std::uint32_t bytes, std::int32_t timeout);
  // The two halves of Wait, for a producer that must count its bytes before
  // the consumer can see (and release) them.
  void Add(std::uint32_t bytes);
  int WaitWithin(std::int32_t timeout);
  void Release(std::uint32_t bytes);
  void SetMaximum(std::uint32_t bytes);
  std::uint32_t GetCount() const;
  // Lets every paused and later producer go on at once, until Resume.
  void Abort();
  void Resume();
  // Forgets all counted bytes (the queue was emptied without taking them).
  void ResetCount();
  // A producer now would pause until the consumer takes bytes.
  bool IsClosed() const noexcept { return !m_bOpen.load(std::memory_order_acquire); }

 private:
  // Under m_mutex: recomputes m_bOpen after a change.
  void UpdateOpen() noexcept { m_bOpen.store(m_bAborted || m_dwCount <= m_dwMaximum, std::memory_order_release); }

  mutable sdk::SlimMutex m_mutex;
  sdk::SlimCondition m_cv;
  std::uint32_t m_dwCount = 0;
  std::uint32_t m_dwMaximum = 0;
  bool m_bAborted = false;
  int m_nSleeping = 0;              // producers asleep on m_cv
  std::atomic<bool> m_bOpen{true};  // a paused producer may go on; read without the lock while spinning
  SDKSpinGateC m_spin;
};

class SDKMaxCountQueueC : public SDKQueueC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  // Puts the message, then pauses while the waiting bytes exceed the limit.
  int PutBuffer(SDKMsgPtr msg) override;
  MaxCountSemaphore& Semaphore() noexcept { return m_sem; }
  void SetMaximum(std::uint32_t bytes) { m_sem.SetMaximum(bytes); }
  // Before a new scan: deletes every queued message, forgets their bytes
  // and ends an abort, so that the byte limit applies again.
  virtual std::size_t ClearAll();

 protected:
  MaxCountSemaphore m_sem;
};

class SDKScanAheadQueueC : public SDKMaxCountQueueC {
 public:
  int PutBuffer(SDKMsgPtr msg) override;
  // The application side has delivered a window end.
  void FinishedWindow();
  // Before every scan: a window limit of m lets the scan thread pass m - 1
  // window ends without waiting. A limit below 1 counts as 1.
  void ResetSemaphore(std::int32_t maxWindows);
  std::int32_t GetPagesScannedAhead() const noexcept { return m_lPagesScannedAhead.load(); }
  void ClearPagesScannedAhead() noexcept { m_lPagesScannedAhead.store(0); }
  // Releases a scan thread paused by flow control (byte or window limit)
  // and keeps later puts from pausing, until the next ResetSemaphore.
  void AbortWaits();
  // The scan thread waits here for the application (a window end or the
  // byte limit): it goes on only once the application takes data.
  bool IsWaitingForReader() const noexcept { return m_bWindowWait.load() || m_sem.IsClosed(); }

 private:
  std::atomic<bool> m_bWindowWait{false};
  std::atomic<std::int32_t> m_lPagesScannedAhead{0};
  sdk::SlimMutex m_winMutex;
  sdk::SlimCondition m_winCv;
  std::int32_t m_lWindowCount = 0;
  std::int32_t m_lWindowMax = 1;
  bool m_bWindowAborted = false;
};
