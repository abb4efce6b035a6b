// Start-up and end of the panel program, its hidden main window with the
// tray icon and menu, the splash window, the About box and the choice of
// the current scanner.
#include <windows.h>

#include <commctrl.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dbt.h>
#include <shellapi.h>

#include "deskpanel/panelapp.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/resource.h"
#include "isis/sdkprompt.h"
#include "panellink/panelchannel.h"
#include "panellink/panelproto.h"

namespace vz::panel {

// The one state object of the program, made at the first call and shared by the window procedures,
// dialogs and start-up code.
PanelApp& App() {
  static PanelApp app;
  return app;
}

ScannerKind PanelApp::Kind() const {
  const ScannerInfo* s = Current();
  // Without a scanner callers still get usable values: not present, but treated as a new model
  // with index 1 and no folio.
  if (s == nullptr) return {false, true, 1, false};
  return {true, s->newModel == 1, s->modelIndex, s->folio != 0};
}

void Trace(const char* format, ...) {
  char b[512];
  va_list a;
  va_start(a, format);
  // The 3 bytes held back are for the line end and terminator: at most 508 characters, then "\r\n"
  // and the zero, fit in 512. Longer text is cut.
  std::vsnprintf(b, sizeof b - 3, format, a);
  va_end(a);
  std::strcat(b, "\r\n");
  OutputDebugStringA(b);
}

namespace {

constexpr UINT WM_TRAY_NOTIFY = 0x8064;
constexpr const char* kSplashClass = "KORVANSPLASH";
NOTIFYICONDATAA g_tray{};

// Fills the icon and tip of g_tray but does not show them; SelectScanner hands g_tray to the shell
// afterwards. With a scanner present it also waits for it to get ready and reads its back offset.
void UpdateTrayIcon() {
  PanelApp& app = App();
  const ScannerInfo* s = app.Current();
  const int icon = (s == nullptr && !app.simulation) ? IDI_NOSCANNER : IDI_PANEL;
  g_tray.hIcon = static_cast<HICON>(LoadImageA(app.instance, MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, 0));
  // Cut to the size of szTip less one, so the strcpy below always fits. The cut text is also the
  // panel dialog's title.
  app.tip =
      TrayTip(GetMessageText(2).text, app.simulation, s, GetMessageText(2003).text).substr(0, sizeof g_tray.szTip - 1);
  std::strcpy(g_tray.szTip, app.tip.c_str());
  if (s == nullptr) return;
  uint8_t none[1];
  ScsiResult sense;
  for (int i = 0; i < 10; ++i) {
    if (AspiExecScsiCommand(TestUnitReady(), none, sense) == 1) break;
    // The tries wait for a scanner that gets ready; a driver that does not
    // carry out the panel's requests will not do so 100 ms later.
    if (LastRequestRefusedByDriver()) break;
    // Ten failed tries add up to about one second of waiting, during which the calling thread does
    // nothing else.
    Sleep(100);
  }
  // Zeroed before the read; if the read fails, the contents are not used and kDefaultBackOffset is
  // stored instead.
  uint8_t service[128] = {};
  const bool read = AspiExecScsiCommand(ReadServiceData(), service, sense) == 1;
  // A driver's message answered meanwhile may have changed the scanner table.
  if (app.currentScanner < 0) return;
  app.scanners[app.currentScanner].backOffset =
      read ? int32_t(BackOffsetFromServiceData(service)) : int32_t(kDefaultBackOffset);
}

void ShowAbout() {
  PanelApp& app = App();
  // The modal box runs its own message loop, so the tray menu can ask for it again while it is
  // open; the flag turns that second call away.
  if (app.aboutOpen) return;
  app.aboutOpen = true;
  // The topmost dialog in use becomes the owner, so the box is not hidden behind it and that
  // dialog is disabled meanwhile.
  HWND owner = app.prescanDialog ? app.prescanDialog : app.panelDialog ? app.panelDialog : app.mainWindow;
  DialogBoxParamA(
      app.instance, "ABOUT", owner,
      [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
          ScaleLayout(d);
          if (const MessageLookup t = GetMessageText(13); t.found) SetDlgItemTextA(d, IDOK, t.text.c_str());
          if (const MessageLookup t = GetMessageText(12); t.found) SetWindowTextA(d, t.text.c_str());
          // With no panel open the owner is the hidden main window, which gives no useful place on
          // the screen.
          if (!App().panelDialog) RestoreWindowRect(d);
          return TRUE;
        }
        if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
          EndDialog(d, LOWORD(w) == IDOK ? 1 : 2);
          return TRUE;
        }
        return FALSE;
      },
      0);
  app.aboutOpen = false;
}

void ApplyTopmost() {
  PanelApp& app = App();
  SetAlwaysOnTop(app.panelDialog, app.prescanDialog != nullptr, app.alwaysOnTop);
  SetAlwaysOnTop(app.prescanDialog, false, app.alwaysOnTop);
}

// Changes the caller's flag and the menu mark together, so they cannot drift apart; storing the
// new value is left to the caller.
void ToggleCheck(UINT id, bool& flag) {
  flag = !flag;
  CheckMenuItem(App().menu, id, MF_BYCOMMAND | (flag ? MF_CHECKED : MF_UNCHECKED));
}

constexpr ULONG_PTR kHelpContext = 301;

// Picks one of the two help files that GetHelpFileNames stored. A current scanner decides by its
// model; without one, the new file is taken unless a driver is registered and IsDriverWindow() is
// false.
void OpenHelp(HWND w) {
  PanelApp& app = App();
  const ScannerInfo* s = app.Current();
  bool newer;
  if (s)
    newer = s->newModel != 0;
  else
    newer = !IsDriverRegistered() || IsDriverWindow();
  const std::string& file = newer ? app.helpNew : app.helpOld;
  Trace("help %s context %lu", file.c_str(), static_cast<unsigned long>(kHelpContext));
  WinHelpA(w, file.c_str(), HELP_CONTEXT, kHelpContext);
}

void OnMenuCommand(HWND w, UINT id) {
  PanelApp& app = App();
  // Commands count only between the start and end of WinMain's message loop, so none runs while
  // start-up or clean-up is half done.
  if (!app.loopRunning) return;
  switch (id) {
    case ID_EXIT: ExitPanel(w); return;
    // OpenPanelDialog returns the existing window if there is one, so storing the result never
    // loses an open panel.
    case ID_SHOWPANEL: app.panelDialog = OpenPanelDialog(nullptr); return;
    case ID_ABOUT: ShowAbout(); return;
    case ID_SEARCHSCANNER:
      FindScanner(false);
      SelectScanner(-1, -1, true);
      RefreshModeText();
      return;
    case ID_DISPLAYSPLASH:
      ToggleCheck(ID_DISPLAYSPLASH, app.displaySplash);
      SaveWindowOptions();
      return;
    case ID_ALWAYSONTOP:
      ToggleCheck(ID_ALWAYSONTOP, app.alwaysOnTop);
      SaveWindowOptions();
      ApplyTopmost();
      return;
    case ID_HELP: OpenHelp(w); return;
    case ID_STAY: {
      // This option is not held in PanelApp, so it is read, flipped and written back on each
      // choice.
      bool stay = LoadStay();
      ToggleCheck(ID_STAY, stay);
      SaveStay(stay);
      return;
    }
    case ID_LAUNCHCLEAR:
      // The registry list goes first, since BuildLaunchMenu fills the submenu from it.
      ClearLaunchList();
      BuildLaunchMenu();
      return;
    default:
      // Room for 1000 programs, index 0 to 999; LaunchProgram refuses an index past the real list.
      if (id >= ID_LAUNCHFIRST && id < ID_LAUNCHFIRST + 1000) {
        LaunchProgram(w, int(id - ID_LAUNCHFIRST));
        // A failed start has removed its registry value, so the submenu and its ids are made anew.
        BuildLaunchMenu();
      }
      return;
  }
}

void OnTrayNotify(HWND w, UINT mouse) {
  PanelApp& app = App();
  if (mouse == WM_RBUTTONUP || mouse == WM_CONTEXTMENU) {
    HMENU popup = GetSubMenu(app.menu, 1);
    if (!popup) return;
    // Shown in bold, matching the double click below, which opens the panel too.
    SetMenuDefaultItem(popup, ID_SHOWPANEL, FALSE);
    EnableMenuItem(popup, ID_ABOUT, MF_BYCOMMAND | (app.aboutOpen ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(popup, ID_SEARCHSCANNER, MF_BYCOMMAND | (app.prescanDialog ? MF_GRAYED : MF_ENABLED));
    POINT p;
    GetCursorPos(&p);
    // Without the window in the foreground, the popup would stay open when the operator clicks
    // elsewhere. The message posted after it makes the switch back complete, so that the next
    // popup does not vanish at once.
    SetForegroundWindow(w);
    TrackPopupMenu(popup, TPM_LEFTBUTTON, p.x, p.y, 0, w, nullptr);
    PostMessageA(w, WM_USER, 0, 0);
  } else if (mouse == WM_LBUTTONDBLCLK) {
    app.panelDialog = OpenPanelDialog(nullptr);
  }
}

// Looks for scanners again only on the general device-tree change, which carries no data. Arrival
// and removal of a single device are just traced.
void OnMainDeviceChange(WPARAM event, LPARAM data) {
  Trace("OnMainDeviceChange(0x%04x)", unsigned(event));
  if (event == DBT_DEVNODES_CHANGED) {
    // While a driver window exists or a count scan runs, the scanner is in use and a restart of
    // the search would disturb it.
    if (FindDriverWindow() == nullptr && !IsCountScanRunning()) {
      FindScanner(true);
      SelectScanner(-1, -1, true);
    }
  } else if ((event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) && data) {
    const auto* h = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (h->dbch_devicetype == DBT_DEVTYP_DEVNODE) {
      const auto* d = reinterpret_cast<const DEV_BROADCAST_DEVNODE*>(data);
      Trace("dbcd_devicetype = 0x%08x", unsigned(d->dbcd_devicetype));
      Trace("dbcd_devnode = 0x%08x", unsigned(d->dbcd_devnode));
    } else if (h->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto* d = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
      const GUID& g = d->dbcc_classguid;
      Trace("dbcc_devicetype = 0x%08x", unsigned(d->dbcc_devicetype));
      Trace("guid={%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(g.Data1), g.Data2, g.Data3, g.Data4[0],
            g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    }
  }
}

// The splash bitmap's palette: the halftone palette for a bitmap of more than
// 8 bits per pixel, else one made from its own colour table.
HPALETTE SplashPalette(HDC dc, HDC bitmapDc, const BITMAP& bm) {
  if (bm.bmBitsPixel > 8) return CreateHalftonePalette(dc);
  RGBQUAD colours[256];
  // The colour table can be read only because the bitmap was loaded as a DIB section and is
  // selected into this context.
  const UINT n = GetDIBColorTable(bitmapDc, 0, 256, colours);
  if (n == 0) return nullptr;
  // Laid out like LOGPALETTE, which declares room for a single entry, but with space for 256.
  // Entries past the n colours read stay black.
  struct {
    WORD version = 0x300, entries = 256;
    PALETTEENTRY entry[256] = {};
  } palette;
  for (UINT i = 0; i < n; ++i) palette.entry[i] = {colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

// A string of the program's own version resource, or empty.
std::string OwnVersionString(const char* name) {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A result of MAX_PATH means the path was cut, and a cut path would name another file or none.
  if (n == 0 || n >= MAX_PATH) return {};
  std::string text;
  DWORD error = 0;
  return GetFileVersionString(self, name, text, error) ? text : std::string();
}

// Shows itself on creation and starts a 2000 ms timer when activated; the first tick destroys it.
// A further activation message restarts the same timer, as it has the same id.
LRESULT CALLBACK SplashWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: ShowWindow(w, SW_SHOW); break;
    case WM_ACTIVATE: SetTimer(w, 1, 2000, nullptr); break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      // Loaded anew for each paint, so no bitmap has to be kept between messages. If the file has
      // gone, the text lines are still drawn.
      if (HBITMAP b = static_cast<HBITMAP>(
              LoadImageA(nullptr, "SPLASH.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION))) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, b);
        BITMAP bm;
        GetObject(b, sizeof bm, &bm);
        HPALETTE palette = SplashPalette(dc, mem, bm);
        HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
        if (palette) RealizePalette(dc);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        // The old palette, and below it the old bitmap and font, are selected back first, because
        // an object still selected into a device context must not be deleted.
        if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
        if (palette) DeleteObject(palette);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(b);
      }
      SetBkMode(dc, TRANSPARENT);
      HFONT f = CreateFontA(9, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
      HGDIOBJ old = SelectObject(dc, f);
      const std::string version = OwnVersionString("ProductVersion");
      std::string copyright = OwnVersionString("LegalCopyright");
      if (copyright.empty()) copyright = "Copyright (C) Zerin Electronics Inc.";
      const std::string lines[] = {version.empty() ? "Version Unknown" : "Version " + version, copyright,
                                   "All Rights Reserved."};
      for (int i = 0; i < 3; ++i) TextOutA(dc, 188, 63 + 14 * i, lines[i].c_str(), int(lines[i].size()));
      SelectObject(dc, old);
      DeleteObject(f);
      EndPaint(w, &ps);
      break;
    }
    case WM_TIMER: DestroyWindow(w); break;
    default: break;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// Runs inside CreateWindowExA, before app.mainWindow is set, so it works with the handle it is
// given.
void OnMainCreate(HWND w) {
  PanelApp& app = App();
  // Dialogs of a class of their own need it registered before they are created, with DefDlgProcA
  // as procedure and DLGWINDOWEXTRA bytes for the dialog manager's data.
  for (const char* name : {kPanelDialogClass, kPrescanDialogClass}) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefDlgProcA;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = app.instance;
    wc.hIcon = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_PANEL));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) return;
  }
  if (!app.displaySplash || app.noSplash) return;
  // Loaded here only for its size, which the window takes; painting loads it again. No bitmap
  // means no splash window.
  HBITMAP b = static_cast<HBITMAP>(
      LoadImageA(nullptr, "SPLASH.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!b) return;
  BITMAP bm;
  GetObject(b, sizeof bm, &bm);
  DeleteObject(b);
  WNDCLASSA wc{};
  wc.lpfnWndProc = SplashWndProc;
  wc.hInstance = app.instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kSplashClass;
  RegisterClassA(&wc);
  // Centred on the primary screen: a bitmap 400 wide on a screen 1024 wide starts at x = (1024 -
  // 400) / 2 = 312.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - bm.bmWidth) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - bm.bmHeight) / 2;
  CreateWindowExA(0, kSplashClass, kSplashClass, WS_POPUP, x, y, bm.bmWidth, bm.bmHeight, w, nullptr, app.instance,
                  nullptr);
}

LRESULT CALLBACK MainWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  PanelApp& app = App();
  switch (m) {
    case WM_CREATE: OnMainCreate(w); return 0;
    case WM_DESTROY:
      // A count scan still running gets its ObjectPosition(0) command before the program ends; in
      // simulation nothing is sent.
      if (IsCountScanRunning() && !app.simulation) {
        ScsiResult sense;
        AspiExecScsiCommand(ObjectPosition(0), nullptr, sense);
      }
      [[fallthrough]];
    case WM_ENDSESSION:
      SavePrescan(0);
      PostQuitMessage(0);
      break;
    case WM_COMMAND: OnMenuCommand(w, LOWORD(wp)); break;
    case WM_DEVICECHANGE: OnMainDeviceChange(wp, lp); break;
    case WM_TIMER:
      if (wp == kUnregisterTimer) OnUnregisterTimer();
      break;
    case kFlushDisplay: FlushDisplay(); return 0;
    case kRunPrescan: OnPrescanDialog(); return 0;
    case kRunRescan: OnRunRescan(); return 0;
    case WM_TRAY_NOTIFY: OnTrayNotify(w, UINT(lp)); break;
    default:
      // The shell sends this registered message when its taskbar is made, for instance after a
      // restart of the shell, and the icon must then be added again, hence modify = false. The id
      // is 0 until InitializeProc registers it, so the second test keeps message 0 from matching.
      if (m == app.taskbarCreated && m != 0) {
        SelectScanner(-1, -1, false);
      } else if (m >= kPanelMessageFirst && m <= kPanelMessageLast) {
        OnDriverMessage(w, m, wp, lp);
        return 0;
      }
      break;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// Replaces the resource's menu wording with the loaded texts. An item whose text is not found
// keeps its wording.
void LocaliseMenu() {
  PanelApp& app = App();
  const std::pair<UINT, int> items[] = {{ID_SHOWPANEL, 100}, {ID_ALWAYSONTOP, 104},   {ID_ABOUT, 101}, {ID_EXIT, 102},
                                        {ID_HELP, 105},      {ID_DISPLAYSPLASH, 109}, {ID_STAY, 110}};
  for (auto [id, text] : items) {
    const MessageLookup t = GetMessageText(text);
    if (t.found) ModifyMenuA(app.menu, id, MF_BYCOMMAND | MF_STRING, id, t.text.c_str());
  }
  if (const MessageLookup t = GetMessageText(106); t.found) {
    HMENU popup = GetSubMenu(app.menu, 1);
    // The Launch submenu has no command id, so it is reached by position 3, where BuildLaunchMenu
    // also looks for it.
    ModifyMenuA(popup, 3, MF_BYPOSITION | MF_POPUP | MF_STRING, UINT_PTR(GetSubMenu(popup, 3)), t.text.c_str());
  }
  DeleteMenu(app.menu, ID_SEARCHSCANNER, MF_BYCOMMAND);
}

// Returns false when the program should end, either on an error or because another instance has
// taken over. WinMain calls UninitializeProc in both cases, so each stage records in PanelApp what
// there is to undo.
bool InitializeProc() {
  PanelApp& app = App();
  Trace("InitializeProc...");
  app.core->counter.Reset();
  const std::string section = DriverSection();
  if (!section.empty()) {
    // An INI name without a path is looked up in the Windows folder.
    app.simulation = GetPrivateProfileIntA(section.c_str(), "Simulation", 0, "SETSCAN.INI") != 0;
    app.panelType = int32_t(GetPrivateProfileIntA(section.c_str(), "PanelType", 0, "SETSCAN.INI"));
  }
  app.core->simulation = app.simulation;
  LoadMessageTexts();
  // Must come before this instance makes its own window, or it would find itself. The running
  // instance is asked to show its panel, with a limit of 5 seconds so that a hung one does not
  // block this start.
  if (HWND first = FindWindowA(kPanelWindowClass, nullptr)) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(first, WM_COMMAND, ID_SHOWPANEL, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    return false;
  }
  app.firstInstance = true;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = app.instance;
  wc.hIcon = wc.hIconSm = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_PANEL));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszMenuName = "KORVANPANEL";
  wc.lpszClassName = kPanelWindowClass;
  if (!RegisterClassExA(&wc)) return false;
  app.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  // Before the window is made, because OnMainCreate reads displaySplash while CreateWindowExA is
  // still running.
  LoadWindowOptions();
  app.mainWindow =
      CreateWindowExA(0, kPanelWindowClass, kPanelWindowClass, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, app.instance, nullptr);
  if (!app.mainWindow) return false;
  ShowWindow(app.mainWindow, SW_HIDE);
  UpdateWindow(app.mainWindow);
  // The menu comes from the window class. It is never seen as a menu bar, as the window stays
  // hidden; its popup at position 1 serves as the tray menu.
  app.menu = GetMenu(app.mainWindow);
  DWORD error = 0;
  if (!AspiInitialize(error)) {
    char text[300];
    // Text 2000 is used as a format for a string and then an int, so its wording must keep those
    // two in that order.
    std::snprintf(text, sizeof text, FormatText(2000).c_str(), "STIBRIDGE.DLL", int(error));
    SDKPrompt(nullptr, text, GetMessageText(2).text.c_str(), MB_OK | MB_ICONERROR);
    return false;
  }
  app.bridgeLoaded = true;
  LocaliseMenu();
  BuildLaunchMenu();
  FindScanner(false);
  SelectScanner(-1, -1, false);
  // Without any taskbar yet (the shell has not started) the panel stays and
  // adds its icon when the taskbar announces itself.
  if (!app.trayIconPresent && FindWindowA("Shell_TrayWnd", nullptr) != nullptr) return false;
  SaveSeparator(false);
  SaveButton(0);
  if (IsDriverRegistered() || app.driverRegistered) {
    int32_t type = 0, value = 0;
    ReadDriverStatus(type, value);
    app.core->OnDriverStatus(type, value);
  }
  // The marks are set after LocaliseMenu, since ModifyMenuA without MF_CHECKED leaves an item
  // unchecked.
  CheckMenuItem(app.menu, ID_ALWAYSONTOP, MF_BYCOMMAND | (app.alwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(app.menu, ID_DISPLAYSPLASH, MF_BYCOMMAND | (app.displaySplash ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(app.menu, ID_STAY, MF_BYCOMMAND | (LoadStay() ? MF_CHECKED : MF_UNCHECKED));
  LoadScanSetting();
  app.settingsLoaded = true;
  app.startLit = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_STARTLIT));
  app.startUnlit = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_STARTUNLIT));
  app.stopIcon = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_STOP));
  app.resetIcon = LoadIconA(app.instance, MAKEINTRESOURCEA(IDI_RESET));
  // Falls back to a plain grey brush if the bitmap does not load. The bitmap can go at once, as
  // the brush does not need it any more.
  auto pattern = [&](int id) {
    HBITMAP b = LoadBitmapA(app.instance, MAKEINTRESOURCEA(id));
    HBRUSH brush = b ? CreatePatternBrush(b) : CreateSolidBrush(RGB(128, 128, 128));
    if (b) DeleteObject(b);
    return brush;
  };
  app.startBrush = pattern(IDB_START);
  app.stopBrush = pattern(IDB_STOP);
  app.resetBrush = pattern(IDB_RESET);
  CreateDialogFont(app.mainWindow);
  GetHelpFileNames();
  StartMessageThread();
  Trace("InitializeProc success");
  return true;
}

// Also runs after a start that stopped halfway, so flags and null tests decide what is undone.
void UninitializeProc() {
  PanelApp& app = App();
  TraceDriverMessageTime();
  StopMessageThread();
  for (HBRUSH* b : {&app.startBrush, &app.stopBrush, &app.resetBrush})
    if (*b) DeleteObject(*b), *b = nullptr;
  // The handshake belongs to the running instance: a second start that only
  // raised the first one's panel leaves it as that instance set it.
  if (app.firstInstance) SaveButton(0);
  // Settings that were never loaded are not saved, or a failed start would overwrite the stored
  // ones with defaults.
  if (app.settingsLoaded) {
    SaveScanSetting();
    app.settingsLoaded = false;
  }
  if (app.trayIconPresent) Shell_NotifyIconA(NIM_DELETE, &g_tray);
  if (app.bridgeLoaded) {
    AspiEnd();
    AspiFreeLibrary();
    app.bridgeLoaded = false;
  }
  FreeTransferBuffer();
  if (app.dialogFont) DeleteObject(app.dialogFont);
}

}  // namespace

// Returns 1 if there is a scanner to work with. A registered driver takes precedence: its registry
// values then fill entry 0, whatever AspiStart found. With none registered, the result is
// AspiStart's, or 0 while a driver window exists.
int32_t FindScanner(bool restart) {
  PanelApp& app = App();
  int32_t result = 0;
  if (FindDriverWindow() == nullptr) result = AspiStart(restart) ? 1 : 0;
  if (!(IsDriverRegistered() || app.driverRegistered)) return result;
  ScannerInfo s;
  app.currentScanner = 0;
  const int32_t layer = ReadPanelDword(kValueLayer, 16);
  const int32_t iface = ReadPanelDword(kValueInterface, 1);
  // Layer and interface are joined by bits: the defaults 16 and 1 give 17.
  s.kind = uint32_t(layer | iface);
  // Compared as unsigned, so a stored 0xFFFFFFFF is cut to kMaxTransferLimit and does not pass as
  // -1.
  s.maxTransfer = std::min<uint32_t>(uint32_t(ReadPanelDword(kValueMaxTransferSize, 0x10000)), kMaxTransferLimit);
  if (layer == 16) {
    // An absent id gives -1, kept as 255 in the byte.
    s.haId = uint8_t(ReadPanelDword(kValueHaId, -1));
    s.target = uint8_t(ReadPanelDword(kValueTargetId, -1));
    AspiSwitchTarget(17, s.haId, s.target, false);
  }
  // For other layers neither names nor vendor page are read and no transfer buffer is prepared
  // here.
  if (layer != 16 && layer != 32) {
    app.scanners[0] = s;
    return 1;
  }
  s.deviceName = ReadPanelText(kValueDeviceName, 32);
  s.internalName = ReadPanelText(kValueDeviceInternalName, 128);
  if (layer == 32) AspiSwitchTarget(32, -1, -1, false);
  // Stored before the model is worked out, because the lines below write into the stored entry and
  // not into s.
  app.scanners[0] = s;
  if (!s.deviceName.empty() || layer != 16) {
    const ModelRow* row = FindModelByDeviceName(s.deviceName);
    // A name not in the model table gives model index 0.
    app.scanners[0].modelIndex = row ? row->modelIndex : 0;
    app.scanners[0].newModel = app.scanners[0].folio = IsNewModelName(s.deviceName) ? 1 : 0;
  } else {
    IdentifyScanner();
  }
  ReadVendorPage(app.scanners[0]);
  EnsureTransferBuffer(app.scanners[0].maxTransfer);
  return 1;
}

// Brings display, side list, registry ids and tray icon into line with the current scanner. With
// both ids negative nothing is started, and the result only says whether there is a current
// scanner.
bool SelectScanner(int32_t haId, int32_t targetId, bool modify) {
  PanelApp& app = App();
  Trace("SelectScanner...");
  const bool result = (haId < 0 && targetId < 0) ? app.Current() != nullptr : AspiStart(false);
  ApplyDisplayState(app.core->state, true, true);
  RefreshSideList();
  RefreshSideSelection();
  // Before the shell calls below, which need the icon and tip it puts into g_tray.
  UpdateTrayIcon();
  if (app.simulation) {
    // Simulation stores -1 for both ids. With neither simulation nor a scanner, the stored ids are
    // left as they are.
    WritePanelDword(kValueHaId, uint32_t(-1));
    WritePanelDword(kValueTargetId, uint32_t(-1));
  } else if (const ScannerInfo* s = app.Current()) {
    WritePanelDword(kValueHaId, s->haId);
    WritePanelDword(kValueTargetId, s->target);
  }
  g_tray.cbSize = sizeof g_tray;
  g_tray.hWnd = app.mainWindow;
  g_tray.uID = 0;
  g_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_tray.uCallbackMessage = WM_TRAY_NOTIFY;
  app.trayIconPresent = Shell_NotifyIconA(modify ? NIM_MODIFY : NIM_ADD, &g_tray) != 0;
  // Changing fails if the shell has no such icon, so it is then added. InitializeProc relies on
  // the flag set here to decide whether the start succeeded.
  if (!app.trayIconPresent && modify) app.trayIconPresent = Shell_NotifyIconA(NIM_ADD, &g_tray) != 0;
  if (app.panelDialog) SetWindowTextA(app.panelDialog, app.panelType == 1 ? "" : app.tip.c_str());
  Trace("SelectScanner end");
  return result;
}

HWND OpenPanelDialog(HWND owner) {
  PanelApp& app = App();
  if (app.panelDialog && IsWindow(app.panelDialog)) {
    // An open prescan dialog is raised in place of the panel, but the panel's handle is what
    // callers store, so that is returned in either case.
    HWND raise = app.prescanDialog ? app.prescanDialog : app.panelDialog;
    if (IsIconic(raise)) ShowWindow(raise, SW_RESTORE);
    SetForegroundWindow(raise);
    return app.panelDialog;
  }
  HWND d = CreateDialogParamA(app.instance, app.panelType == 1 ? "KORVANPANELSIMPLE" : "KORVANPANELDIALOG", owner,
                              PanelDlgProc, 0);
  if (d) SetWindowTextA(d, app.panelType == 1 ? "" : app.tip.c_str());
  return d;
}

// Destroying the window sends WM_DESTROY, whose handler saves the prescan state and posts the quit
// message that ends WinMain's loop.
void ExitPanel(HWND window) {
  PanelApp& app = App();
  if (app.panelDialog) DestroyWindow(app.panelDialog);
  app.panelDialog = nullptr;
  // Both help files are closed while the window that opened them still exists.
  WinHelpA(window, app.helpOld.c_str(), HELP_QUIT, 0);
  WinHelpA(window, app.helpNew.c_str(), HELP_QUIT, 0);
  DestroyWindow(window);
}

}  // namespace vz::panel

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  using namespace vz::panel;
  // Libraries come from the folders the panel names, never the current one.
  SetDllDirectoryA("");
  PanelApp& app = App();
  app.instance = instance;
  Trace("WinMain(%s) @ deskpanel...", commandLine ? commandLine : "");
  app.noSplash = false;
  app.prescanDialog = nullptr;
  const char* line = commandLine ? commandLine : "";
  if (_stricmp(line, "/NoSplash") == 0) app.noSplash = true;
  // Leaves before anything is set up, so there is nothing to undo. The comparison is with the
  // whole command line, so the two switches cannot be combined.
  if (_stricmp(line, "/Stay") == 0 && !LoadStay()) return 0;
  app.host = MakePanelHost();
  // The core works on the host by reference, so the host is made first.
  app.core = std::make_unique<PanelCore>(*app.host);
  int code = 0;
  if (InitializeProc()) {
    app.loopRunning = true;
    Trace("enter message loop");
    MSG msg;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // Handles Tab, Enter and the other dialog keys in the modeless panel; a message used up this
      // way must not be dispatched again.
      if (app.panelDialog && IsDialogMessageA(app.panelDialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    code = int(msg.wParam);
    Trace("exit message loop");
    app.loopRunning = false;
  }
  UninitializeProc();
  Trace("WinMain @ deskpanel success");
  return code;
}
