// The driver library's entry PixMain, the driver instances it creates and
// destroys, the entry guard, and the error texts and boxes.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "isis/sdkprint.h"
#include "isis/sdkprompt.h"
#include "platform/isisrt.h"
#include "sdklib/sdkdrvr.h"

namespace {

// Re-entry guard of the error-text builder (application thread only).
bool g_bBuildingErrorText = false;

// The failure handler of the allocations that do not come through the
// driver's operator new (over-aligned ones), which do not tell their size:
// the failed allocation ends in std::bad_alloc, reported as -4500.
void NewHandler() {
  SDKOutOfMemory(0);
  throw std::bad_alloc();
}

// The handles of the live instances. A handle is an address the
// application gives back; one that was never opened or is already closed is
// refused before anything behind it is read. The calls in progress on each
// instance are counted, so that its close never frees the object under
// another thread's call.
class LiveHandles {
 public:
  void Add(uintptr_t handle) {
    std::lock_guard lock(m_lock);
    m_handles.insert(handle);
  }
  // Enters a call on a live instance; false for a handle that is none.
  bool Enter(uintptr_t handle) {
    std::lock_guard lock(m_lock);
    if (m_handles.count(handle) == 0) return false;
    Inside& inside = m_inside[handle];
    ++inside.calls;
    ++inside.byThread[std::this_thread::get_id()];
    return true;
  }
  // Leaves a call; the last call out of a closed instance finishes its close.
  void Leave(uintptr_t handle) {
    std::function<void()> close;
    {
      std::lock_guard lock(m_lock);
      auto it = m_inside.find(handle);
      if (--it->second.byThread[std::this_thread::get_id()] == 0) it->second.byThread.erase(std::this_thread::get_id());
      if (--it->second.calls == 0) {
        close = std::move(it->second.close);
        m_inside.erase(it);
      }
    }
    m_left.notify_all();
    if (close) close();
  }
  // True for the one caller that takes a live handle out.
  bool Remove(uintptr_t handle) {
    std::lock_guard lock(m_lock);
    return m_handles.erase(handle) != 0;
  }
  // Runs close once no call of another thread is inside the instance, waiting
  // for them at most boundMs; past it, or while this thread itself is inside,
  // the last call out runs it.
  void CloseWhenLeft(uintptr_t handle, std::chrono::milliseconds bound, std::function<void()> close) {
    {
      std::unique_lock lock(m_lock);
      // A callback of the application may close the instance from inside a
      // call on the same thread: that call is not waited for.
      const auto calls = [&] {
        auto it = m_inside.find(handle);
        return it == m_inside.end() ? 0 : it->second.calls;
      };
      const auto own = [&] {
        auto it = m_inside.find(handle);
        if (it == m_inside.end()) return 0;
        auto mine = it->second.byThread.find(std::this_thread::get_id());
        return mine == it->second.byThread.end() ? 0 : mine->second;
      };
      m_left.wait_for(lock, bound, [&] { return calls() <= own(); });
      if (calls() > 0) {
        m_inside[handle].close = std::move(close);
        return;
      }
    }
    close();
  }
  // A closed block is freed only after some later ones, so that a new
  // instance does not at once get the address of a handle just closed, which
  // a stale message would otherwise reach.
  void Retire(HGLOBAL memory) {
    HGLOBAL oldest = nullptr;
    {
      std::lock_guard lock(m_lock);
      m_retired.push_back(memory);
      if (m_retired.size() <= kRetiredBlocks) return;
      oldest = m_retired.front();
      m_retired.pop_front();
    }
    GlobalFree(oldest);
  }

 private:
  static constexpr size_t kRetiredBlocks = 64;
  struct Inside {
    int calls = 0;
    std::map<std::thread::id, int> byThread;  // the calls each thread is inside
    std::function<void()> close;              // a close left to the last call out
  };
  std::mutex m_lock;
  std::condition_variable m_left;
  std::set<uintptr_t> m_handles;
  std::map<uintptr_t, Inside> m_inside;
  std::deque<HGLOBAL> m_retired;
};

LiveHandles& Handles() {
  static LiveHandles handles;
  return handles;
}

// A call on a live instance, counted while it runs.
class InsideCall {
 public:
  explicit InsideCall(uintptr_t handle) : m_handle(handle), m_entered(Handles().Enter(handle)) {}
  ~InsideCall() {
    if (m_entered) Handles().Leave(m_handle);
  }
  InsideCall(const InsideCall&) = delete;
  InsideCall& operator=(const InsideCall&) = delete;
  bool Entered() const { return m_entered; }

 private:
  uintptr_t m_handle;
  bool m_entered;
};

// How long the close of an instance waits for other threads' calls on it to
// come back (a cancelled page request does within a second) before it leaves
// the freeing to the last of them.
constexpr std::chrono::milliseconds kCallsLeaveBound{5000};

}  // namespace

SDKDriverLockC::SDKDriverLockC(SDKDriverBaseC* driver) : m_pDriver(driver) {
  if (m_pDriver && m_pDriver->m_nLockCount++ == 0) PixLocSetActive(m_pDriver->m_szModuleName);
}

SDKDriverLockC::~SDKDriverLockC() {
  if (m_pDriver && --m_pDriver->m_nLockCount == 0) PixLocSetActive(nullptr);
}

int32_t SDKGetErrorText(SDKDriverBaseC* driver, int32_t code, char* text) {
  if (code >= 0) {
    if (text) *text = '\0';
    return 0;
  }
  uint32_t u = static_cast<uint32_t>(code);
  if (!driver && (u >> 16) != 0xFFFFu) u = (u >> 16) | 0xFFFF0000u;
  const int16_t code16 = SDKErrorCode16(static_cast<int32_t>(u));
  if (!text) return code16;
  if (g_bBuildingErrorText) {
    *text = '\0';
    return code16;
  }
  g_bBuildingErrorText = true;
  char first[132] = {};
  char second[256] = {};
  bool named = false;
  if (driver) {
    PixErrorText(0, driver->m_pDriverBlock, static_cast<int32_t>(u), first, sizeof first);
    const int32_t who = static_cast<int32_t>((u & 0xFFFFu) | 0xFF800000u);
    named = PixErrorText(0, driver->m_pDriverBlock, who, second, sizeof second) >= 0;
  } else {
    PixErrorText(0, nullptr, static_cast<int32_t>(u), first, sizeof first);
  }
  if (named)
    std::snprintf(text, 400, "%s [%s] (%d)", first, second, code16);
  else
    std::snprintf(text, 400, "%s (%d)", first, code16);
  g_bBuildingErrorText = false;
  return code16;
}

int32_t SDKShowError(SDKDriverBaseC* driver, int32_t code) {
  if (code >= 0) return 0;
  SDKDriverLockC lock(driver);
  char text[400];
  const int32_t code16 = SDKGetErrorText(driver, code, text);
  char caption[128];
  SDKLocalize("MERVIK Error", caption, sizeof caption);
  HWND owner = nullptr;
  if (driver && driver->m_dwDialogActive && driver->m_hOwnerWnd) owner = driver->m_hOwnerWnd;
  SDKPrompt(owner, text, caption, MB_OK | MB_ICONINFORMATION);
  return code16;
}

bool SDKDriverBaseC::RetryHungCommand() {
  SDKDriverLockC lock(this);
  char text[512], caption[128];
  SDKLocalize(kHungCommandText, text, sizeof text);
  SDKLocalize(kHungCommandCaption, caption, sizeof caption);
  return SDKPrompt(nullptr, text, caption, kHungCommandStyle) == SDK_ANSWER_RETRY;
}

extern "C" int32_t PixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  message &= 0xFFFFu;
  if (message == PIX_DRV_NDRIVER) {
    std::set_new_handler(NewHandler);
    auto* caller = static_cast<SDKDriverLink*>(lParam2);
    if (!caller) return PIX_ERR_PARAM;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, sizeof(SDKDriverBlock));
    if (!memory) {
      SDKOutOfMemory(sizeof(SDKDriverBlock));
      return PIX_ERR_MEMORY;
    }
    auto* block = static_cast<SDKDriverBlock*>(GlobalLock(memory));
    if (!block) {
      GlobalFree(memory);
      return PIX_ERR_MEMORY;
    }
    std::memset(block, 0, sizeof *block);
    block->wSize = sizeof(SDKDriverBlock);
    block->link.pEntry = caller->pEntry;
    block->link.dwFirst = caller->dwFirst;
    block->link.dwLast = caller->dwLast;
    block->link.hDriver = reinterpret_cast<uintptr_t>(block);
    caller->hDriver = reinterpret_cast<uintptr_t>(block);
    SDKDriverBaseC* driver = nullptr;
    try {
      driver = CreateDriverObject();
    } catch (...) {
      driver = nullptr;
    }
    if (!driver) {
      GlobalUnlock(memory);
      GlobalFree(memory);
      caller->hDriver = 0;
      return PIX_ERR_MEMORY;
    }
    block->pDriver = driver;
    block->hMemory = memory;
    driver->m_pDriverBlock = block;
    Handles().Add(block->link.hDriver);
    return driver->HandleMessage(block, message, lParam1, lParam2);
  }

  const auto refuse = [&] {
    SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "PixMain: message %04x for handle %08llx, which is not an open instance",
                  static_cast<unsigned>(message), static_cast<unsigned long long>(hDriver));
    return PIX_ERR_PARAM;
  };
  auto* block = reinterpret_cast<SDKDriverBlock*>(hDriver);

  if (message == PIX_DRV_EDRIVER) {
    if (!Handles().Remove(hDriver)) return refuse();
    HGLOBAL memory = static_cast<HGLOBAL>(block->hMemory);
    SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "beginning of edriver, count = %d",
                  memory ? static_cast<int>(GlobalFlags(memory) & GMEM_LOCKCOUNT) : 0);
    SDKDriverBaseC* driver = block->pDriver;
    if (driver) {
      driver->HandleMessage(block, message, lParam1, lParam2);
      // The scan threads end before any part of the object goes, whatever
      // the derived class; a thread that will not end keeps the object and
      // its block alive rather than have it touch freed memory or hang here.
      if (!driver->ShutdownScan()) {
        SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "edriver: scan thread did not end; the instance is left behind");
        return 0;
      }
    }
    Handles().CloseWhenLeft(hDriver, kCallsLeaveBound, [block, driver, memory] {
      block->pDriver = nullptr;
      delete driver;
      if (memory) {
        std::memset(block, 0, sizeof *block);
        GlobalUnlock(memory);
        Handles().Retire(memory);
      }
    });
    return 0;
  }

  const InsideCall call(hDriver);
  if (!call.Entered()) return refuse();
  if (SDKDriverBaseC* driver = block->pDriver) return driver->HandleMessage(block, message, lParam1, lParam2);
  return 0;
}
