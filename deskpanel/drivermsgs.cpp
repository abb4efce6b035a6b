// What the panel does with a driver's panel messages.
#include <windows.h>

#include <cstring>

#include "deskpanel/panelapp.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/resource.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

void OnSendSetting(FieldGroup group, uint32_t bit, int32_t value) {
  // The field goes onto the stored block as it stands: when this message
  // comes late, the panel link has meanwhile merged and stored newer fields
  // itself, and the panel's older copy must not overwrite them.
  Core().block = LoadedScanSetting();
  const DRVSETTING before = Core().block;
  const int32_t feedBefore = Core().block.ManualFeed;
  const bool stored = StoreField(Core().block, group, bit, value);
  // A driver resends every field at each batch start: a field that changes
  // nothing leaves the block, its copy in the registry and the display as
  // they are, and the driver's scan thread is not held up by them.
  if (std::memcmp(&before, &Core().block, sizeof before) == 0) return;
  if (stored && group == FieldGroup::First) {
    switch (bit) {
      case DRVSET_RESOLUTION:
      case DRVSET_SCANNINGSPEED: RefreshResolutionText(); break;
      case DRVSET_BRIGHTNESS:
      case DRVSET_BRIGHTNESSAUTO:
      case DRVSET_CONTRAST:
      case DRVSET_CONTRASTAUTO:
      case DRVSET_USERGAMMA: RefreshBars(); break;
      case DRVSET_SAMPLESPERPIXEL:
      case DRVSET_BITSPERSAMPLE:
      case DRVSET_DITHER:
      case DRVSET_MODEEX:
        RefreshBars();
        RefreshModeText();
        RefreshResolutionText();
        break;
      case DRVSET_DUPLEX:
      case DRVSET_INITIALDUPLEX: RefreshSideSelection(); break;
      case DRVSET_MANUALFEED:
        // A driver sends every field at each batch start; only a feed mode
        // that changed resets the count-only state and the button, or the
        // operator's Stop would be wiped at every sheet.
        if (App().panelDialog && value != feedBefore) Core().OnManualFeedChanged();
        break;
      default: break;
    }
  } else if (stored && bit == DRVSET_TEXTENHANCE_BRIGHTNESS) {
    RefreshBars();
  }
  SaveScanSetting();
  ApplyDisplayState(Core().state, false, false);
}

void OnShowPanel(bool open) {
  PanelApp& app = App();
  if (open)
    app.panelDialog = OpenPanelDialog(nullptr);
  else if (app.panelDialog)
    SendMessageA(app.panelDialog, WM_COMMAND, IDCANCEL, 0);
}

void OnSetPanelCount(uint32_t count) {
  if (count == 0xFFFFFFFFu)
    Core().counter.Add();
  else
    Core().counter.Set(count);
  ShowCounter();
}

// The search reaches the scanner through the driver's service window while a
// driver runs. The driver's thread that sent the message must not wait for
// it: its start sends three such messages in a row. So the message only
// records what it brings and the search runs once the panel has answered,
// from the main window's queue, or before the driver's next other message,
// which thus still finds the search done; one search serves all the messages
// that came before it.
void RequestRescan() {
  PanelApp& app = App();
  if (app.rescanPending) return;
  app.rescanHaId = app.rescanTargetId = -1;
  app.rescanPending = PostMessageA(app.mainWindow, kRunRescan, 0, 0) != 0;
}

// WM_SEND_SCSIID's search also starts the bridge unless it runs.
void RequestRescanAt(int32_t haId, int32_t targetId) {
  RequestRescan();
  App().rescanHaId = haId;
  App().rescanTargetId = targetId;
}

void OnLockSTI(bool take) {
  PanelApp& app = App();
  app.scannerReleased = !take;
  if (take) {
    // A driver's end is seen twice: its mutex going (the unregister timer)
    // and this take-back, sent after the mutex is closed. When the timer came
    // first the panel holds the scanner already; starting over would drop the
    // scanner it has chosen.
    if (app.bridgeLoaded && AspiStarted()) {
      Trace("scanner taken back already");
      return;
    }
    DWORD error = 0;
    app.bridgeLoaded = AspiInitialize(error);
    AspiStart(false);
  } else {
    AspiEnd();
    AspiFreeLibrary();
    app.bridgeLoaded = false;
  }
}

// A driver with a service window is one of the current model. A driver that
// has only registered has no window yet (it comes with the driver's start):
// its scanner then keeps the flags its name gave, so that the settings are
// not filed under the older model's value, which the current driver never
// reads.
void SetDriverFlags() {
  PanelApp& app = App();
  if (app.currentScanner < 0) return;
  ScannerInfo& s = app.scanners[app.currentScanner];
  if (FindDriverWindow() != nullptr)
    s.newModel = s.folio = 1;
  else if (!app.driverRegistered)
    s.newModel = s.folio = 0;
}

// A registered driver's service window makes its scanner one of the current
// model. The driver registers before its window exists, and a scanner search
// fills the flags afresh, so they are checked again at each of its messages:
// otherwise its settings would be filed under the older model's value, which
// it never reads.
void FollowDriverWindow() {
  PanelApp& app = App();
  if (!app.driverRegistered || app.currentScanner < 0) return;
  ScannerInfo& s = app.scanners[app.currentScanner];
  if (s.newModel == 1 && s.folio == 1) return;
  if (FindDriverWindow() != nullptr) s.newModel = s.folio = 1;
}

// After the driver has gone (its mutex is gone, or ten checks have passed):
// the panel takes the scanner back.
void FinishUnregister() {
  PanelApp& app = App();
  SetDriverFlags();
  // A program that asked for the scanner while the driver's end was awaited
  // (the adjustment tool at its start) keeps it until it gives it back; the
  // search below then finds no bridge to start.
  if (app.scannerReleased) {
    Trace("scanner left to the program that asked for it");
  } else {
    DWORD error = 0;
    app.bridgeLoaded = AspiInitialize(error);
    AspiSwitchTarget(0, 0, 0, true);
  }
  FindScanner(true);
  SelectScanner(-1, -1, true);
  LoadScanSetting();
  RefreshBars();
  RefreshModeText();
  RefreshResolutionText();
  RefreshSideList();
  RefreshSideSelection();
  SaveScanSetting();
  Trace("driver unregistered; scanner %d", app.currentScanner);
}

void OnRegisterDriver(bool registered) {
  PanelApp& app = App();
  if (registered) {
    app.driverRegistered = true;
    SetDriverFlags();
    Core().block = InitScanSetting(IsNewModel());
    SaveScanSetting();
    return;
  }
  app.driverRegistered = false;
  // The driver has given the scanner up: the panel takes it back unless it
  // is asked to let go again meanwhile.
  app.scannerReleased = false;
  ReplyMessage(0);
  // The driver's mutex is looked at once a second by a timer, at most ten
  // times, so the window keeps serving messages meanwhile.
  app.unregisterChecks = 0;
  if (!IsDriverRunning()) {
    FinishUnregister();
    return;
  }
  SetTimer(app.mainWindow, kUnregisterTimer, 1000, nullptr);
}

}  // namespace

void OnRunRescan() {
  PanelApp& app = App();
  if (!app.rescanPending) return;
  app.rescanPending = false;
  const int32_t haId = app.rescanHaId, targetId = app.rescanTargetId;
  Trace("scanner search");
  // The driver's messages that came meanwhile were answered; the panel link
  // may also have stored fields it did not send. The display and the mode
  // rule below work on the block as it is stored now, not on an older copy.
  Core().block = LoadedScanSetting();
  FindScanner(false);
  SelectScanner(haId, targetId, true);
  RefreshModeText();
}

void OnUnregisterTimer() {
  PanelApp& app = App();
  if (IsDriverRunning() && ++app.unregisterChecks < 10) return;
  KillTimer(app.mainWindow, kUnregisterTimer);
  if (app.driverRegistered) return;  // another driver came meanwhile
  FinishUnregister();
}

namespace {

// Time the driver's messages hold the panel's thread, for the trace at exit.
struct {
  uint64_t count = 0;
  LONGLONG ticks = 0;
} g_handled;

void Handle(HWND main, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

void TraceDriverMessageTime() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  Trace("driver messages: %llu handled in %.1f ms", static_cast<unsigned long long>(g_handled.count),
        f.QuadPart ? 1000.0 * double(g_handled.ticks) / double(f.QuadPart) : 0.0);
}

void OnDriverMessage(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  {
    DisplayDeferral deferred;
    Handle(main, message, wParam, lParam);
  }
  QueryPerformanceCounter(&b);
  ++g_handled.count;
  g_handled.ticks += b.QuadPart - a.QuadPart;
}

namespace {

bool AsksForSearch(UINT message) {
  return message == WM_SEND_SCSIID || message == WM_SET_SIMULATIONMODE || message == WM_SEND_INTERFACE ||
         message == WM_DO_RESCAN;
}

void Handle(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
  const int32_t value = int32_t(lParam);
  if (!AsksForSearch(message)) OnRunRescan();
  FollowDriverWindow();
  switch (message) {
    case WM_SEND_SETTING: OnSendSetting(FieldGroup::First, uint32_t(wParam), value); break;
    case WM_CLOSE_PANEL: ExitPanel(main); break;
    case WM_PRESCAN_DIALOG:
      // The dialog runs from the main window's queue, not inside the
      // driver's send: the driver polls PrescanResult meanwhile.
      PostMessageA(main, kRunPrescan, 0, 0);
      break;
    case WM_SHOW_PANEL: OnShowPanel(wParam != 0); break;
    case WM_SEND_DRIVERSTATUS:
      Trace("driver status %d, %d", int(int32_t(wParam)), int(value));
      Core().OnDriverStatus(int32_t(wParam), value);
      break;
    case WM_SEND_ME: BuildLaunchMenu(); break;
    case WM_SEND_SCSIID:
      AspiSwitchTarget(17, int32_t(wParam), value, false);
      RequestRescanAt(int32_t(wParam), value);
      break;
    case WM_SEND_STATUSBARTEXT: break;
    case WM_SET_PANELCOUNT: OnSetPanelCount(uint32_t(wParam)); break;
    case WM_DO_RESCAN: RequestRescan(); break;
    case WM_GET_SEPARATORSTATUS: UncheckSeparator(); break;
    case WM_SET_SIMULATIONMODE:
      App().simulation = (wParam & 0xFF) != 0;
      Core().simulation = App().simulation;
      RequestRescan();
      break;
    case WM_SEND_SETTINGEX: OnSendSetting(FieldGroup::Second, uint32_t(wParam), value); break;
    case WM_LOCK_STI: OnLockSTI(wParam != 0); break;
    case WM_SEND_INTERFACE: RequestRescan(); break;
    case WM_STOP_SCAN:
      if (App().panelDialog) Core().OnStopButton();
      break;
    case WM_REGISTER_DRIVER: OnRegisterDriver(wParam != 0); break;
    default: break;
  }
}

}  // namespace

}  // namespace vz::panel
