#include "scsi/stirunner.h"

#include <atomic>
#include <cstring>
#include <vector>

struct StiEscapeRunner::Shared {
    explicit Shared(IStiDevice* d) : device(d) {
        if (device) device->AddRef();
    }
    ~Shared() {
        if (device) device->Release();
        if (jobReady) CloseHandle(jobReady);
        if (jobDone) CloseHandle(jobDone);
    }
    IStiDevice* device;
    HANDLE jobReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE jobDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> quit{false};
    std::atomic<bool> busy{false};
    // Which request the last "done" signal was for: the signal of a request
    // a caller gave up on can come after the caller sent the next one.
    std::atomic<uint32_t> jobSeq{0}, doneSeq{0};
    // The request as the device sees it: its blocks and data are the
    // runner's, never the caller's.
    StiScsiRequest request{};
    StiScsiStatus status{};
    std::vector<uint8_t> data;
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
        for (;;) {
            WaitForSingleObject(s.jobReady, INFINITE);
            if (s.quit.load()) break;
            const uint32_t seq = s.jobSeq.load(std::memory_order_acquire);
            DWORD actual = 0;
            s.result = s.device->Escape(static_cast<STI_RAW_CONTROL_CODE>(STI_ESCAPE_SCSI_REQUEST), &s.request, 0,
                                        nullptr, 0, &actual);
            s.doneSeq.store(seq, std::memory_order_release);
            s.busy.store(false, std::memory_order_release);
            SetEvent(s.jobDone);
            if (s.quit.load()) break;
        }
    }
    if (self) FreeLibraryAndExitThread(self, 0);
    return 0;
}

}  // namespace

StiEscapeRunner::StiEscapeRunner(IStiDevice* device) : m_shared(std::make_shared<Shared>(device)) {
    if (!m_shared->jobReady || !m_shared->jobDone || !device) return;
    auto* start = new std::shared_ptr<Shared>(m_shared);
    m_hThread = CreateThread(nullptr, 0, &RunnerThread, start, 0, nullptr);
    if (!m_hThread) delete start;
}

StiEscapeRunner::~StiEscapeRunner() {
    if (!m_hThread) return;
    const bool idle = !m_shared->busy.load();
    m_shared->quit = true;
    SetEvent(m_shared->jobReady);
    // An idle thread ends at once; one still inside a request is left to
    // end when the device gives the request back.
    if (idle) WaitForSingleObject(m_hThread, 5000);
    CloseHandle(m_hThread);
}

bool StiEscapeRunner::Busy() const { return m_shared->busy.load(std::memory_order_acquire); }

StiEscapeRunner::Outcome StiEscapeRunner::Run(StiScsiRequest& request, uint32_t waitMs, HRESULT& result) {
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
    s.request = request;
    s.status = request.pStatus ? *request.pStatus : StiScsiStatus{};
    s.request.pStatus = &s.status;
    if (hasData) {
        s.data.resize(request.dwDataLength);
        if (request.dwDirection == STI_DIR_OUT || request.dwDirection == STI_DIR_IN)
            std::memcpy(s.data.data(), request.pData, request.dwDataLength);  // keeps what a short read leaves
        s.request.pData = s.data.data();
    } else {
        s.request.pData = nullptr;
    }
    s.result = S_OK;
    const uint32_t seq = s.jobSeq.load(std::memory_order_relaxed) + 1;
    s.jobSeq.store(seq, std::memory_order_release);
    ResetEvent(s.jobDone);
    s.busy.store(true, std::memory_order_release);
    SetEvent(s.jobReady);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = waitMs == INFINITE ? INFINITE : static_cast<DWORD>(now < deadline ? deadline - now : 0);
        if (WaitForSingleObject(s.jobDone, left) != WAIT_OBJECT_0) return Outcome::TimedOut;
        if (s.doneSeq.load(std::memory_order_acquire) == seq) break;
        // A late signal of the request given up on before: wait on for ours.
        ResetEvent(s.jobDone);
        if (s.doneSeq.load(std::memory_order_acquire) == seq) break;
    }

    std::atomic_thread_fence(std::memory_order_acquire);
    if (request.pStatus) *request.pStatus = s.status;
    if (hasData && request.dwDirection == STI_DIR_IN) std::memcpy(request.pData, s.data.data(), request.dwDataLength);
    result = s.result;
    return Outcome::Done;
}
