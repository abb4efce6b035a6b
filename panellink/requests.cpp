// The operator's requests: buttons, the count-only and Separator boxes, the
// prescan box and the prescan dialog.
#include <windows.h>

#include "panellink/linkstate.h"
#include "panellink/panelchannel.h"
#include "panellink/panellink.h"
#include "panellink/panelproto.h"
#include "panellink/panelwaits.h"

namespace {

// The operator works in the prescan dialog; past this the request is given
// up as cancelled rather than hold the scan thread for ever.
constexpr uint32_t kPrescanLimitMillis = 15 * 60 * 1000;

}  // namespace

extern "C" {

int32_t WaitForPanelButton(int32_t handle, int32_t timeoutMillis) {
  if (!KnownHandle(handle)) return -3;
  WritePanelInt(kValueButton, kButtonNone);
  ButtonWaitProbe probe;
  probe.readButton = [] { return GetPanelStatusInfo(); };
  probe.panelExists = [] { return PanelExists(); };
  probe.sleep = [](uint32_t ms) { Sleep(ms); };
  return WaitForButtonValue(timeoutMillis, probe);
}

uint8_t GetCountOnlyStatus() {
  if (!WindowOfClassExists(kPanelDialogClass)) return 0;
  return ReadPanelByte(kValueCountOnly);
}

uint8_t GetSeparatorStatus() {
  if (!WindowOfClassExists(kPanelDialogClass)) return 0;
  const uint8_t checked = ReadPanelByte(kValueSeparator);
  const uint8_t cleared = 0;
  RegWriteValue(HKEY_CURRENT_USER, kPanelKey, kValueSeparator, REG_BINARY, &cleared, sizeof cleared);
  SendToPanel(WM_GET_SEPARATORSTATUS, 0, 0);
  return checked;
}

int32_t IsPrescanChecked(int32_t handle) {
  if (!KnownHandle(handle)) return -1;
  if (!PanelExists()) return -2;
  return ReadPanelInt(kValuePrescan, 0);
}

int32_t PrescanDialog(int32_t handle, int32_t value, int32_t flags) {
  if (!KnownHandle(handle)) return 0;
  if (!PanelExists()) return PRESCAN_PANELNOTFOUND;
  if ((flags & PRESCAN_FLAG_IFCHECKED) && ReadPanelInt(kValuePrescan, 0) != 1) return PRESCAN_NOTCHECKED;
  WritePanelInt(kValuePrescanResult, PRESCAN_PENDING);
  // The panel runs its dialog inside the handler, so this send as a rule
  // returns on its time-out while the dialog is still open.
  SendToPanel(WM_PRESCAN_DIALOG, WordOf(value), LongOf(flags));
  PrescanPollProbe probe;
  probe.readResult = [] { return ReadPanelInt(kValuePrescanResult, PRESCAN_PENDING); };
  probe.panelExists = [] { return PanelExists(); };
  probe.cancelled = [handle] { return CancelRequested(static_cast<uint32_t>(handle)); };
  probe.raiseDialog = [] {
    HWND dialog = FindWindowA(kPrescanDialogClass, nullptr);
    if (dialog == nullptr) return false;
    SetForegroundWindow(dialog);
    return true;
  };
  probe.sleep = [](uint32_t ms) { Sleep(ms); };
  return PollPrescanResult(kPrescanLimitMillis, probe);
}

}  // extern "C"
