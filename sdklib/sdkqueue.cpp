/*
 * Carries messages from a producing thread to a consuming one and slows the producer when it gets
 * too far ahead. The base queue guards its list with a mutex, and waiters spin briefly on an
 * atomic flag before sleeping on a condition variable. A derived queue counts the bytes of queued
 * data in MaxCountSemaphore and makes the putter wait above a maximum. A further one also holds
 * the putter after each finished window until the consumer has earned it a credit. Aborting opens
 * both waits until they are reset.
 */
#include "sdklib/sdkqueue.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "platform/processors.h"
#include "platform/readprofile.h"
#include "sdklib/sdkqtrace.h"
#include "sdklib/sdktick.h"

using sdk::Trace;

namespace {

using Clock = std::chrono::steady_clock;

// Short kind names of the queue's own trace lines.
constexpr const char* kTakenNames[10] = {"WINDOW_START", "WINDOW_DONE", "TAG_LONG", "DATA",         "ERROR",
                                         "SCAN_DONE",    "TAG_ASCII",   "TAG_RAT",  "BARDATAREADY", "NEXTPAGE"};

// The casts rely on GetType matching the concrete class. Called with the queue unlocked, on a
// message that already belongs to the taker.
void TraceTaken(const void* queue, const SDKMsgC& msg, int category) {
  if (!sdk::TraceEnabled(category)) return;
  const int kind = msg.GetType();
  Trace(category, "SDKQueueC(0x%p)::GetBuffer() returning 0x%p", queue, static_cast<const void*>(&msg));
  Trace(category, "pTemp->GetType() = %d", kind);
  switch (kind) {
    case SDK_MSG_TAG_LONG: {
      const auto& t = static_cast<const SDKMsgTagLongC&>(msg);
      Trace(category, "SDKQueueC(0x%p)::GetBuffer returning TAG_LONG wTag=0x%x  lValue=%ld", queue, t.m_wTag,
            static_cast<long>(t.m_lValue));
      break;
    }
    case SDK_MSG_TAG_ASCII: {
      const auto& t = static_cast<const SDKMsgTagAsciiC&>(msg);
      Trace(category, "SDKQueueC(0x%p)::GetBuffer returning TAG_ASCII wTag=0x%x  lpcValue=%s", queue, t.m_wTag,
            t.GetValue());
      break;
    }
    default:
      if (kind >= 0 && kind < 10)
        Trace(category, "SDKQueueC(0x%p)::GetBuffer returning %s", queue, kTakenNames[kind]);
      else
        Trace(category, "SDKQueueC(0x%p)::GetBuffer returning unknown message type %d", queue, kind);
  }
}

}  // namespace

// True means the flag was seen set, false only that sleeping is the better choice. Neither is
// proof, so callers check the real condition again under their mutex.
bool SDKSpinGateC::Spin(const std::atomic<bool>& flag) noexcept {
  if (flag.load(std::memory_order_acquire)) return true;
  // On one processor the putter cannot run while this thread spins.
  if (!SeveralProcessorsOfProcess()) return false;
  // After a fruitless spin the next kSleepsAfterMiss calls go straight to sleep. The counter is
  // only a heuristic, so relaxed ordering is enough.
  if (m_nSkip.load(std::memory_order_relaxed) > 0) {
    m_nSkip.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  constexpr auto kSpin = std::chrono::microseconds(20);
  const auto until = Clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (flag.load(std::memory_order_acquire)) return true;
    // The clock is read once in 64 rounds to keep the polling cheap, so the spin may run slightly
    // past its 20 microseconds.
    if (i % 64 == 0 && Clock::now() >= until) break;
  }
  m_nSkip.store(kSleepsAfterMiss, std::memory_order_relaxed);
  return false;
}

// Answers the oldest message, or null once a positive timeout has passed. A timeout of 0 or less
// waits without limit. The yield procedure runs before each attempt with no lock held, and a
// negative answer from it is thrown as the error code.
SDKMsgPtr SDKQueueC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
  for (;;) {
    if (yield) {
      Trace(category, "SDKQueueC(0x%p)::GetBuffer About to yield", static_cast<void*>(this));
      const int r = yield();
      Trace(category, "SDKQueueC(0x%p)::GetBuffer Yield returned %d", static_cast<void*>(this), r);
      if (r < 0) {
        Trace(category, "SDKQueueC(0x%p)::GetBuffer got %d from lpfnYield; throwing", static_cast<void*>(this), r);
        SDKThrow(r);
      }
    }
    // The result is ignored on purpose: another consumer may empty the list before the lock is
    // taken, so only the list itself decides.
    m_spin.Spin(m_bHasMessages);
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return !m_list.Empty(); };
    if (!ready()) {
      // With a yield procedure the sleep is cut into slices of kYieldSliceMs so that it keeps
      // being called; a nearer deadline shortens the slice.
      auto until = yield ? Clock::now() + std::chrono::milliseconds(kYieldSliceMs) : Clock::time_point::max();
      if (timeout > 0) until = std::min(until, deadline);
      Trace(sdk::kTraceUnknown, "SDKQueueC::GetBuffer waiting on m_hEvent");
      // Changed under the mutex, so PutBuffer either sees this waiter and notifies, or has already
      // put its message where the predicate finds it.
      ++m_nWaiting;
      // The unlimited case uses plain wait, which keeps the largest time point out of any deadline
      // arithmetic.
      if (until == Clock::time_point::max())
        m_cvPut.wait(lock, ready);
      else
        m_cvPut.wait_until(lock, until, ready);
      --m_nWaiting;
      if (ready()) {
        // Measures from the put that ended the wait to this moment; the mutex held here also
        // protects m_tWakingPut and the statistics.
        m_wake.Add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_tWakingPut).count());
        if (sdk::TraceEnabled(category)) {
          Trace(category, "SDKQueueC(0x%p)::GetBuffer wait on m_hEvent success; m_Head = 0x%p; about to ResetEvent()",
                static_cast<void*>(this), static_cast<const void*>(m_list.Front()));
          Trace(category, "SDKQueueC(0x%p)::GetBuffer ResetEvent done", static_cast<void*>(this));
        }
      } else {
        Trace(category, "SDKQueueC(0x%p)::GetBuffer wait on m_hEvent failed", static_cast<void*>(this));
      }
    }
    if (ready()) {
      SDKMsgPtr msg = m_list.PopFront();
      // Recomputed under the lock, so the flag agrees with the list whenever the mutex is free.
      m_bHasMessages.store(!m_list.Empty(), std::memory_order_release);
      lock.unlock();
      TraceTaken(this, *msg, category);
      return msg;
    }
    // Tested after the list, so a message that arrives right at the deadline is still delivered.
    if (timeout > 0 && Clock::now() >= deadline) {
      Trace(category, "SDKQueueC(0x%p)::GetBuffer timed out; returning NULL", static_cast<void*>(this));
      return nullptr;
    }
  }
}

int SDKQueueC::PutBuffer(SDKMsgPtr msg) {
  const bool tracing = sdk::TraceEnabled(sdk::kTraceUnknown);
  // Kept for the trace lines only. After the unlock a consumer may already have destroyed the
  // message, so this address must not be followed.
  const void* put = msg.get();
  if (tracing) Trace(sdk::kTraceUnknown, "SDKQueueC(0x%p)::PutBuffer(0x%p) called", static_cast<void*>(this), put);
  bool wake;
  bool wasEmpty;
  const void* head = nullptr;
  {
    std::lock_guard lock(m_mutex);
    // A put into an empty queue ends a consumer's wait: noted for the
    // wake-up statistics. Nobody waiting: no notification to pay for.
    wake = m_nWaiting > 0;
    wasEmpty = m_list.Empty();
    if (wake && wasEmpty) m_tWakingPut = std::chrono::steady_clock::now();
    m_list.PushBack(std::move(msg));
    m_bHasMessages.store(true, std::memory_order_release);
    if (tracing) head = m_list.Front();
  }
  if (tracing && wasEmpty)
    Trace(sdk::kTraceUnknown, "SDKQueueC(0x%p)::PutBuffer about to set m_hEvent", static_cast<void*>(this));
  // Notifying after the unlock spares the woken consumer from running straight into a mutex that
  // is still held.
  if (wake) m_cvPut.notify_one();
  if (tracing)
    Trace(sdk::kTraceUnknown, "SDKQueueC(0x%p)::PutBuffer(0x%p) returning w/m_Head = 0x%p", static_cast<void*>(this),
          put, head);
  return 0;
}

SDKWakeStatsC SDKQueueC::GetWakeStats() const {
  std::lock_guard lock(m_mutex);
  return m_wake;
}

void SDKQueueC::ResetWakeStats() {
  std::lock_guard lock(m_mutex);
  m_wake = {};
}

// Bucket 0 takes waits under 1 microsecond, and bucket k those from 2^(k-1) up to 2^k. For 5000
// ns, us runs 5, 2, 1, 0 and k ends at 3, the bucket for 4 to 8. The last bucket takes everything
// longer.
void SDKWakeStatsC::Add(std::int64_t ns) noexcept {
  ++waits;
  maxNs = std::max(maxNs, ns);
  std::size_t k = 0;
  for (std::int64_t us = ns / 1000; us > 0 && k + 1 < kBuckets; us >>= 1) ++k;
  ++histogram[k];
}

// Answers the upper edge of the bucket where the running total reaches the share, not an exact
// time. With 4 waits, one in bucket 0 and three in bucket 3, a share of 0.5 needs 2 and gives 8.
std::int64_t SDKWakeStatsC::QuantileUs(double share) const noexcept {
  if (waits == 0) return 0;
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < kBuckets; ++k) {
    seen += histogram[k];
    if (static_cast<double>(seen) >= share * static_cast<double>(waits)) return std::int64_t{1} << k;
  }
  return std::int64_t{1} << (kBuckets - 1);
}

bool SDKQueueC::IsEmpty() const {
  std::lock_guard lock(m_mutex);
  return m_list.Empty();
}

std::size_t SDKQueueC::Clear() {
  // Messages are moved out under the lock but destroyed after it, so freeing a long list does not
  // hold up the other thread.
  SDKMsgListC doomed;
  {
    std::lock_guard lock(m_mutex);
    while (SDKMsgPtr m = m_list.PopFront()) doomed.PushBack(std::move(m));
    m_bHasMessages.store(false, std::memory_order_release);
  }
  return doomed.Clear();
}

int MaxCountSemaphore::Wait(std::uint32_t bytes, std::int32_t timeout) {
  Add(bytes);
  return WaitWithin(timeout);
}

// Counts without blocking, so the total may rise above the maximum; WaitWithin is where the
// producer pays for it.
void MaxCountSemaphore::Add(std::uint32_t bytes) {
  std::lock_guard lock(m_mutex);
  m_dwCount += bytes;
  UpdateOpen();
}

// Returns 0 when the count is within the maximum and also after an abort, so 0 alone does not mean
// there is room. A timeout of 0 or less waits without limit.
int MaxCountSemaphore::WaitWithin(std::int32_t timeout) {
  std::unique_lock lock(m_mutex);
  auto within = [this] { return m_bAborted || m_dwCount <= m_dwMaximum; };
  if (within()) return 0;
  Trace(sdk::kTraceUnknown, "Buffer = %lu; Pausing", static_cast<unsigned long>(m_dwCount));
  Trace(sdk::kTraceUnknown, "MaxCountSemaphore about to wait");
  // Released while spinning, because Release needs this mutex to lower the count and open the
  // gate.
  lock.unlock();
  readprofile::Count(&readprofile::Counters::byteWaits);
  const readprofile::Timer paused(&readprofile::Counters::byteWaitNs);
  m_spin.Spin(m_bOpen);
  lock.lock();
  if (!within()) {
    ++m_nSleeping;
    bool over = true;
    if (timeout > 0)
      over = m_cv.wait_for(lock, std::chrono::milliseconds(timeout), within);
    else
      m_cv.wait(lock, within);
    --m_nSleeping;
    if (!over) {
      Trace(sdk::kTraceUnknown, "MaxCountSemaphore returning timeout");
      // The bytes added before the wait stay counted after this throw.
      SDKThrow(PIX_ERR_TIMEOUT);
    }
  }
  Trace(sdk::kTraceUnknown, "MaxCountSemaphore wait over");
  return 0;
}

void MaxCountSemaphore::Release(std::uint32_t bytes) {
  bool wake;
  {
    std::lock_guard lock(m_mutex);
    const bool wasAbove = m_dwCount > m_dwMaximum;
    // Stops at 0 because the count is unsigned: releasing 500 from 300 would otherwise wrap to a
    // huge value and block the producer.
    m_dwCount = bytes > m_dwCount ? 0 : m_dwCount - bytes;
    UpdateOpen();
    // Only the step across the limit wakes sleepers. With a maximum of 1000, going from 1200 to
    // 1100 wakes nobody, and from 1100 to 1000 does.
    const bool restart = wasAbove && m_dwCount <= m_dwMaximum;
    if (restart) Trace(sdk::kTraceUnknown, "Buffer == %lu; Restarting", static_cast<unsigned long>(m_dwCount));
    wake = restart && m_nSleeping > 0;  // a spinning producer sees m_bOpen
  }
  if (wake) m_cv.notify_all();
}

void MaxCountSemaphore::SetMaximum(std::uint32_t bytes) {
  {
    std::lock_guard lock(m_mutex);
    m_dwMaximum = bytes;
    UpdateOpen();
  }
  // A raised maximum can satisfy a waiting producer at once, so each sleeper checks again.
  m_cv.notify_all();
}

std::uint32_t MaxCountSemaphore::GetCount() const {
  std::lock_guard lock(m_mutex);
  return m_dwCount;
}

// Lets present and future waits through until Resume is called; the byte count is left alone.
void MaxCountSemaphore::Abort() {
  {
    std::lock_guard lock(m_mutex);
    m_bAborted = true;
    UpdateOpen();
  }
  m_cv.notify_all();
}

// No notification: ending an abort can only make the wait condition stricter.
void MaxCountSemaphore::Resume() {
  std::lock_guard lock(m_mutex);
  m_bAborted = false;
  UpdateOpen();
}

void MaxCountSemaphore::ResetCount() {
  {
    std::lock_guard lock(m_mutex);
    m_dwCount = 0;
    UpdateOpen();
  }
  m_cv.notify_all();
}

std::size_t SDKMaxCountQueueC::ClearAll() {
  const std::size_t n = Clear();
  // Clear bypasses GetBuffer, so the dropped messages never released their bytes; without this the
  // count would stay too high.
  m_sem.ResetCount();
  m_sem.Resume();  // a scan cleared after an abort is flow-controlled again
  return n;
}

SDKMsgPtr SDKMaxCountQueueC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  SDKMsgPtr msg = SDKQueueC::GetBuffer(timeout, yield, category);
  if (msg && msg->GetType() == SDK_MSG_DATA) m_sem.Release(MsgAs<SDKMsgDataC>(*msg).GetLength());
  return msg;
}

int SDKMaxCountQueueC::PutBuffer(SDKMsgPtr msg) {
  // Counted before the message is visible: a consumer that takes it at once
  // then releases bytes that are already counted.
  const std::uint32_t bytes = msg->GetType() == SDK_MSG_DATA ? MsgAs<SDKMsgDataC>(*msg).GetLength() : 0;
  m_sem.Add(bytes);
  SDKQueueC::PutBuffer(std::move(msg));
  // Waits after the message is queued, so even one message larger than the maximum reaches the
  // consumer, whose taking it ends the wait. Messages other than data add no bytes but can still
  // be held here.
  return m_sem.WaitWithin(0);
}

int SDKScanAheadQueueC::PutBuffer(SDKMsgPtr msg) {
  const int kind = msg->GetType();
  // Raised before the message becomes visible, so the consumer cannot lower the count for a window
  // that has not been added yet.
  if (kind == SDK_MSG_WINDOW_START) m_lPagesScannedAhead.fetch_add(1);
  SDKMaxCountQueueC::PutBuffer(std::move(msg));
  if (kind != SDK_MSG_WINDOW_DONE) return 0;
  Trace(sdk::kTraceUnknown, "Window Done; PageScannedAhead = %ld; Pause?",
        static_cast<long>(m_lPagesScannedAhead.load()));
  std::unique_lock lock(m_winMutex);
  std::optional<readprofile::Timer> paused;
  // Only a real wait is profiled; with a credit at hand, or after an abort, the wait below returns
  // at once.
  if (m_lWindowCount == 0 && !m_bWindowAborted) {
    readprofile::Count(&readprofile::Counters::windowWaits);
    paused.emplace(&readprofile::Counters::windowWaitNs);
  }
  m_bWindowWait = true;
  m_winCv.wait(lock, [this] { return m_bWindowAborted || m_lWindowCount > 0; });
  m_bWindowWait = false;
  // An abort can end the wait with no credit left, so the count must not be taken below 0.
  if (m_lWindowCount > 0) --m_lWindowCount;
  Trace(sdk::kTraceUnknown, "Window Done Continuing");
  return 0;
}

void SDKScanAheadQueueC::FinishedWindow() {
  const std::int32_t ahead = m_lPagesScannedAhead.fetch_sub(1) - 1;
  Trace(sdk::kTraceUnknown, "FinishedWindow; PagesScannedAhead = %ld", static_cast<long>(ahead));
  {
    std::lock_guard lock(m_winMutex);
    // Credits are capped at the maximum, so surplus calls cannot let the producer run further
    // ahead than allowed.
    if (m_lWindowCount < m_lWindowMax) ++m_lWindowCount;
  }
  m_winCv.notify_one();
}

// Sets how many windows may be under way, with 1 as the least. For 3 the count starts at 2: the
// producer passes two finished windows and stops at the third until FinishedWindow is called. For
// 1 it stops after every window.
void SDKScanAheadQueueC::ResetSemaphore(std::int32_t maxWindows) {
  {
    std::lock_guard lock(m_winMutex);
    m_lWindowMax = std::max<std::int32_t>(maxWindows, 1);
    m_lWindowCount = m_lWindowMax - 1;
    m_bWindowAborted = false;
  }
  m_sem.Resume();
}

// Frees a producer held for windows or for bytes. Both stay open until ResetSemaphore; ClearAll
// restores only the byte limit.
void SDKScanAheadQueueC::AbortWaits() {
  {
    std::lock_guard lock(m_winMutex);
    m_bWindowAborted = true;
  }
  m_winCv.notify_all();
  m_sem.Abort();
}
