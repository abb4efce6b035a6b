// The service menu, the simple menu, the counter dialog and the About box.
#include "service/servicedlgs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "isis/sdkprompt.h"
#include "service/counterform.h"
#include "service/counters.h"
#include "service/guihost.h"
#include "service/texts.h"
#include "service/toolres.h"

namespace vz::svc {

namespace {

// Windows uses the low four bits of a system menu command internally, so the id must be a multiple
// of 16, and below 0xF000 to stay clear of the predefined commands.
constexpr UINT kAboutCommand = 16;

// Shows the hourglass for the lifetime of the object. The destructor restores the old cursor on
// every way out of the enclosing block, early returns included.
struct WaitCursor {
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
  ~WaitCursor() { SetCursor(old); }
};

void CompareError() { SDKPrompt(nullptr, "Compare Error!!", "", MB_OK); }

// ---- the About box -------------------------------------------------------

// The menus' shared start: the About item, the icons.
void MenuStart(HWND dialog) {
  wchar_t about[128];
  // LoadStringW returns 0 when the string is missing; the menu then gets neither the item nor a
  // lone separator.
  if (LoadStringW(CToolDialog::Instance(), IDS_ABOUTSERVICE, about, 128) > 0) {
    // FALSE asks for this window's own copy of the system menu, the one that may be changed.
    HMENU sys = GetSystemMenu(dialog, FALSE);
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sys, MF_STRING, kAboutCommand, about);
  }
  HICON icon = LoadIconW(CToolDialog::Instance(), MAKEINTRESOURCEW(IDI_APP));
  SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(icon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, LPARAM(icon));
}

// Answers false for other commands, so the dialog manager still handles moving and closing. The
// mask removes the four bits Windows keeps for itself.
bool MenuSysCommand(HWND dialog, WPARAM wp) {
  if ((wp & 0xFFF0) != kAboutCommand) return false;
  CAboutDlg(dialog).DoModal();
  return true;
}

void ShowProductName(HWND dialog) {
  CScanner* s = App().Scanner();
  SetDlgItemTextA(dialog, IDC_PRODUCT, s ? s->GetProductText() : "Not Found");
}

// ---- the service menu ----------------------------------------------------

void UpdateMenuButtons(HWND dialog) {
  // Matches the buttons to the scanner's state; run again after each handled command because a
  // reboot or firmware load can change that state. Without a supported scanner everything is off.
  // A boot loader leaves only the firmware load and, outside market mode, the reboot. In a state
  // that is neither, the remaining buttons stay as they were.
  CSvcToolApp& app = App();
  auto enable = [&](int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); };
  if (!app.IsScannerAttached() || !app.CheckFirmwareSupported()) {
    for (int id : {IDC_ADJUSTMENT, IDC_COUNTERSET, IDC_CHECKPORT, IDC_FIRMLOAD, IDC_REBOOT, IDC_OTHERS})
      enable(id, false);
    ShowProductName(dialog);
    return;
  }
  enable(IDC_FIRMLOAD, true);
  if (app.IsRunningFirmware()) {
    enable(IDC_ADJUSTMENT, true);
    enable(IDC_COUNTERSET, true);
    enable(IDC_CHECKPORT, true);
    enable(IDC_REBOOT, !app.IsMarketMode());
    enable(IDC_OTHERS, !app.IsMarketMode() && app.IsModelCII());
  } else if (app.IsBootLoader()) {
    for (int id : {IDC_ADJUSTMENT, IDC_COUNTERSET, IDC_CHECKPORT, IDC_OTHERS}) enable(id, false);
    enable(IDC_REBOOT, !app.IsMarketMode());
  }
  ShowProductName(dialog);
}

}  // namespace

INT_PTR CServiceMenuDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      MenuStart(dialog);
      ShowProductName(dialog);
      SetInfoText(dialog, "");
      // Hidden here once, since UpdateMenuButtons only greys buttons out and would leave them
      // visible.
      if (App().IsMarketMode()) ShowWindow(GetDlgItem(dialog, IDC_REBOOT), SW_HIDE);
      if (App().IsMarketMode() || !App().IsModelCII()) ShowWindow(GetDlgItem(dialog, IDC_OTHERS), SW_HIDE);
      UpdateMenuButtons(dialog);
      return TRUE;
    case WM_SYSCOMMAND: return MenuSysCommand(dialog, wp);
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_ADJUSTMENT: CAdjustmentDlgWindow(dialog).DoModal(); break;
        case IDC_OTHERS: COthersDlg(dialog).DoModal(); break;
        case IDC_FIRMLOAD: CFirmLoadDlg(dialog).DoModal(); break;
        case IDC_COUNTERSET: CCounterSetDlg(dialog).DoModal(); break;
        case IDC_CHECKPORT: CCheckPortDlg(dialog).DoModal(); break;
        case IDC_REBOOT: {
          WaitCursor wait;
          // The result of the restart is not looked at; the refresh that follows, done with or
          // without a scanner, determines what the buttons show.
          if (CScanner* s = App().Scanner()) s->Restart();
          App().RefreshBootScanner();
          break;
        }
        // Both ways of closing end with IDOK, so the caller cannot tell them apart.
        case IDOK:
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
        // Leaves before the button update, so notifications from other controls do not trigger
        // one.
        default: return FALSE;
      }
      UpdateMenuButtons(dialog);
      return TRUE;
  }
  return FALSE;
}

// ---- the simple menu -----------------------------------------------------

namespace {

// Without a scanner, or when the read fails, each counter is listed as Unknown, so old numbers do
// not remain on screen.
void ShowCounterInfo(HWND dialog) {
  CounterRecord r;
  CScanner* s = App().Scanner();
  std::string text;
  const char* names[4] = {"TotalCount", "FrontLedTime", "BackLedTime", "JamCount"};
  if (s && s->ReadCounter(r) == 0) {
    // Same order as names above, since the loop pairs the two arrays by index.
    const uint32_t values[4] = {r.ScanCount, r.FrontLed, r.BackLed, r.JamCount};
    for (int i = 0; i < 4; ++i) text += std::string(names[i]) + ":\t" + std::to_string(values[i]) + "\n";
  } else {
    for (const char* n : names) text += std::string(n) + ":\tUnknown\n";
  }
  SetDlgItemTextA(dialog, IDC_COUNTERTEXT, text.c_str());
}

void RefreshMenuInfo(HWND dialog) {
  ShowProductName(dialog);
  ShowCounterInfo(dialog);
}

}  // namespace

INT_PTR CSimpleMenuDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      MenuStart(dialog);
      RefreshMenuInfo(dialog);
      return TRUE;
    case WM_SYSCOMMAND: return MenuSysCommand(dialog, wp);
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_ALLADJUST: {
          WaitCursor wait;
          CSvcToolApp& app = App();
          // Points the app's status output at this dialog before the engine starts. It is cleared
          // afterwards so that no handle outlives the window.
          app.statusWindow = GetDlgItem(dialog, IDC_MENU_PROGRESS);
          CAdjustmentDlg engine(app, false, ToolAdjustSettings(false));
          // Here 0 means failure, the reverse of the CScanner methods.
          if (engine.ExecAllAdjust() == 0) SDKPrompt(nullptr, "All Adjust Failed!!", "", MB_OK);
          app.statusWindow = nullptr;
          break;
        }
        case IDC_COUNTERSET: {
          WaitCursor wait;
          // Without a scanner nothing happens and no message appears; the counter dialog's own
          // clear button reports that case as a compare error.
          if (CScanner* s = App().Scanner(); s && ClearCounters(*s, App().IsModelCII()) != ClearResult::Done)
            CompareError();
          break;
        }
        case IDC_CHECKPORT: CCheckPortDlg(dialog).DoModal(); break;
        case IDC_SWITCH: CServiceMenuDlg(dialog).DoModal(); break;
        case IDOK:
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
        default: return FALSE;
      }
      // Reads the counters from the scanner again after each handled command, so a clear or an
      // adjustment shows at once.
      RefreshMenuInfo(dialog);
      return TRUE;
  }
  return FALSE;
}

// ---- the Adjustment dialog -------------------------------------------------

INT_PTR CAdjustmentDlgWindow::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  CSvcToolApp& app = App();
  switch (msg) {
    case WM_INITDIALOG:
      // Stays set while the dialog is open and is cleared on closing, before the window goes away.
      app.statusWindow = GetDlgItem(dialog, IDC_INFOTEXT);
      if (app.IsModelCII()) EnableWindow(GetDlgItem(dialog, IDC_ADJ_COLOR), FALSE);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK || id == IDCANCEL) {
        app.statusWindow = nullptr;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Filters out other notifications first, so that the wait cursor and the engine are set up
      // only for a real adjustment button.
      if (id != IDC_ADJ_ALL && id != IDC_ADJ_LIGHT && id != IDC_ADJ_SHADING && id != IDC_ADJ_COLOR &&
          id != IDC_ADJ_REGIST)
        return FALSE;
      WaitCursor wait;
      // A new engine for each click: nothing held in the object carries over from one adjustment
      // to the next. The results are not checked here.
      CAdjustmentDlg engine(app, false, ToolAdjustSettings(false));
      switch (id) {
        case IDC_ADJ_ALL: engine.ExecAllAdjust(); break;
        case IDC_ADJ_LIGHT: engine.LightAdjustment(); break;
        case IDC_ADJ_SHADING: engine.Shading(); break;
        case IDC_ADJ_COLOR: engine.ColorBalance(); break;
        case IDC_ADJ_REGIST: engine.Regist(); break;
      }
      return TRUE;
    }
  }
  return FALSE;
}

// ---- the counter dialog --------------------------------------------------

namespace {

void ShowValues(HWND dialog, const CounterValues& v, bool cii) {
  SetDlgItemTextA(dialog, IDC_TOTAL, std::to_string(v.total).c_str());
  SetDlgItemTextA(dialog, IDC_FRONTLED, std::to_string(v.frontLed).c_str());
  SetDlgItemTextA(dialog, IDC_BACKLED, std::to_string(v.backLed).c_str());
  SetDlgItemTextA(dialog, IDC_JAM, std::to_string(v.jam).c_str());
  // Any value other than 1 is shown as No.
  CheckRadioButton(dialog, IDC_LONGDOC_YES, IDC_LONGDOC_NO, v.longDocument == 1 ? IDC_LONGDOC_YES : IDC_LONGDOC_NO);
  // The mode buttons are cleared first because the checks below only ever switch one on. With no
  // transfer mode, or on another model, all three stay empty.
  for (int id : {IDC_MODE_5, IDC_MODE_10, IDC_MODE_20}) CheckDlgButton(dialog, id, BST_UNCHECKED);
  const ModeRadio radio = cii && v.transMode ? RadioOfTransMode(*v.transMode) : ModeRadio::None;
  if (radio == ModeRadio::Mode5) CheckDlgButton(dialog, IDC_MODE_5, BST_CHECKED);
  if (radio == ModeRadio::Mode10) CheckDlgButton(dialog, IDC_MODE_10, BST_CHECKED);
  if (radio == ModeRadio::Mode20) CheckDlgButton(dialog, IDC_MODE_20, BST_CHECKED);
}

// The dialog's values; none when a count is not a number in range (its
// edit then gets the focus).
std::optional<CounterValues> TakeValues(HWND dialog) {
  // The counts are written through pointers into v as they are parsed. If a later field fails, the
  // whole record is dropped, so the caller never gets a half-filled one.
  CounterValues v;
  struct Field {
    int id;
    uint32_t* value;
  };
  for (const Field& f : {Field{IDC_TOTAL, &v.total}, Field{IDC_FRONTLED, &v.frontLed}, Field{IDC_BACKLED, &v.backLed},
                         Field{IDC_JAM, &v.jam}}) {
    char text[32] = {};
    GetDlgItemTextA(dialog, f.id, text, sizeof text);
    const auto n = ParseCount(text);
    if (!n) {
      MessageBeep(MB_ICONWARNING);
      SetFocus(GetDlgItem(dialog, f.id));
      // Selects the whole text, so that typing replaces the rejected entry.
      SendDlgItemMessageW(dialog, f.id, EM_SETSEL, 0, -1);
      return std::nullopt;
    }
    *f.value = *n;
  }
  v.longDocument = IsDlgButtonChecked(dialog, IDC_LONGDOC_YES) == BST_CHECKED ? 1 : 0;
  // With none of the three checked, None goes to TransModeOfRadio; if several were checked, the
  // last test would win.
  ModeRadio radio = ModeRadio::None;
  if (IsDlgButtonChecked(dialog, IDC_MODE_5) == BST_CHECKED) radio = ModeRadio::Mode5;
  if (IsDlgButtonChecked(dialog, IDC_MODE_10) == BST_CHECKED) radio = ModeRadio::Mode10;
  if (IsDlgButtonChecked(dialog, IDC_MODE_20) == BST_CHECKED) radio = ModeRadio::Mode20;
  v.transMode = TransModeOfRadio(radio);
  return v;
}

}  // namespace

INT_PTR CCounterSetDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  CSvcToolApp& app = App();
  const bool cii = app.IsModelCII();
  switch (msg) {
    case WM_INITDIALOG: {
      CounterRecord r;
      CounterValues v;
      // If there is no scanner or the read fails, the dialog still opens, showing the default
      // values of CounterValues.
      if (CScanner* s = app.Scanner(); s && s->ReadCounter(r) == 0) v = ValuesOf(r);
      if (!cii) {
        // The clear button is removed altogether, but only when both conditions hold: market mode
        // and not the CII model.
        if (app.IsMarketMode()) DestroyWindow(GetDlgItem(dialog, IDC_ALLINIT));
        for (int id : {IDC_MODE_LABEL, IDC_MODE_5, IDC_MODE_10, IDC_MODE_20})
          EnableWindow(GetDlgItem(dialog, id), FALSE);
      }
      ShowValues(dialog, v, cii);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_SET: {
          auto v = TakeValues(dialog);
          // TakeValues has already beeped and moved the focus, so the dialog just stays open for a
          // correction.
          if (!v) return TRUE;
          if (!cii) v->transMode.reset();  // the older model's transfer mode is not the tool's to change
          CScanner* s = app.Scanner();
          // A missing scanner gives the same message as a failed set. The dialog stays open in
          // either case.
          if (!s || SetCounters(*s, *v) != SetResult::Done) CompareError();
          return TRUE;
        }
        case IDC_ALLINIT: {
          CScanner* s = app.Scanner();
          CounterRecord back;
          // On success the fields are redrawn from the record that ClearCounters handed back,
          // replacing whatever the user had typed.
          if (!s || ClearCounters(*s, cii, &back) != ClearResult::Done)
            CompareError();
          else
            ShowValues(dialog, ValuesOf(back), cii);
          return TRUE;
        }
        case IDC_CLOSE:
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---- the About box -------------------------------------------------------

INT_PTR CAboutDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

// MenuStart loads its string and icon from this instance, so it must be set before the first menu
// opens.
void SetServiceInstance(HINSTANCE instance) { CToolDialog::SetInstance(instance); }

// Each constructor only ties its class to a dialog template and a parent; the window itself is run
// by DoModal().
CServiceMenuDlg::CServiceMenuDlg(HWND parent) : CToolDialog(IDD_SERVICEMENU, parent) {}
CSimpleMenuDlg::CSimpleMenuDlg(HWND parent) : CToolDialog(IDD_SIMPLEMENU, parent) {}
CAdjustmentDlgWindow::CAdjustmentDlgWindow(HWND parent) : CToolDialog(IDD_ADJUSTMENT, parent) {}
CCounterSetDlg::CCounterSetDlg(HWND parent) : CToolDialog(IDD_COUNTERSET, parent) {}
CAboutDlg::CAboutDlg(HWND parent) : CToolDialog(IDD_ABOUT, parent) {}

}  // namespace vz::svc
