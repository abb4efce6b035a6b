// The panel dialog: its controls, their display by the rules of the
// settings block and the display state, the owner-drawn buttons, and the
// host through which the count scan reaches the scanner and the registry.
#include <windows.h>

#include <commctrl.h>
#include <string>

#include "deskpanel/displayrules.h"
#include "deskpanel/panelapp.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/resource.h"
#include "deskpanel/workarea.h"
#include "panellink/panelchannel.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

// Null while no panel is open. Item then answers null as well, so the helpers below do nothing and
// their callers need not test for a closed panel.
HWND Dlg() { return App().panelDialog; }
HWND Item(int id) { return Dlg() ? GetDlgItem(Dlg(), id) : nullptr; }

// The text is written only when it differs from what the control shows, which spares a repaint on
// each refresh. The comparison reads at most 299 characters.
void SetItemText(int id, const std::string& text) {
  if (HWND w = Item(id)) {
    char old[300] = {};
    GetWindowTextA(w, old, sizeof old);
    if (text != old) SetWindowTextA(w, text.c_str());
  }
}

// Keep leaves the control as it stands, so a display state can pass over a control it has no rule
// for.
void EnableItem(int id, Enable e) {
  if (e == Enable::Keep) return;
  if (HWND w = Item(id)) EnableWindow(w, e == Enable::On);
}

bool Checked(int id) { return Item(id) && SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetCheck(int id, bool on) {
  if (HWND w = Item(id)) SendMessageA(w, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// An automatic value blanks the label and disables the bar. A value that is fixed but not
// automatic still shows its number; the thumb moves only while the bar is enabled.
void ShowBar(int bar, int label, const BarView& v) {
  if (v.automatic) {
    SetItemText(label, "");
    if (HWND w = Item(bar)) EnableWindow(w, FALSE);
    return;
  }
  SetItemText(label, std::to_string(v.value));
  if (HWND w = Item(bar)) {
    EnableWindow(w, v.enabled);
    if (v.enabled) SetScrollPos(w, SB_CTL, v.value, TRUE);
  }
}

// Joins the core to the real dialog, scanner and registry. The timers it sets belong to the dialog
// window, whose WM_TIMER hands them back to Core().OnTimer; with no panel open no timer is set or
// killed.
class PanelDialogHost : public PanelHost {
 public:
  uint8_t Execute(const PanelCommand& c, uint8_t* data, ScsiResult& sense) override {
    return AspiExecScsiCommand(c, data, sense);
  }
  void ShowScannerError(uint8_t status, const ScsiResult& sense) override {
    vz::panel::ShowScannerError(Dlg(), status, sense, true);
  }
  void SearchScanner() override { IdentifyScanner(); }
  void WriteButton(int32_t value) override { SaveButton(value); }
  int32_t StoredButton() override { return ReadPanelInt(kValueButton, 0); }
  void WriteCountOnly(bool checked) override { SaveCountOnly(checked); }
  void SaveBlock(const DRVSETTING&) override { SaveScanSetting(); }
  void SetTimer(int id) override {
    // Both timers tick every 100 ms. Setting an id that already runs restarts that timer and does
    // not add a second one.
    if (Dlg()) ::SetTimer(Dlg(), UINT_PTR(id), 100, nullptr);
  }
  void KillTimer(int id) override {
    if (Dlg()) ::KillTimer(Dlg(), UINT_PTR(id));
  }
  void ShowDisplayState(uint32_t state, bool refreshBars, bool redraw) override {
    ApplyDisplayState(state, refreshBars, redraw);
  }
  void SetCountOnlyCheck(bool checked) override { SetCheck(IDC_COUNTONLY, checked); }
  // The namespace must be spelled out here and in ShowCounter: the bare name would find this
  // member and call itself without end.
  void UncheckSeparator() override { vz::panel::UncheckSeparator(); }
  void ShowCounter() override { vz::panel::ShowCounter(); }
  // The high bit, which makes the value negative, means the key was down when the message now
  // being handled was sent, not at this instant.
  bool ShiftHeld() override { return GetKeyState(VK_SHIFT) < 0; }
  uint64_t NowMillis() override { return GetTickCount64(); }
  bool DriverCounts() override { return IsDriverWindow(); }
};

// While a count scan runs, the feed mode comes from the scan's own copy of the settings, because
// the block may have changed since the scan began.
void DrawButton(const DRAWITEMSTRUCT& d) {
  const bool lit =
      d.CtlID == IDC_START && StartLit(App().Current() != nullptr || App().simulation, Core().state, Core().countOnly,
                                       FeedMode(IsCountScanRunning() ? Core().copy : Core().block));
  DrawPanelButton(d, lit);
}

}  // namespace

// Both dialogs draw their buttons here. A two-pixel bevel goes around a filled face with a centred
// 32 by 32 icon. Pressing swaps the bevel's light and dark sides and shifts the icon by one pixel.
// Any id other than Start or Stop gets the reset look.
void DrawPanelButton(const DRAWITEMSTRUCT& d, bool lit) {
  PanelApp& app = App();
  HICON icon;
  HBRUSH brush;
  COLORREF light, dark;
  switch (d.CtlID) {
    case IDC_START: {
      icon = lit ? app.startLit : app.startUnlit;
      brush = app.startBrush;
      light = RGB(0, 255, 0);
      dark = RGB(0, 127, 0);
      break;
    }
    case IDC_STOP:
      icon = app.stopIcon;
      brush = app.stopBrush;
      light = RGB(255, 0, 0);
      dark = RGB(127, 0, 0);
      break;
    default:
      icon = app.resetIcon;
      brush = app.resetBrush;
      light = RGB(255, 255, 0);
      dark = RGB(127, 127, 0);
      break;
  }
  const bool pushed = d.itemState & ODS_SELECTED;
  RECT r = d.rcItem;
  HDC dc = d.hDC;
  // The old pen goes back into the DC before the new one is deleted: GDI does not delete a
  // selected pen, and eight would leak at each paint. LineTo leaves out its end point, so the
  // start of each edge decides who owns a corner.
  auto line = [dc](int x0, int y0, int x1, int y1, COLORREF c) {
    HPEN p = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, p);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(p);
  };
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  const COLORREF outerTL = pushed ? black : light, outerBR = pushed ? white : black;
  const COLORREF innerTL = pushed ? dark : white, innerBR = pushed ? light : dark;
  line(r.left, r.bottom - 1, r.left, r.top, outerTL);
  line(r.left, r.top, r.right - 1, r.top, outerTL);
  line(r.right - 1, r.top, r.right - 1, r.bottom - 1, outerBR);
  line(r.right - 1, r.bottom - 1, r.left, r.bottom - 1, outerBR);
  line(r.left + 1, r.bottom - 2, r.left + 1, r.top + 1, innerTL);
  line(r.left + 1, r.top + 1, r.right - 2, r.top + 1, innerTL);
  line(r.right - 2, r.top + 1, r.right - 2, r.bottom - 2, innerBR);
  line(r.right - 2, r.bottom - 2, r.left + 1, r.bottom - 2, innerBR);
  RECT inside{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  FillRect(dc, &inside, brush);
  const int shift = pushed ? 1 : 0;
  // A button from 0 to 60 puts the icon at (0 + 60 - 32) / 2 = 14, or at 15 while pressed.
  const int x = (r.left + r.right - 32) / 2 + shift, y = (r.top + r.bottom - 32) / 2 + shift;
  DrawIconEx(dc, x, y, icon, 32, 32, 0, nullptr, DI_NORMAL);
  if (d.itemState & ODS_FOCUS) {
    RECT f{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
    DrawFocusRect(dc, &f);
  }
}

namespace {

// A scroll bar control does not move its own thumb, so the new position is worked out from the
// scroll code and set here. Brightness runs from 1 to 255 with a step of 25, contrast from 1 to 7
// with a step of 1.
void OnHScroll(HWND bar, int code, int tracked) {
  DRVSETTING& s = Core().block;
  const bool brightness = bar == Item(IDC_BRIGHTNESS);
  const int32_t position = GetScrollPos(bar, SB_CTL);
  if (brightness) {
    // Brightness has two stores: with text enhancement in use the value goes to
    // TextEnhanceBrightness and the plain Brightness keeps its own value, so changing the mode
    // brings the other one back.
    const int32_t v = BarPosition(position, code, tracked, 1, 255, 25);
    SetScrollPos(bar, SB_CTL, v, TRUE);
    (BrightnessIsTextEnhance(s) ? s.TextEnhanceBrightness : s.Brightness) = v;
  } else {
    const int32_t v = BarPosition(position, code, tracked, 1, 7, 1);
    SetScrollPos(bar, SB_CTL, v, TRUE);
    s.Contrast = v;
  }
  // The value must be in the block by now: the refresh reads the number for the label from there,
  // and the save follows for the same reason.
  RefreshBars();
  SaveScanSetting();
}

void ClosePanelDialog(HWND d) {
  PanelApp& app = App();
  // Runs while panelDialog is still set, because ending a count scan kills its timers through that
  // handle and an error box needs it as owner.
  Core().OnDialogClosing();
  app.panelDialog = nullptr;
  SetCheck(IDC_PRESCAN, false);
  SavePrescan(0);
  SaveCountOnly(false);
  SaveSeparator(false);
  Core().countOnly = false;
  // WM_DESTROY arrives inside this call and saves the window's place from the handle it is given.
  // panelDialog is already null, so display calls made meanwhile do nothing.
  DestroyWindow(d);
}

void OnPanelInitDialog(HWND d) {
  PanelApp& app = App();
  // Must come first: Item and the refresh functions below find the controls through this handle
  // and would do nothing without it.
  app.panelDialog = d;
  ScaleLayout(d);
  RestoreWindowRect(d);
  if (HWND w = GetDlgItem(d, IDC_BRIGHTNESS)) {
    // A scroll bar's thumb stops at maximum - page + 1, so 279 with a page of 25 gives 279 - 25 +
    // 1 = 255, the highest brightness. Contrast has a page of 1 and so ends at its plain maximum,
    // 7.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 1, 279, 25, 0, 0};
    SetScrollInfo(w, SB_CTL, &si, FALSE);
  }
  if (HWND w = GetDlgItem(d, IDC_CONTRAST)) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 1, 7, 1, 0, 0};
    SetScrollInfo(w, SB_CTL, &si, FALSE);
  }
  const std::pair<int, int> icons[] = {
      {IDC_SEPARATOR, IDI_SEPARATOR}, {IDC_COUNTONLY, IDI_COUNTONLY}, {IDC_PRESCAN, IDI_PRESCAN}};
  for (auto [id, icon] : icons)
    if (HWND w = GetDlgItem(d, id))
      SendMessageA(w, BM_SETIMAGE, IMAGE_ICON, LPARAM(LoadIconA(app.instance, MAKEINTRESOURCEA(icon))));
  SaveSeparator(false);
  SaveCountOnly(false);
  Core().countOnly = false;
  RefreshSideList();
  // The core outlives the window, so a reopened panel takes up the state the core is in now and
  // does not assume idle.
  ApplyDisplayState(Core().state, true, true);
  SetAlwaysOnTop(d, false, app.alwaysOnTop);
  ShowWindow(d, SW_SHOW);
  ShowCounter();
  // Filling the list in RefreshSideList dropped its selection, so it is set again from the block.
  RefreshSideSelection();
  RefreshModeText();
  RefreshResolutionText();
  const std::pair<int, int> tips[] = {{IDC_SIDE, 31},      {IDC_MODETEXT, 32}, {IDC_RESOLUTIONTEXT, 33},
                                      {IDC_BRIGHTNESS, 7}, {IDC_CONTRAST, 8},  {IDC_SEPARATOR, 5},
                                      {IDC_COUNTONLY, 11}, {IDC_PRESCAN, 15},  {IDC_RESET, 35},
                                      {IDC_STOP, 37},      {IDC_START, 36}};
  // The panel's layout is fixed once scaled; its controls are disabled by state.
  for (auto [id, text] : tips) AddTooltip(d, GetDlgItem(d, id), GetMessageText(text).text, true);
}

INT_PTR OnPanelCommand(HWND d, int id, int code) {
  PanelApp& app = App();
  switch (id) {
    // Enter sends IDOK and so acts as Start; Escape and the close box send IDCANCEL, which closes
    // the panel. Start answers 0 when the core did not take it.
    case IDC_START:
    case IDOK: return Core().OnStartButton() ? 1 : 0;
    case IDC_STOP: Core().OnStopButton(); return 1;
    case IDCANCEL: ClosePanelDialog(d); return 1;
    case IDC_SEPARATOR: SaveSeparator(Checked(IDC_SEPARATOR)); return 1;
    case IDC_COUNTONLY: Core().OnCountOnlyChanged(Checked(IDC_COUNTONLY)); return 1;
    case IDC_RESET:
      if (Core().counter.Value() != 0) {
        Core().counter.Reset();
        ShowCounter();
      }
      return 1;
    case IDC_PRESCAN: SavePrescan(Checked(IDC_PRESCAN) ? 1 : 0); return 1;
    case IDC_SIDE:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendMessageA(Item(IDC_SIDE), CB_GETCURSEL, 0, 0);
        // The row number itself is stored, so the list's order has to follow the values of Duplex;
        // row 3 is folio. With no row selected the answer is negative and the old value stays.
        if (sel >= 0) Core().block.Duplex = int32_t(sel);
        SaveScanSetting();
        if (app.Current() || app.simulation) {
          ScanModePage page{};
          ScsiResult sense;
          // The page goes back to the scanner only if it could be read, so a failed read never
          // sends a page of zeros over the scanner's modes. The choice is already saved, and a
          // refusal here does not undo it.
          if (AspiExecScsiCommand(GetScanMode(kPageFeed), page.data(), sense) == 1) {
            ScanModePage p = ResendScanMode(page, kPageFeed, FeedMode(Core().block) == 1);
            AspiExecScsiCommand(DefineScanMode(), p.data(), sense);
          }
        }
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// The host class is hidden in this file's unnamed namespace, so callers get one only through here
// and own it.
std::unique_ptr<PanelHost> MakePanelHost() { return std::make_unique<PanelDialogHost>(); }

namespace {

// While a driver's messages are handled, the windows are brought up to date
// once afterwards (a posted message), not at each message: the driver waits
// for every message it sends, from its scan thread too.
struct {
  // Number of open DisplayDeferral scopes. They may nest, and display work is held back until the
  // count is 0 again.
  int depth = 0;
  // A flush message is in the queue; later requests join it and post no second one.
  bool posted = false;
  bool state = false, bars = false, redraw = false, counter = false;
} g_defer;

// If the message cannot be posted the display is brought up to date at once, so the marks do not
// wait for a flush that never comes. Without a main window they stay set, and the end of a later
// deferral tries again.
void PostFlush() {
  if (g_defer.posted || !App().mainWindow) return;
  g_defer.posted = PostMessageA(App().mainWindow, kFlushDisplay, 0, 0) != 0;
  if (!g_defer.posted) FlushDisplay();
}

void ApplyDisplayStateNow(uint32_t state, bool refreshBars, bool redrawButtons);
void RefreshBarsNow();
void ShowCounterNow();

}  // namespace

DisplayDeferral::DisplayDeferral() { ++g_defer.depth; }
// Only the outermost scope posts. redraw need not be tested, because it is set only together with
// state.
DisplayDeferral::~DisplayDeferral() {
  if (--g_defer.depth == 0 && (g_defer.state || g_defer.bars || g_defer.counter)) PostFlush();
}

// The marks are copied and cleared before any drawing, so a request that arises while drawing is
// kept for the next flush. The state is read from the core at this point: of several states set
// during one deferral only the last is drawn.
void FlushDisplay() {
  g_defer.posted = false;
  const bool state = g_defer.state, bars = g_defer.bars, redraw = g_defer.redraw, counter = g_defer.counter;
  g_defer.state = g_defer.bars = g_defer.redraw = g_defer.counter = false;
  if (state)
    ApplyDisplayStateNow(Core().state, bars, redraw);
  else if (bars)
    RefreshBarsNow();
  if (counter) ShowCounterNow();
}

// The core's state changes even with no panel open or while display is deferred, since other code
// decides by it; only the windows lag behind.
void ApplyDisplayState(uint32_t state, bool refreshBars, bool redrawButtons) {
  Core().state = state;
  if (!Dlg()) return;
  if (g_defer.depth > 0) {
    // What the driver reads back (Count only) changes now; the windows later.
    const StateControls c =
        ControlsFor(state, App().Current() != nullptr || App().simulation, Core().waitingValue, Core().block);
    if (c.clearCountOnly && Core().countOnly) {
      Core().countOnly = false;
      SaveCountOnly(false);
    }
    g_defer.state = true;
    // Requests add up: a later call that asks for less must not cancel an earlier one.
    g_defer.bars |= refreshBars;
    g_defer.redraw |= redrawButtons;
    return;
  }
  ApplyDisplayStateNow(state, refreshBars, redrawButtons);
}

void RefreshBars() {
  if (g_defer.depth > 0) {
    g_defer.bars = true;
    return;
  }
  RefreshBarsNow();
}

void ShowCounter() {
  if (g_defer.depth > 0) {
    g_defer.counter = true;
    return;
  }
  ShowCounterNow();
}

namespace {

void ApplyDisplayStateNow(uint32_t state, bool refreshBars, bool redrawButtons) {
  PanelApp& app = App();
  Core().state = state;
  if (!Dlg()) return;
  if (redrawButtons)
    for (int id : {IDC_START, IDC_STOP, IDC_RESET})
      if (HWND w = Item(id)) InvalidateRect(w, nullptr, FALSE);
  const StateControls c =
      ControlsFor(state, app.Current() != nullptr || app.simulation, Core().waitingValue, Core().block);
  if (c.clearCountOnly) {
    SetCheck(IDC_COUNTONLY, false);
    Core().countOnly = false;
    SaveCountOnly(false);
  }
  // Off disables both bars whatever the caller asked. ByRule forces a refresh even if the caller
  // asked for none. Otherwise the bars change only on request.
  if (c.bars == Bars::Off) {
    for (int id : {IDC_BRIGHTNESS, IDC_CONTRAST})
      if (HWND w = Item(id)) EnableWindow(w, FALSE);
  } else if (c.bars == Bars::ByRule) {
    refreshBars = true;
  }
  EnableItem(IDC_SIDE, c.side);
  EnableItem(IDC_SEPARATOR, c.separator);
  EnableItem(IDC_COUNTONLY, c.countOnly);
  EnableItem(IDC_PRESCAN, c.prescan);
  if (refreshBars && c.bars != Bars::Off) RefreshBarsNow();
  // The focus goes to Start only inside the active panel: setting it in an
  // inactive one would activate the panel and bring it over the window the
  // operator works in (an application's settings dialog that sends the
  // driver's settings here).
  if (GetFocus() == nullptr && GetActiveWindow() == Dlg())
    if (HWND w = Item(IDC_START)) SetFocus(w);
}

// Reached from a scroll or a settings change as well as from a new state, so it tests again for a
// usable scanner and for Bars::Off. Either one disables both bars over their own rules, while the
// values are still shown.
void RefreshBarsNow() {
  if (!Dlg()) return;
  const uint32_t state = Core().state;
  const bool usable = App().Current() != nullptr || App().simulation;
  BarView b = BrightnessBar(state, Core().block), k = ContrastBar(state, Core().block, App().Kind());
  const bool off = !usable || ControlsFor(state, usable, Core().waitingValue, Core().block).bars == Bars::Off;
  if (off) b.enabled = k.enabled = false;
  ShowBar(IDC_BRIGHTNESS, IDC_BRIGHTNESSVALUE, b);
  ShowBar(IDC_CONTRAST, IDC_CONTRASTVALUE, k);
}

}  // namespace

// With no panel open the mode rule is not applied at all. A text number that has no entry leaves
// the old label in place.
void RefreshModeText() {
  if (!Dlg()) return;
  const ModeOutcome m = ApplyModeRule(Core().block, App().Kind());
  if (m.save) SaveScanSetting();
  if (const MessageLookup t = GetMessageText(m.textId); t.found) SetItemText(IDC_MODETEXT, t.text);
}

// Unlike the mode text, the resolution rule is applied even with no panel open; only the label is
// then skipped.
void RefreshResolutionText() {
  const int id = ApplyResolutionRule(Core().block);
  if (const MessageLookup t = GetMessageText(id); t.found) SetItemText(IDC_RESOLUTIONTEXT, t.text);
}

// Rows must stay in the order they are added, because OnPanelCommand stores the row number as
// Duplex. Emptying the list also drops the selection, so RefreshSideSelection has to follow.
void RefreshSideList() {
  HWND list = Item(IDC_SIDE);
  if (!list) return;
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  const int n = SideListCount(App().Kind());
  for (int i = 0; i < n; ++i) {
    const int id = SideListText(i);
    const LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, LPARAM(GetMessageText(id).text.c_str()));
    if (at >= 0) SendMessageA(list, CB_SETITEMDATA, WPARAM(at), LPARAM(id));
  }
}

void RefreshSideSelection() {
  // An index beyond the end of the list, such as 3 in a shorter list, leaves no row selected.
  if (HWND list = Item(IDC_SIDE)) SendMessageA(list, CB_SETCURSEL, WPARAM(Core().block.Duplex), 0);
}

namespace {

void ShowCounterNow() {
  if (!Dlg()) return;
  const std::string digits = Core().counter.Digits();
  // The five digit controls must have consecutive ids from IDC_DIGIT1 on, and Digits must give at
  // least five characters.
  for (int i = 0; i < 5; ++i) SetItemText(IDC_DIGIT1 + i, std::string(1, digits[size_t(i)]));
}

}  // namespace

void UncheckSeparator() { SetCheck(IDC_SEPARATOR, false); }

INT_PTR CALLBACK PanelDlgProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: OnPanelInitDialog(d); return 1;
    case WM_COMMAND: return OnPanelCommand(d, LOWORD(wp), HIWORD(wp));
    case WM_TIMER:
      if (wp == UINT_PTR(kTimerWaitPaper) || wp == UINT_PTR(kTimerRead)) Core().OnTimer(int(wp));
      return 0;
    case WM_HSCROLL:
      if (HWND bar = reinterpret_cast<HWND>(lp); bar && (bar == Item(IDC_BRIGHTNESS) || bar == Item(IDC_CONTRAST))) {
        // The position travels in 16 bits of the message, which is enough for values up to 255.
        OnHScroll(bar, LOWORD(wp), short(HIWORD(wp)));
        return 1;
      }
      return 0;
    case WM_DRAWITEM: DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return 1;
    // White on black for the counter digits. A dialog procedure returns this message's brush
    // directly, and a stock brush needs no deleting.
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
      if (id >= IDC_DIGIT1 && id <= IDC_DIGIT5) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        return INT_PTR(GetStockObject(BLACK_BRUSH));
      }
      return 0;
    }
    // The panel's size is fixed, so Size and Maximize stay grey, while Minimize and Restore take
    // turns with the window's state.
    case WM_SIZE: {
      HMENU sys = GetSystemMenu(d, FALSE);
      const bool minimised = IsIconic(d);
      EnableMenuItem(sys, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
      EnableMenuItem(sys, SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
      EnableMenuItem(sys, SC_MINIMIZE, MF_BYCOMMAND | (minimised ? MF_GRAYED : MF_ENABLED));
      EnableMenuItem(sys, SC_RESTORE, MF_BYCOMMAND | (minimised ? MF_ENABLED : MF_GRAYED));
      return 1;
    }
    // The place is saved at the end of the session too, because the process may then end before
    // WM_DESTROY arrives.
    case WM_DESTROY:
    case WM_ENDSESSION: SaveWindowRect(d); return 0;
    default: return 0;
  }
}

}  // namespace vz::panel
