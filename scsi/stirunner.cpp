#include "scsi/stirunner.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "isis/slimsync.h"
#include "platform/readprofile.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long each side looks for the other before it sleeps: the caller for
// the end of a READ of a sheet (about a millisecond of the scanner's work),
// the thread for the next request.
constexpr auto kCallerLook = std::chrono::microseconds(1500);
constexpr auto kThreadLook = std::chrono::microseconds(300);

// Looking only pays while the other side runs at the same time: not on one
// processor. The process's processors are asked again now and then, since a
// program may change them while it runs.
bool SeveralProcessors() {
  static std::atomic<int64_t> askedAt{INT64_MIN / 2};
  static std::atomic<bool> several{false};
  const int64_t now = Clock::now().time_since_epoch().count();
  const int64_t interval = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)).count();
  if (now - askedAt.load(std::memory_order_relaxed) > interval) {
    askedAt.store(now, std::memory_order_relaxed);
    DWORD_PTR process = 0, system = 0;
    several.store(GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && std::popcount(process) > 1,
                  std::memory_order_relaxed);
  }
  return several.load(std::memory_order_relaxed);
}

// Looks at `ready` until it holds or `span` has passed.
template <class Ready>
bool LookUntil(Ready ready, Clock::duration span) {
  if (!SeveralProcessors()) return ready();
  const auto until = Clock::now() + span;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    YieldProcessor();
    if (i % 64 == 0 && Clock::now() >= until) return ready();
  }
}

// One side's looks. A look pays only while the other side usually answers
// within it: one that comes back empty-handed (a long command, a machine
// whose processors are all busy) makes this side sleep at once for the next
// hand-overs, and then try again.
class Looker {
 public:
  explicit Looker(Clock::duration span) : m_span(span) {}
  template <class Ready>
  bool LookFor(Ready ready) {
    if (m_skip > 0) {
      --m_skip;
      return ready();
    }
    if (LookUntil(ready, m_span)) return true;
    m_skip = kSkipAfterMiss;
    return false;
  }

 private:
  static constexpr uint32_t kSkipAfterMiss = 16;
  Clock::duration m_span;
  uint32_t m_skip = 0;
};

}  // namespace

// Which request was handed over last and which one the device gave back last
// are written under the lock and read without it while a side looks: the end
// of a request a caller gave up on can come after the caller sent the next one.
struct StiEscapeRunner::Shared {
  explicit Shared(IStiDevice* d) : device(d) {
    if (!device) return;
    device->AddRef();
    // The library that holds the device's code stays loaded while a
    // request may still be inside it: a request left to the thread can
    // come back after its owner has let the library go.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(*reinterpret_cast<void**>(device)), &deviceModule);
  }
  ~Shared() {
    if (device) device->Release();
    if (deviceModule) FreeLibrary(deviceModule);
  }
  IStiDevice* device;
  HMODULE deviceModule = nullptr;
  sdk::SlimMutex lock;
  sdk::SlimCondition changed;
  bool quit = false;
  std::atomic<uint32_t> jobSeq{0}, doneSeq{0};
  std::atomic<bool> busy{false};
  Looker callerLooks{kCallerLook};  // used by the caller of the moment (callers take turns)
  // The request as the device sees it. Its status block is always the
  // runner's; its data is the runner's block, or the caller's area, which
  // the request holds until it comes back. The data block only grows, and is
  // not cleared when it does: every request fills the part it uses first.
  StiScsiRequest request{};
  StiScsiStatus status{};
  std::shared_ptr<ReadArea> area;
  std::unique_ptr<uint8_t[]> data;
  uint32_t capacity = 0;
  HRESULT result = S_OK;
};

namespace {

DWORD WINAPI RunnerThread(void* parameter) {
  // The thread keeps the module that holds this code loaded until it ends,
  // even when it outlives the object that started it.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunnerThread), &self);
  {
    std::unique_ptr<std::shared_ptr<StiEscapeRunner::Shared>> owned(
        static_cast<std::shared_ptr<StiEscapeRunner::Shared>*>(parameter));
    StiEscapeRunner::Shared& s = **owned;
    const auto pending = [&] { return s.jobSeq.load(std::memory_order_acquire) != s.doneSeq.load(); };
    Looker looks(kThreadLook);
    std::unique_lock locked(s.lock);
    for (;;) {
      if (!s.quit && !pending()) {
        locked.unlock();
        looks.LookFor(pending);
        locked.lock();
      }
      s.changed.wait(locked, [&] { return s.quit || pending(); });
      if (s.quit) break;
      const uint32_t seq = s.jobSeq.load();
      locked.unlock();
      DWORD actual = 0;
      HRESULT result;
      {
        readprofile::Timer timer(&readprofile::Counters::escapeNs);
        result = s.device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &s.request, 0, nullptr, 0,
                                  &actual);
      }
      locked.lock();
      s.result = result;
      // A lost area is released here when its owner has let it go already.
      s.area.reset();
      s.busy.store(false, std::memory_order_release);
      s.doneSeq.store(seq, std::memory_order_release);
      s.changed.notify_all();
    }
  }
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

}  // namespace

StiEscapeRunner::StiEscapeRunner(IStiDevice* device) : m_shared(std::make_shared<Shared>(device)) {
  if (!device) return;
  auto* start = new std::shared_ptr<Shared>(m_shared);
  m_hThread = CreateThread(nullptr, 0, &RunnerThread, start, 0, nullptr);
  if (!m_hThread) delete start;
}

StiEscapeRunner::~StiEscapeRunner() {
  if (!m_hThread) return;
  const bool idle = !m_shared->busy.load();
  {
    std::lock_guard locked(m_shared->lock);
    m_shared->quit = true;
    m_shared->changed.notify_all();
  }
  // An idle thread ends at once; one still inside a request is left to
  // end when the device gives the request back.
  if (idle) WaitForSingleObject(m_hThread, 5000);
  CloseHandle(m_hThread);
}

bool StiEscapeRunner::Busy() const { return m_shared->busy.load(std::memory_order_acquire); }

StiEscapeRunner::Outcome StiEscapeRunner::Run(StiScsiRequest& request, uint32_t waitMs, HRESULT& result,
                                              const std::atomic<bool>* abandon, uint32_t graceMs,
                                              std::shared_ptr<ReadArea> area) {
  Shared& s = *m_shared;
  if (!m_hThread) {
    // No thread could be made: the request goes straight to the device.
    DWORD actual = 0;
    result = s.device ? s.device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &request, 0,
                                         nullptr, 0, &actual)
                      : E_HANDLE;
    return Outcome::Done;
  }
  if (Busy()) return Outcome::Busy;
  readprofile::Timer whole(&readprofile::Counters::requestNs);
  readprofile::Count(&readprofile::Counters::requests);

  const bool hasData = request.pData && request.dwDataLength;
  const bool inPlace =
      hasData && area && request.dwDirection == STI_DIR_IN && area->Holds(request.pData, request.dwDataLength);
  const bool copied = hasData && !inPlace;
  // The thread is idle (not busy): the request's blocks are the caller's to fill.
  if (copied && s.capacity < request.dwDataLength) {
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[request.dwDataLength]);
    if (!bigger) {
      result = E_OUTOFMEMORY;
      return Outcome::Done;
    }
    s.data = std::move(bigger);
    s.capacity = request.dwDataLength;
  }
  s.request = request;
  s.status = request.pStatus ? *request.pStatus : StiScsiStatus{};
  s.request.pStatus = &s.status;
  s.area = inPlace ? std::move(area) : nullptr;
  if (inPlace) readprofile::Count(&readprofile::Counters::inPlace);
  if (copied) {
    if (request.dwDirection == STI_DIR_OUT || request.dwDirection == STI_DIR_IN) {
      readprofile::Timer copy(&readprofile::Counters::copyNs);
      readprofile::Count(&readprofile::Counters::copiedBytes, request.dwDataLength);
      std::memcpy(s.data.get(), request.pData, request.dwDataLength);  // keeps what a short read leaves
    }
    s.request.pData = s.data.get();
  } else if (!hasData) {
    s.request.pData = nullptr;
  }
  s.result = S_OK;

  const uint32_t seq = s.jobSeq.load() + 1;
  {
    std::lock_guard locked(s.lock);
    s.busy.store(true, std::memory_order_release);
    s.jobSeq.store(seq, std::memory_order_release);
    s.changed.notify_all();
  }
  const auto done = [&] { return s.doneSeq.load(std::memory_order_acquire) == seq; };
  if (!s.callerLooks.LookFor(done)) {
    std::unique_lock locked(s.lock);
    // The giving up comes from another thread without a signal of its
    // own: the wait looks at it every slice.
    constexpr uint32_t kSliceMs = 50;
    const auto start = Clock::now();
    const auto waited = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    const auto leave = [&](Outcome outcome) {
      // The request keeps its area; the area's owner must let it go.
      if (s.area) s.area->MarkLost();
      return outcome;
    };
    while (!done()) {
      if (abandon && abandon->load()) {
        if (s.changed.wait_for(locked, std::chrono::milliseconds(graceMs), done)) break;
        return leave(Outcome::Abandoned);
      }
      if (waitMs != INFINITE && waited() >= waitMs) return leave(Outcome::TimedOut);
      uint32_t slice = abandon ? kSliceMs : waitMs;
      if (waitMs != INFINITE) slice = std::min<uint32_t>(slice, waitMs - uint32_t(waited()));
      if (slice == INFINITE)
        s.changed.wait(locked, done);
      else
        s.changed.wait_for(locked, std::chrono::milliseconds(slice), done);
    }
  }
  // The thread is idle again and touches the request's blocks only for the
  // next one. The status block first, the data after it: the data of a
  // REQUEST SENSE is the sense part of the caller's status block, and the
  // status copied after it would put back the sense bytes it had before.
  if (request.pStatus) *request.pStatus = s.status;
  if (copied && request.dwDirection == STI_DIR_IN) {
    readprofile::Timer copy(&readprofile::Counters::copyNs);
    readprofile::Count(&readprofile::Counters::copiedBytes, request.dwDataLength);
    std::memcpy(request.pData, s.data.get(), request.dwDataLength);
  }
  result = s.result;
  return Outcome::Done;
}
