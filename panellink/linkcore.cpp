// Registration of drivers and the exports that only notify the panel.
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "panellink/drivercount.h"
#include "panellink/linkstate.h"
#include "panellink/panelchannel.h"
#include "panellink/panellink.h"
#include "panellink/panelproto.h"

namespace {

// A driver's cancel callback and the pointer handed back to it at each call. Stored entries have a
// non-null check, because SetCancelCheck erases the entry when given null.
struct CancelTest {
  PanelCancelCheck check;
  void* context;
};
// Guards g_cancelTests only and is not held while a driver's callback runs.
std::mutex g_cancelLock;
std::map<uint32_t, CancelTest> g_cancelTests;

}  // namespace

// Built on the first call, which C++ makes thread-safe, so it does not depend on the order of
// static initialisation.
DriverHandleTable& Handles() {
  static DriverHandleTable table;
  return table;
}

void SetCancelCheck(uint32_t handle, PanelCancelCheck check, void* context) {
  std::lock_guard g(g_cancelLock);
  if (check == nullptr)
    g_cancelTests.erase(handle);
  else
    g_cancelTests[handle] = {check, context};
}

void DropCancelCheck(uint32_t handle) { SetCancelCheck(handle, nullptr, nullptr); }

// Copies the entry and releases the lock before calling out. A callback that itself calls
// SetPanelCancelCheck would otherwise lock the same non-recursive mutex twice. A handle without a
// test counts as not cancelled.
bool CancelRequested(uint32_t handle) {
  CancelTest t{};
  {
    std::lock_guard g(g_cancelLock);
    auto it = g_cancelTests.find(handle);
    if (it == g_cancelTests.end()) return false;
    t = it->second;
  }
  return t.check(t.context) != 0;
}

extern "C" {

int32_t RegisterDriver() {
  // A refused registration has no effect at all: the panel is not told to
  // reset for a driver that will not exist.
  const uint32_t handle = Handles().Add();
  if (handle == 0) return 0;
  // The handle is already in this process's table, so it is taken out again when the shared count
  // cannot be raised; otherwise KnownHandle would accept a driver that was refused.
  if (!AddProcessDriver()) {
    Handles().Remove(handle);
    return 0;
  }
  // Reached only when both registrations succeeded, and done before the panel is told, so nothing
  // kept for an earlier driver is applied to the new one.
  ClearSettingSizeCache();
  ForgetPanelSettings();
  ClearInterfaceValues();
  SendToPanel(WM_REGISTER_DRIVER, 1, 0);
  return static_cast<int32_t>(handle);
}

int32_t UnregisterDriver(int32_t handle) {
  // Removing the handle is also the check: a second call with the same handle, even from another
  // thread, stops here and cannot lower the process count twice.
  if (!Handles().Remove(static_cast<uint32_t>(handle))) return kUnknownHandle;
  RemoveProcessDriver();
  DropCancelCheck(static_cast<uint32_t>(handle));
  return SendToPanel(WM_REGISTER_DRIVER, 0, 0).Result();
}

// Looks at the drivers of all live processes, not only this one's.
int32_t IsDriverRegistered() { return LiveDriverCount() > 0 ? 1 : 0; }

// Attaching and detaching change no state; they only report whether the handle is known.
int32_t AttachPanel(int32_t handle) { return KnownHandle(handle) ? 0 : kUnknownHandleAttach; }
int32_t DetachPanel(int32_t handle) { return KnownHandle(handle) ? 0 : kUnknownHandleAttach; }

int32_t SetPanelCancelCheck(int32_t handle, PanelCancelCheck check, void* context) {
  if (!KnownHandle(handle)) return kUnknownHandleAttach;
  SetCancelCheck(static_cast<uint32_t>(handle), check, context);
  return 0;
}

int32_t ClosePanel(int32_t handle) {
  // An unknown handle gives 0 here, not kUnknownHandle, and nothing is sent.
  if (!KnownHandle(handle)) return 0;
  return SendToPanel(WM_CLOSE_PANEL, 0, 0).Result();
}

int32_t DoRescan(int32_t handle) {
  if (!KnownHandle(handle)) return 0;
  return SendToPanel(WM_DO_RESCAN, 0, 0).Result();
}

int32_t SendDriverStatus(int32_t handle, int32_t type, int32_t value) {
  if (!KnownHandle(handle)) return kUnknownHandle;
  // The value goes in the high half and the type in the low half: type 2 with value 5 gives
  // 0x00050002. The mask keeps a negative type from overwriting the value's half, and only the low
  // 16 bits of the value fit.
  const uint32_t packed = (static_cast<uint32_t>(value) << 16) | (static_cast<uint32_t>(type) & 0xFFFF);
  WritePanelInt(kValueDriverStatus, static_cast<int32_t>(packed));
  return SendToPanel(WM_SEND_DRIVERSTATUS, WordOf(type), LongOf(value)).Result();
}

int32_t SendInterfaceToPanel(int32_t handle, int32_t layer, int32_t interfaceNumber, const char* deviceName,
                             const char* internalName, int32_t maxTransfer) {
  if (!KnownHandle(handle)) return 0;
  // Written before the message, so the panel reads the new values when it reacts.
  WritePanelDword(kValueLayer, static_cast<uint32_t>(layer));
  WritePanelDword(kValueInterface, static_cast<uint32_t>(interfaceNumber));
  WritePanelString(kValueDeviceName, deviceName);
  WritePanelString(kValueDeviceInternalName, internalName);
  WritePanelDword(kValueMaxTransferSize, static_cast<uint32_t>(maxTransfer));
  return SendToPanel(WM_SEND_INTERFACE, 0, 0).Result();
}

int32_t SendMeToPanel(int32_t handle, const char* programPath) {
  if (!KnownHandle(handle)) return 0;
  AddLauncherEntry(programPath);
  return SendToPanel(WM_SEND_ME, 0, 0).Result();
}

int32_t SendScsiIdToPanel(int32_t handle, int32_t hostAdapter, int32_t target) {
  if (!KnownHandle(handle)) return 0;
  WritePanelDword(kValueHaId, static_cast<uint32_t>(hostAdapter));
  WritePanelDword(kValueTargetId, static_cast<uint32_t>(target));
  return SendToPanel(WM_SEND_SCSIID, WordOf(hostAdapter), LongOf(target)).Result();
}

int32_t SendStatusBarText(int32_t handle, const char* text) {
  if (!KnownHandle(handle)) return 0;
  // A null or empty text answers 1 without a message. The null test must come first, as text[0] is
  // read next.
  if (text == nullptr || text[0] == 0) return 1;
  // The message carries no text: the panel only takes note.
  return SendToPanel(WM_SEND_STATUSBARTEXT, 0, 0).Result();
}

int32_t SetPanelCount(int32_t handle, int32_t count) {
  if (!KnownHandle(handle)) return 0;
  // Sent at every sheet from inside the driver's read, and nothing depends
  // on the answer: the driver does not wait for the panel to show it.
  return NotifyPanel(WM_SET_PANELCOUNT, WordOf(count), 0).Result();
}

int32_t SetSimulationMode(int32_t handle, int32_t flag) {
  if (!KnownHandle(handle)) return 0;
  // Only the low byte of the flag counts, so 0x100 is sent as 0.
  return SendToPanel(WM_SET_SIMULATIONMODE, WordOf(flag & 0xFF), 0).Result();
}

// Takes no handle, so the message goes out even when this process has no registered driver.
int32_t StopScan() { return SendToPanel(WM_STOP_SCAN, 0, 0).Result(); }

int32_t GetPanelStatusInfo() {
  // The stored button is read only while a panel exists, so a value left behind by a closed panel
  // is not reported.
  if (!PanelExists()) return kButtonNone;
  return ReadPanelInt(kValueButton, kButtonNone);
}

int32_t SetPanelStatusInfo(int32_t value) { return static_cast<int32_t>(WritePanelInt(kValueButton, value)); }

}  // extern "C"

// At process exit reserved is non-null and nothing is done here: Windows closes the process's
// event handle itself, which marks the slot as dead for the other processes.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Unloaded by FreeLibrary with drivers still registered: they go with it.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseProcessSlot();
  return TRUE;
}
