// The timer control, which keeps an open dialog in step with settings that
// change outside it, and the preview button, which asks the application for
// a preview scan.
#include "dialogs/ctrllogic.h"
#include "dialogs/ctrltext.h"
#include "dialogs/custctrl.h"
#include "tags/sdktagprev.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

// Shared by every timer control of the process (nested dialogs included).
vz::dialogs::TimerStateC g_timer;

class SDKTimerC : public SDKCustCtrlC {
 public:
  void ParseText(const std::string& text) override {
    m_nPeriod = vz::dialogs::LeadingDecimal(text.c_str());
    if (m_nPeriod <= 0) m_nPeriod = 1000;  // a timer never spins
  }
  void Refresh() override {}

  void Tick() {
    SDKDriverBaseC* d = m_pDriver;
    const bool disabled = d->m_pDisableTimerTag && d->m_pDisableTimerTag->GetLong(0) != 0;
    switch (vz::dialogs::TimerTick(g_timer, d->m_bScanning, disabled)) {
      case vz::dialogs::TimerActionE::Nothing: return;
      case vz::dialogs::TimerActionE::GoSlow:
        KillTimer(m_hControl, kTimerId);
        SetTimer(m_hControl, kTimerId, vz::dialogs::kSlowTimerPeriod, nullptr);
        return;
      case vz::dialogs::TimerActionE::GoNormal:
        KillTimer(m_hControl, kTimerId);
        SetTimer(m_hControl, kTimerId, static_cast<UINT>(m_nPeriod), nullptr);
        return;
      case vz::dialogs::TimerActionE::RunHook: break;
    }
    g_timer.running = true;
    KillTimer(m_hControl, kTimerId);
    HWND self = m_hControl;
    const UINT period = static_cast<UINT>(m_nPeriod);
    try {
      // The hook works as on the scan thread: its tag reads and writes take
      // the scan side. The scan thread's own identity stays as it is.
      d->m_dwDialogTimerThreadId = GetCurrentThreadId();
      d->PreScanHook();
      d->m_dwDialogTimerThreadId = 0;
      d->RefreshAll(1);
    } catch (const SDKErrorC& e) {
      d->m_dwDialogTimerThreadId = 0;
      g_timer.running = false;
      if (IsWindow(self)) SetTimer(self, kTimerId, period, nullptr);
      g_timer.errorShown = true;
      SDKShowError(d, e.code);
      g_timer.errorShown = false;
      return;
    }
    g_timer.running = false;
    if (IsWindow(self)) SetTimer(self, kTimerId, period, nullptr);
  }

  int32_t m_nPeriod = 1000;
};

class SDKPreviewButtonC : public SDKCustCtrlC {
 public:
  void ParseText(const std::string& text) override {
    vz::dialogs::PreviewButtonTextC t = vz::dialogs::ParsePreviewButtonText(text);
    m_pszArg1 = t.mode;
    m_pszArg2 = t.caption;
  }
  bool IsPushControl() override { return true; }
  void Refresh() override {}
  void OnCommand() override {
    SetFocus(m_hWnd);
    SDKTagBaseC* tag = m_pDriver->FindTagByName("PreviewCallback");
    // The tag keeps the whole address beside its 32-bit value.
    uintptr_t address = static_cast<uint32_t>(tag->GetLong(0));
    if (auto* preview = dynamic_cast<SDKTagPreviewCallbackC*>(tag)) address = preview->GetCallback();
    using PreviewProc = void(__stdcall*)(uintptr_t driver, HWND window, int32_t mode);
    auto callback = reinterpret_cast<PreviewProc>(address);
    if (!callback) return;
    callback(reinterpret_cast<uintptr_t>(m_pDriver->m_pDriverBlock), m_hControl,
             vz::dialogs::LeadingDecimal(m_pszArg1.value_or("").c_str()));
    // The scan flag stays the scan machinery's; only the preview is marked.
    m_pDriver->m_bPreviewChanged = 1;
    m_pDriver->RefreshAll(1);
  }
};

}  // namespace

LRESULT CALLBACK SDKTimerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<SDKTimerC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      LRESULT r = CreateControl(window, lParam, std::make_unique<SDKTimerC>(), nullptr, 0, 0, false);
      if (r < 0) return r;
      auto* t = static_cast<SDKTimerC*>(ControlOf(window));
      SetTimer(window, kTimerId, static_cast<UINT>(t->m_nPeriod), nullptr);
      return r;
    }
    case WM_DESTROY: KillTimer(window, kTimerId); break;
    case WM_TIMER:
      if (c) c->Tick();
      return 0;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

LRESULT CALLBACK SDKPreviewButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      LRESULT r = CreateControl(window, lParam, std::make_unique<SDKPreviewButtonC>(), "BUTTON",
                                WS_CHILD | (own & (WS_VISIBLE | WS_GROUP | WS_TABSTOP)), 0, true);
      if (r < 0) return r;
      auto* b = ControlOf(window);
      return Guarded(b, r, [&]() -> LRESULT {
        SDKDriverLockC lock(b->m_pDriver);
        SetWindowTextA(b->m_hWnd, LocalizeText(b->m_pszArg2 ? *b->m_pszArg2 : b->m_pszArg1.value_or("")).c_str());
        EnableWindow(window, TRUE);
        if (HWND parent = GetParent(window)) EnableWindow(parent, TRUE);
        return r;
      });
    }
    case WM_COMMAND:
      if (c && wParam < 0x10000)
        Guarded(c, 0, [&]() -> LRESULT {
          c->OnCommand();
          return 0;
        });
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
