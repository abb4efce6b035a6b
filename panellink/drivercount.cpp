#include "panellink/drivercount.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr int kSlots = 128;
constexpr DWORD kSlotLockMillis = 5000;

struct Slot {
  LONG pid;    // 0: free
  LONG nonce;  // tells a reused process id apart
  LONG count;  // drivers registered by that process
};

struct SharedCount {
  LONG layout;  // non-zero, so the section is initialised data and shared
  Slot slots[kSlots];
};

__attribute__((section("MYDATA"), shared)) SharedCount g_shared = {1, {}};

// This process's own part.
int g_mySlot = -1;
HANDLE g_aliveEvent = nullptr;

void EventName(char (&name)[64], LONG pid, LONG nonce) {
  std::snprintf(name, sizeof name, "VzPanelLink.Driver.%lx.%lx", static_cast<unsigned long>(pid),
                static_cast<unsigned long>(nonce));
}

// The named mutex that guards the slots across processes; a holder that
// died leaves it abandoned, which still hands it over.
class SlotLock {
 public:
  SlotLock() {
    mutex_ = CreateMutexA(nullptr, FALSE, "VzPanelLink.Slots");
    if (mutex_ == nullptr) return;
    const DWORD w = WaitForSingleObject(mutex_, kSlotLockMillis);
    held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  }
  ~SlotLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

bool SlotAlive(const Slot& s) {
  if (g_mySlot >= 0 && &s == &g_shared.slots[g_mySlot]) return true;
  char name[64];
  EventName(name, s.pid, s.nonce);
  HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}

void FreeSlot(Slot& s) {
  s.count = 0;
  s.nonce = 0;
  s.pid = 0;
}

}  // namespace

bool AddProcessDriver() {
  SlotLock lock;
  if (!lock.held()) return false;
  if (g_mySlot < 0) {
    int free = -1;
    for (int i = 0; i < kSlots; ++i) {
      Slot& s = g_shared.slots[i];
      if (s.pid != 0 && !SlotAlive(s)) FreeSlot(s);
      if (s.pid == 0 && free < 0) free = i;
    }
    if (free < 0) return false;
    const LONG pid = LONG(GetCurrentProcessId());
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    const LONG nonce = LONG(t.LowPart ^ GetTickCount()) | 1;
    char name[64];
    EventName(name, pid, nonce);
    g_aliveEvent = CreateEventA(nullptr, TRUE, FALSE, name);
    if (g_aliveEvent == nullptr) return false;
    Slot& s = g_shared.slots[free];
    s.count = 0;
    s.nonce = nonce;
    s.pid = pid;
    g_mySlot = free;
  }
  InterlockedIncrement(&g_shared.slots[g_mySlot].count);
  return true;
}

void RemoveProcessDriver() {
  SlotLock lock;
  if (g_mySlot < 0) return;
  Slot& s = g_shared.slots[g_mySlot];
  if (InterlockedDecrement(&s.count) > 0) return;
  FreeSlot(s);
  g_mySlot = -1;
  CloseHandle(g_aliveEvent);
  g_aliveEvent = nullptr;
}

int32_t LiveDriverCount() {
  SlotLock lock;
  int32_t total = 0;
  for (Slot& s : g_shared.slots) {
    if (s.pid == 0) continue;
    if (!SlotAlive(s)) {
      if (lock.held()) FreeSlot(s);
      continue;
    }
    total += s.count;
  }
  return total;
}

void ReleaseProcessSlot() {
  // No lock here (the loader lock is held): closing the event is enough for
  // other processes to see the slot as dead.
  if (g_aliveEvent != nullptr) CloseHandle(g_aliveEvent);
  g_aliveEvent = nullptr;
  g_mySlot = -1;
}
