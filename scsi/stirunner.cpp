#include "scsi/stirunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "isis/slimsync.h"

// The hand-over between caller and thread is a slim lock and a condition
// variable: they wait in the process, where an event costs a round trip to the
// system for every set, reset and wait, several per READ of a page.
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
  // Under lock. Which request was handed over last and which one the device
  // gave back last: the end of a request a caller gave up on can come after
  // the caller sent the next one.
  bool quit = false;
  uint32_t jobSeq = 0, doneSeq = 0;
  std::atomic<bool> busy{false};
  // The request as the device sees it: its blocks and data are the
  // runner's, never the caller's. The data block only grows, and is not
  // cleared when it does: every request fills the part it uses first.
  StiScsiRequest request{};
  StiScsiStatus status{};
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
    std::unique_lock locked(s.lock);
    for (;;) {
      s.changed.wait(locked, [&] { return s.quit || s.jobSeq != s.doneSeq; });
      if (s.quit) break;
      const uint32_t seq = s.jobSeq;
      locked.unlock();
      DWORD actual = 0;
      const HRESULT result = s.device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &s.request, 0,
                                              nullptr, 0, &actual);
      locked.lock();
      s.result = result;
      s.doneSeq = seq;
      s.busy.store(false, std::memory_order_release);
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
                                              const std::atomic<bool>* abandon, uint32_t graceMs) {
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

  const bool hasData = request.pData && request.dwDataLength;
  // The thread is idle (not busy): the request's blocks are the caller's to fill.
  if (hasData && s.capacity < request.dwDataLength) {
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
  if (hasData) {
    if (request.dwDirection == STI_DIR_OUT || request.dwDirection == STI_DIR_IN)
      std::memcpy(s.data.get(), request.pData, request.dwDataLength);  // keeps what a short read leaves
    s.request.pData = s.data.get();
  } else {
    s.request.pData = nullptr;
  }
  s.result = S_OK;

  {
    std::unique_lock locked(s.lock);
    const uint32_t seq = ++s.jobSeq;
    s.busy.store(true, std::memory_order_release);
    s.changed.notify_all();
    const auto done = [&] { return s.doneSeq == seq; };
    // The giving up comes from another thread without a signal of its
    // own: the wait looks at it every slice.
    constexpr uint32_t kSliceMs = 50;
    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    while (!done()) {
      if (abandon && abandon->load()) {
        if (s.changed.wait_for(locked, std::chrono::milliseconds(graceMs), done)) break;
        return Outcome::Abandoned;
      }
      if (waitMs != INFINITE && waited() >= waitMs) return Outcome::TimedOut;
      uint32_t slice = abandon ? kSliceMs : waitMs;
      if (waitMs != INFINITE) slice = std::min<uint32_t>(slice, waitMs - uint32_t(waited()));
      if (slice == INFINITE)
        s.changed.wait(locked, done);
      else
        s.changed.wait_for(locked, std::chrono::milliseconds(slice), done);
    }
  }
  // The thread is idle again and touches the request's blocks only for the next one.
  if (request.pStatus) *request.pStatus = s.status;
  if (hasData && request.dwDirection == STI_DIR_IN) std::memcpy(request.pData, s.data.get(), request.dwDataLength);
  result = s.result;
  return Outcome::Done;
}
