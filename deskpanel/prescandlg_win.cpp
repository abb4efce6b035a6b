// The prescan dialog: one sheet scanned for a driver's batch, shown as the
// driver's settings will process it, zoomable and scrollable, with the
// brightness and contrast bars re-rendering it; Start hands the settings to
// the driver, Stop ends its batch.
#include <windows.h>

#include <commctrl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "deskpanel/displayrules.h"
#include "deskpanel/imagelibs_win.h"
#include "deskpanel/panelapp.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/prescanrender.h"
#include "deskpanel/prescanrun.h"
#include "deskpanel/previewview.h"
#include "deskpanel/resource.h"
#include "deskpanel/workarea.h"
#include "device/serviceproxy.h"
#include "isis/sdkprompt.h"
#include "panellink/panelchannel.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

constexpr UINT_PTR kRunTimer = 200;
// Side of the size grip's square in pixels. Hit testing, cursor and painting all use it, so the
// grip is active where it is drawn.
constexpr int kGrip = 15;
// The longest wait for one message to the driver; each table asked for may take this long.
constexpr DWORD kTableWaitMillis = 5000;

class RunHost : public PrescanRunHost {
 public:
  // Null until OnInitDialog sets it; error boxes raised by the run then belong to the prescan
  // dialog.
  HWND owner = nullptr;
  uint8_t Execute(const PanelCommand& c, uint8_t* data, ScsiResult& sense) override {
    return AspiExecScsiCommand(c, data, sense);
  }
  void ShowScannerError(uint8_t status, const ScsiResult& sense) override {
    vz::panel::ShowScannerError(owner, status, sense, true);
  }
  uint64_t NowMillis() override { return GetTickCount64(); }
  bool DriverKeepsSheet() override { return IsDriverWindow(); }
};

// Everything a prescan dialog holds; lives from WM_INITDIALOG to WM_DESTROY.
struct Prescan {
  HWND dialog = nullptr;
  // Declared before run, which is built on it: members are destroyed in reverse order, so the host
  // outlives the run.
  RunHost host;
  std::unique_ptr<PrescanRun> run;
  std::unique_ptr<ImageLibraries> libraries;
  PrescanTables tables;
  std::unique_ptr<PrescanRenderer> renderer;
  bool haveImage = false;
  // In percent; each new sheet starts at 100.
  int zoom = 100;
  // The point of the processed image shown in the middle of the preview, in image pixels. The view
  // is always computed from it, and RenderPreview keeps it inside the image.
  int32_t centreX = 0, centreY = 0;
  ViewGeometry view;
  // The dialog's size after scaling, which is also the smallest it may be sized to. Zero until
  // OnInitDialog has measured it.
  SIZE minimum{};
  // Distances of the preview's right and bottom edges from the dialog's.
  int previewRight = 0, previewBottom = 0;
  // Every control below the preview keeps its distance from the right and
  // bottom edges.
  struct Anchor {
    int id;
    int right, bottom;
  };
  std::vector<Anchor> anchors;
  DetectionThresholds ini;
  CropSettings crop;
  PrescanScanner scanner;
  bool memoryWarningShown = false;  // the out-of-memory box, once per dialog
};
// The one prescan dialog. It exists only while OnPrescanDialog runs; most functions here use it
// without a test and rely on the one in PrescanDlgProc.
std::unique_ptr<Prescan> g_prescan;
// The dialog's message loop still delivers other messages, so a second request can arrive while
// the first dialog is open; this turns it away.
bool g_busy = false;

HWND Item(int id) { return g_prescan ? GetDlgItem(g_prescan->dialog, id) : nullptr; }

// VZ_PANEL_RENDER_NOMEM=N makes every processing of the preview from the
// N-th on find no memory: a test's way to make memory run out.
int RendersBeforeMemoryRunsOut() {
  // Read once per process. For a value that does not fit the buffer, Windows answers the size
  // needed, hence the test against the buffer's size. Negative numbers become 0, which turns the
  // limit off.
  static const int n = [] {
    char v[16] = {};
    const DWORD len = GetEnvironmentVariableA("VZ_PANEL_RENDER_NOMEM", v, sizeof v);
    return len > 0 && len < sizeof v ? std::max(0, std::atoi(v)) : 0;
  }();
  return n;
}

DetectionThresholds IniThresholds() {
  const std::string section = DriverSection();
  DetectionThresholds t;
  // With no driver section known, the defaults of DetectionThresholds stand. Otherwise each key
  // missing from the file falls back to the number given in its own line.
  if (section.empty()) return t;
  t.detectWidth = int32_t(GetPrivateProfileIntA(section.c_str(), "DetectWidthThreshold", 32, "SETSCAN.INI"));
  t.blankSkip = int32_t(GetPrivateProfileIntA(section.c_str(), "BlankSkipThreshold", 128, "SETSCAN.INI"));
  t.deskew = int32_t(GetPrivateProfileIntA(section.c_str(), "DeskewThreshold", 50, "SETSCAN.INI"));
  return t;
}

CropSettings IniCrop() {
  // Read once per process, so a change in the file takes effect at the next start; the thresholds
  // above are read again for each dialog.
  static const CropSettings settings = [] {
    const std::string section = DriverSection().empty() ? "VZ5280" : DriverSection();
    return SaneCropSettings(int32_t(GetPrivateProfileIntA(section.c_str(), "CropRate", 5, "SETSCAN.INI")),
                            int32_t(GetPrivateProfileIntA(section.c_str(), "CropCx", 64, "SETSCAN.INI")),
                            int32_t(GetPrivateProfileIntA(section.c_str(), "CropCy", 64, "SETSCAN.INI")));
  }();
  return settings;
}

// Nothing is returned when the key or the value is missing. A value that is no string, or is
// longer than kParameterValueBytes, comes back with its type and size but without text, so the
// caller can tell it from a missing one.
std::optional<StoredValue> ReadStoredValue(const std::string& key, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<StoredValue> out;
  // The first query asks only for type and size; the second fetches the text into a buffer of that
  // size.
  if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    StoredValue v;
    v.isString = type == REG_SZ;
    v.bytes = size;
    if (v.isString && size <= kParameterValueBytes) {
      std::string text(size, '\0');
      if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
        // A registry string may hold its closing zero, several of them or none, so the text is cut
        // at the first: three bytes holding "12" and a zero give a length of 2.
        text.resize(strnlen(text.c_str(), text.size()));
        v.text = text;
      }
    }
    out = v;
  }
  RegCloseKey(k);
  return out;
}

// The calibration tables: from the driver while one runs, else from the
// scanner.
void FetchCalibrationTables(Prescan& p) {
  HWND service = FindWindowA(kServiceWindowClass, nullptr);
  PrescanTableSource source;
  source.viaDriver = service != nullptr;
  if (service) {
    DWORD_PTR answer = 0;
    // The table requests below pass addresses in this process, so the driver is told the process
    // id before the first of them.
    SendMessageTimeoutA(service, WM_SET_PROCESSID, GetCurrentProcessId(), 0, SMTO_ABORTIFHUNG, kTableWaitMillis,
                        &answer);
    // True only if the driver answered in time and its answer was not 0; a hung driver counts as a
    // failure and does not block the dialog for good.
    auto ask = [service](UINT message, WPARAM w, uint8_t* table) {
      DWORD_PTR ok = 0;
      return SendMessageTimeoutA(service, message, w, reinterpret_cast<LPARAM>(table), SMTO_ABORTIFHUNG,
                                 kTableWaitMillis, &ok) != 0 &&
             ok != 0;
    };
    // Colour and contrast share one parameter: colour 2 with contrast 4 is sent as 2 * 256 + 4 =
    // 516.
    source.contrast = [ask](int c, int k, uint8_t* t) { return ask(WM_GET_CONTRASTDATA, WPARAM(c * 256 + k), t); };
    source.brightness = [ask](int b, uint8_t* t) { return ask(WM_GET_BRIGHTNESSDATA, WPARAM(b), t); };
    source.threshold = [ask](int side, uint8_t* t) { return ask(WM_GET_THRESHOLDDATA, WPARAM(side), t); };
  } else if (App().Current() || App().simulation) {
    auto read = [](uint8_t type, uint8_t hi, uint8_t lo, uint8_t* table) {
      PanelCommand c;
      // A ten-byte READ: byte 2 names the kind of table, bytes 4 and 5 pick one, and bytes 6 to 8
      // hold the length 0x000100, the 256 bytes asked for. In simulation the reader always fails
      // and sends nothing.
      c.cdb = {0x28, 0, type, 0, hi, lo, 0, 0x01, 0x00, 0};
      c.cdbLength = 10;
      c.dir = DataDir::In;
      c.length = 256;
      ScsiResult sense;
      return !App().simulation && AspiExecScsiCommand(c, table, sense) == 1;
    };
    source.contrast = [read](int c, int k, uint8_t* t) {
      // Colours 0 to 5 are the front's, 6 to 11 the back's (+64).
      const int scannerColour = c % 6, back = c >= 6 ? 64 : 0;
      // Contrast 1 to 7 goes out as 0 to 6. Colour 7 becomes 7 % 6 = 1 plus 64, so 65: the same
      // colour on the back.
      return read(0x03, uint8_t(scannerColour + back), uint8_t(k - 1), t);
    };
    source.brightness = [read](int b, uint8_t* t) { return read(0x8A, uint8_t(b), 0, t); };
    source.threshold = [read](int side, uint8_t* t) { return read(0x8D, uint8_t(side == 0 ? 0 : 4), 0, t); };
  }
  // With neither a driver nor a scanner the source arrives here without any readers set.
  p.tables.Fetch(source);
}

bool StartLitNow() {
  const Prescan& p = *g_prescan;
  const DRVSETTING& c = p.run->Copy();
  // Follows what OnCommand would do with Start: a ready sheet can be accepted, though one fed by
  // hand only once its page is complete. During the scan the button is dark, and otherwise it is
  // lit only for feed mode 3, where Start asks for the feed.
  switch (p.run->DisplayState()) {
    case kPrescanReady: return !FeedsByHand(c) || p.run->PageComplete();
    case kPrescanScanning: return false;
    default: return c.ManualFeed == 3;
  }
}

// Shows a bar's value; it is enabled only when `adjustable` and its rule allow.
void ShowPrescanBar(int bar, int label, const BarView& v, bool adjustable) {
  HWND w = Item(bar);
  if (!w) return;
  SetWindowTextA(Item(label), v.automatic ? "" : std::to_string(v.value).c_str());
  EnableWindow(w, adjustable && v.enabled && !v.automatic);
  // The thumb is placed on a disabled bar too, unlike on the panel, so the bar shows its value
  // while the sheet is still being scanned.
  if (!v.automatic) SetScrollPos(w, SB_CTL, v.value, TRUE);
}

// The bars come alive only when the sheet is ready, and are disabled while busy; in other states
// they stay as they were. The panel's own bar rules are used, asked as for its idle state.
void ApplyDisplayState() {
  Prescan& p = *g_prescan;
  const DRVSETTING& c = p.run->Copy();
  const uint32_t state = p.run->DisplayState();
  if (state == kPrescanReady) {
    ShowPrescanBar(IDC_BRIGHTNESS, IDC_BRIGHTNESSVALUE, BrightnessBar(kStateIdle, c), true);
    ShowPrescanBar(IDC_CONTRAST, IDC_CONTRASTVALUE, ContrastBar(kStateIdle, c, App().Kind()), true);
  } else if (state == kPrescanBusy) {
    EnableWindow(Item(IDC_BRIGHTNESS), FALSE);
    EnableWindow(Item(IDC_CONTRAST), FALSE);
  }
  // Start and Stop are owner-drawn, and Start's light depends on the run, so they are repainted at
  // each state.
  for (int id : {IDC_START, IDC_STOP}) InvalidateRect(Item(id), nullptr, FALSE);
}

// The preview's drawing area in its client coordinates: less the scroll bars.
RECT DrawingArea() {
  RECT r{};
  GetClientRect(Item(IDC_PREVIEW), &r);
  // The lower limit keeps the rectangle from turning inside out when the preview is narrower than
  // a scroll bar.
  r.right = std::max<LONG>(r.left, r.right - GetSystemMetrics(SM_CXVSCROLL));
  r.bottom = std::max<LONG>(r.top, r.bottom - GetSystemMetrics(SM_CYHSCROLL));
  return r;
}

// The halves are signed: while the dialog holds the mouse, a point left of or above it is
// negative, and without the cast -1 would read as 65535.
POINT PointOf(LPARAM at) { return POINT{short(LOWORD(at)), short(HIWORD(at))}; }

// The size grip in the dialog's bottom-right corner (dialog coordinates).
bool OverGrip(POINT at) {
  HWND d = g_prescan->dialog;
  if (IsZoomed(d)) return false;
  RECT c;
  GetClientRect(d, &c);
  return at.x >= c.right - kGrip && at.y >= c.bottom - kGrip && at.x < c.right && at.y < c.bottom;
}

bool OverImage(POINT at) {
  Prescan& p = *g_prescan;
  if (!p.haveImage) return false;
  // The point is the function's own copy, turned here from dialog into preview coordinates.
  MapWindowPoints(p.dialog, Item(IDC_PREVIEW), &at, 1);
  const RECT area = DrawingArea();
  return PtInRect(&area, at) != 0;
}

// The cursor the mouse shows at a point of the dialog: the zoom cursor over
// the image, the size cursor over the grip, the wait cursor while a prescan
// runs; the dialog holds the mouse meanwhile, so that it learns when the
// mouse leaves. Elsewhere it lets the mouse go.
void FollowMouse(POINT at) {
  Prescan& p = *g_prescan;
  HCURSOR cursor = nullptr;
  if (OverImage(at))
    cursor = LoadCursorA(App().instance, MAKEINTRESOURCEA(IDC_ZOOM));
  else if (OverGrip(at))
    cursor = LoadCursor(nullptr, IDC_SIZENWSE);
  else if (p.run->Running())
    cursor = LoadCursor(nullptr, IDC_WAIT);
  if (!cursor) {
    // Only the dialog's own hold on the mouse is let go; another window's capture is left alone.
    if (GetCapture() == p.dialog) ReleaseCapture();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  if (GetCapture() != p.dialog) SetCapture(p.dialog);
  SetCursor(cursor);
}

// The cursor after the run or the image changed, where the mouse is now.
void RefreshCursor() {
  POINT at;
  if (!GetCursorPos(&at)) return;
  ScreenToClient(g_prescan->dialog, &at);
  FollowMouse(at);
}

void SetViewBars() {
  Prescan& p = *g_prescan;
  const PrescanWork& w = p.renderer->Work();
  // Ranges and positions are in pixels of the processed image, not of the screen. Without an
  // image, or with one of no lines, both bars fall back to the empty state.
  const bool image = p.haveImage && w.lines > 0;
  const ScrollBarState h = image ? ScrollBarFor(w.width, p.view.visible.left, p.view.visible.width) : ScrollBarState{},
                       v = image ? ScrollBarFor(w.lines, p.view.visible.top, p.view.visible.height) : ScrollBarState{};
  for (auto [id, s] : {std::pair{IDC_PREVIEWHSCROLL, h}, std::pair{IDC_PREVIEWVSCROLL, v}}) {
    HWND bar = Item(id);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, s.min, s.max, UINT(s.page), s.pos, 0};
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    EnableWindow(bar, s.enabled);
  }
}

RenderRequest Request() {
  Prescan& p = *g_prescan;
  RenderRequest r;
  // The request points into the run's settings and image buffers without copying them, so it is
  // valid only while the run lives and its buffers stay unchanged.
  r.settings = &p.run->Copy();
  r.front = p.run->Front().data();
  // A null back stands for a sheet scanned on one side. The size is taken from the front and
  // serves for both sides.
  r.back = p.run->Back().empty() ? nullptr : p.run->Back().data();
  r.sideBytes = int64_t(p.run->Front().size());
  r.newModel = p.scanner.newModel;
  r.noPadding = p.scanner.noPadding;
  // Set when colour, three samples per pixel, is asked of a scanner that is not marked as able to
  // do colour.
  r.colourEdge = p.run->Copy().SamplesPerPixel == 3 && !p.scanner.colourCapable;
  r.tables = &p.tables;
  r.ini = p.ini;
  r.crop = p.crop;
  r.parameters = ReadStoredValue;
  r.engineWarning = [dialog = p.dialog](const std::string& text) {
    SDKPrompt(dialog, text.c_str(), "", MB_OK | MB_ICONWARNING);
  };
  if (const int limit = RendersBeforeMemoryRunsOut(); limit > 0)
    r.reserveWork = [limit](int64_t) {
      // The count runs over the whole process, not per dialog. With a limit of 3 the first two
      // renderings succeed and each one after them fails.
      static int renders = 0;
      if (++renders >= limit) throw std::bad_alloc();
    };
  return r;
}

// No memory to render the preview: the box says so once per dialog, and the
// dialog goes on with the preview it showed before.
void OnOutOfMemory() {
  Prescan& p = *g_prescan;
  Trace("prescan: no memory for the preview");
  if (p.memoryWarningShown) return;
  // Set before the box opens: the box runs a message loop of its own, and a repaint or scroll
  // arriving there could fail again and open a second box.
  p.memoryWarningShown = true;
  SDKPrompt(p.dialog, GetMessageText(2004).text.c_str(), GetMessageText(2).text.c_str(), MB_OK | MB_ICONERROR);
}

// Processes the sheet for the preview when its settings changed; without
// memory for it the last preview stays.
void Process(bool reprocess) {
  try {
    g_prescan->renderer->Process(Request(), reprocess);
  } catch (const std::bad_alloc&) {
    OnOutOfMemory();
  }
}

// Each change of zoom, position, size or settings ends here. The order matters: processing fixes
// the image's size, the centre is fitted to that size, the view is computed from the centre, and
// the scroll bars are set from the view.
void RenderPreview(bool clearFirst, bool reprocess) {
  Prescan& p = *g_prescan;
  if (p.haveImage) {
    Process(reprocess);
    const PrescanWork& w = p.renderer->Work();
    const RECT area = DrawingArea();
    // For an empty image the inner limit gives a range of 0 to 0; clamp needs its upper bound not
    // to lie below its lower one.
    p.centreX = std::clamp(p.centreX, 0, std::max(w.width - 1, 0));
    p.centreY = std::clamp(p.centreY, 0, std::max(w.lines - 1, 0));
    p.view =
        ComputeView(area.right - area.left, area.bottom - area.top, w.width, w.lines, p.zoom, p.centreX, p.centreY);
  }
  HWND preview = Item(IDC_PREVIEW);
  InvalidateRect(preview, nullptr, clearFirst);
  // Paints at once without waiting for the queue to empty, so the picture follows a scroll bar
  // being dragged.
  UpdateWindow(preview);
  SetViewBars();
}

void DrawPreview(const DRAWITEMSTRUCT& d) {
  Prescan& p = *g_prescan;
  const RECT area = DrawingArea();
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!p.haveImage) return;
  const PrescanWork& w = p.renderer->Work();
  const ViewRect& v = p.view.visible;
  // When the library offers no drawing function, or there is nothing to show, only the background
  // filled above remains.
  if (p.libraries->View() && w.lines > 0 && v.width > 0 && v.height > 0) {
    const RECT visible{v.left, v.top, v.left + v.width, v.top + v.height};
    p.libraries->View()(w.data.data(), w.samples, w.bits, int(w.LineBytes()), &visible, d.hwndItem, area.left, area.top,
                        p.view.drawWidth, p.view.drawHeight);
  }
  if (!p.renderer->Failure().empty()) {
    // A step the library failed: the preview says so instead of showing a
    // half-made image as the result.
    RECT text = area;
    InflateRect(&text, -4, -4);
    SetBkMode(d.hDC, OPAQUE);
    SetTextColor(d.hDC, RGB(192, 0, 0));
    DrawTextA(d.hDC, p.renderer->Failure().c_str(), -1, &text, DT_LEFT | DT_TOP | DT_WORDBREAK);
  }
}

void ShowSheet() {
  Prescan& p = *g_prescan;
  // The sheet adds to the panel's page counter as well.
  App().core->CountPage();
  p.haveImage = !p.run->Front().empty();
  // A new sheet may come with the same settings as the last, so the renderer has to be told that
  // its result is out of date.
  p.renderer->MarkDirty();
  p.zoom = 100;
  // The image's size is known only after processing, and the centre below needs it. RenderPreview
  // then goes without a forced second processing.
  Process(true);
  const PrescanWork& w = p.renderer->Work();
  const RECT area = DrawingArea();
  p.centreX = w.width / 2;
  // Puts the top of the page in view: with 600 rows of room and 2338 lines the centre is 300,
  // which shows the first 600 lines. A sheet of 400 lines is centred at 200.
  p.centreY = std::min<int32_t>(area.bottom - area.top, w.lines) / 2;
  RenderPreview(true, false);
}

void ArmTimer(UINT millis) {
  // The run moves only by this timer. If none can be had, the run is restarted and the buttons
  // redrawn, so Start can try again and the dialog is not left waiting.
  if (!SetTimer(g_prescan->dialog, kRunTimer, std::max<UINT>(millis, 1), nullptr)) {
    g_prescan->run->Restart();
    ApplyDisplayState();
  }
}

void OnRunTimer() {
  Prescan& p = *g_prescan;
  // Windows timers repeat, so this one is stopped before the step: a step that opens a box or
  // takes long would otherwise be entered again. A next step arms it anew.
  KillTimer(p.dialog, kRunTimer);
  const PrescanStep step = p.run->Step();
  // A sheet read is shown before the bars come alive for it.
  if (step == PrescanStep::SheetRead) ShowSheet();
  ApplyDisplayState();
  RefreshCursor();
  switch (step) {
    case PrescanStep::Next: ArmTimer(p.run->NextDelay()); break;
    case PrescanStep::Stop: EndDialog(p.dialog, 2); break;
    // No timer is armed, so the run rests until a command starts it again.
    case PrescanStep::Idle:
    case PrescanStep::SheetRead: break;
  }
}

void Layout() {
  Prescan& p = *g_prescan;
  RECT client;
  GetClientRect(p.dialog, &client);
  HWND preview = Item(IDC_PREVIEW);
  RECT pr;
  GetWindowRect(preview, &pr);
  MapWindowPoints(nullptr, p.dialog, reinterpret_cast<POINT*>(&pr), 2);
  // The preview keeps at least 40 pixels each way, however small the dialog becomes, so the sizes
  // below stay positive.
  pr.right = std::max(pr.left + 40, client.right - p.previewRight);
  pr.bottom = std::max(pr.top + 40, client.bottom - p.previewBottom);
  MoveWindow(preview, pr.left, pr.top, pr.right - pr.left, pr.bottom - pr.top, TRUE);
  // The scroll bars lie inside the preview's edge, along its right and bottom.
  const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
  const int vw = GetSystemMetrics(SM_CXVSCROLL), hh = GetSystemMetrics(SM_CYHSCROLL);
  // Shorter by the height of the horizontal bar, and that one by the width of this, so the two
  // leave the corner free and do not overlap.
  MoveWindow(Item(IDC_PREVIEWVSCROLL), pr.right - edgeX - vw, pr.top + edgeY, vw, pr.bottom - pr.top - 2 * edgeY - hh,
             TRUE);
  MoveWindow(Item(IDC_PREVIEWHSCROLL), pr.left + edgeX, pr.bottom - edgeY - hh, pr.right - pr.left - 2 * edgeX - vw, hh,
             TRUE);
  for (const Prescan::Anchor& a : p.anchors) {
    HWND w = Item(a.id);
    RECT r;
    GetWindowRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Controls hold on to the right and bottom edges: in a client area 800 wide, a control 60 wide
    // kept 10 from the edge starts at 730. The separating line instead follows the preview's left
    // edge and width.
    int left = client.right - a.right - width;
    if (a.id == IDC_PRESCANLINE) {
      left = pr.left;
      MoveWindow(w, left, client.bottom - a.bottom - height, pr.right - pr.left, height, TRUE);
      continue;
    }
    MoveWindow(w, left, client.bottom - a.bottom - height, width, height, TRUE);
  }
  const HWND focus = GetFocus();
  if (focus == Item(IDC_PREVIEWHSCROLL) || focus == Item(IDC_PREVIEWVSCROLL)) SetFocus(Item(IDC_START));
  InvalidateRect(p.dialog, nullptr, TRUE);
}

void OnInitDialog(HWND d) {
  // Set first, because Item looks the controls up through it and WM_SIZE does nothing while it is
  // null.
  g_prescan->dialog = d;
  Prescan& p = *g_prescan;
  p.host.owner = d;
  App().prescanDialog = d;
  p.libraries = std::make_unique<ImageLibraries>();
  // Built before anything resizes the window: a resize reaches RenderPreview and SetViewBars,
  // which read the renderer even when there is no image.
  p.renderer = std::make_unique<PrescanRenderer>(p.libraries->Libs());
  p.ini = IniThresholds();
  p.crop = IniCrop();
  ScaleLayout(d);
  if (HWND line = Item(IDC_PRESCANLINE)) {
    RECT r;
    GetWindowRect(line, &r);
    SetWindowPos(line, nullptr, 0, 0, r.right - r.left, 1, SWP_NOMOVE | SWP_NOZORDER);
  }
  SendMessageA(d, WM_SETICON, ICON_SMALL, LPARAM(LoadIconA(App().instance, MAKEINTRESOURCEA(IDI_PANEL))));
  RECT wr, client, pr;
  GetWindowRect(d, &wr);
  // Measured after scaling, like the distances below, so Layout works with the sizes really on
  // screen.
  p.minimum = {wr.right - wr.left, wr.bottom - wr.top};
  GetClientRect(d, &client);
  GetWindowRect(Item(IDC_PREVIEW), &pr);
  MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&pr), 2);
  p.previewRight = client.right - pr.right;
  p.previewBottom = client.bottom - pr.bottom;
  for (int id : {IDC_PRESCANLINE, IDC_BRIGHTNESSLABEL, IDC_BRIGHTNESS, IDC_BRIGHTNESSVALUE, IDC_CONTRASTLABEL,
                 IDC_CONTRAST, IDC_CONTRASTVALUE, IDC_STOP, IDC_START}) {
    RECT r;
    GetWindowRect(Item(id), &r);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    p.anchors.push_back({id, client.right - r.right, client.bottom - r.bottom});
  }
  // Needs the preview's distances and every anchor in place, so it follows the loop that records
  // them.
  Layout();
  SetViewBars();
  SetWindowTextA(d, GetMessageText(30).text.c_str());
  // The panel is hidden while the prescan is open; OnDestroy shows it again.
  if (App().panelDialog) ShowWindow(App().panelDialog, SW_HIDE);

  RECT saved;
  bool zoomed = false;
  if (LoadPrescanPlacement(saved, zoomed)) {
    if (zoomed)
      ShowWindow(d, SW_MAXIMIZE);
    else
      MoveIntoWorkArea(d, saved);
  } else {
    // No owner to align with: the middle of the screen.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 1920 wide a dialog 800 wide starts at 560. The rectangle is still fitted to the
    // work area, as the taskbar may cover part of it.
    RECT r{(sw - p.minimum.cx) / 2, (sh - p.minimum.cy) / 2, 0, 0};
    r.right = r.left + p.minimum.cx;
    r.bottom = r.top + p.minimum.cy;
    MoveIntoWorkArea(d, r);
  }

  // The page of 25 takes its share of the range, so the thumb ends at 255 and the bar agrees with
  // BarPosition in OnBar.
  SCROLLINFO b{sizeof b, SIF_RANGE | SIF_PAGE, 1, 279, 25, 0, 0};
  SetScrollInfo(Item(IDC_BRIGHTNESS), SB_CTL, &b, FALSE);
  SCROLLINFO k{sizeof k, SIF_RANGE | SIF_PAGE, 1, 7, 1, 0, 0};
  SetScrollInfo(Item(IDC_CONTRAST), SB_CTL, &k, FALSE);
  SetWindowTextA(Item(IDC_BRIGHTNESSLABEL), GetMessageText(39).text.c_str());
  SetWindowTextA(Item(IDC_CONTRASTLABEL), GetMessageText(40).text.c_str());
  const std::pair<int, int> tips[] = {
      {IDC_PREVIEW, 38}, {IDC_BRIGHTNESS, 7}, {IDC_CONTRAST, 8}, {IDC_STOP, 37}, {IDC_START, 36}};
  for (auto [id, text] : tips) AddTooltip(d, Item(id), GetMessageText(text).text);
  // The values are shown from the start, but the bars stay disabled until there is a sheet to
  // apply them to.
  ShowPrescanBar(IDC_BRIGHTNESS, IDC_BRIGHTNESSVALUE, BrightnessBar(kStateIdle, p.run->Copy()), false);
  ShowPrescanBar(IDC_CONTRAST, IDC_CONTRASTVALUE, ContrastBar(kStateIdle, p.run->Copy(), App().Kind()), false);

  ApplyDisplayState();
  SetAlwaysOnTop(d, false, App().alwaysOnTop);
  // Done before the run starts, so the tables are there when the first sheet is processed.
  FetchCalibrationTables(p);
  // The run begins from a timer one second later, not here, so this handler can return and the
  // dialog can appear first.
  ArmTimer(1000);
}

void OnDestroy() {
  Prescan& p = *g_prescan;
  KillTimer(p.dialog, kRunTimer);
  // FollowMouse may still hold the mouse for the dialog.
  ReleaseCapture();
  if (App().panelDialog) ShowWindow(App().panelDialog, SW_SHOW);
  App().prescanDialog = nullptr;
  // The renderer works through the libraries' functions and so goes first. g_prescan itself stays
  // until the dialog has returned, because messages still arrive after this one.
  p.renderer.reset();
  p.libraries.reset();
}

void OnBar(HWND bar, int code, int tracked) {
  Prescan& p = *g_prescan;
  // Each value goes to the run's copy, which the preview is rendered from, and to the panel's
  // block, which is saved; written to one alone, the preview and the stored settings would part.
  DRVSETTING& copy = p.run->Copy();
  DRVSETTING& block = App().core->block;
  const int32_t position = GetScrollPos(bar, SB_CTL);
  if (bar == Item(IDC_BRIGHTNESS)) {
    const int32_t v = BarPosition(position, code, tracked, 1, 255, 25);
    SetScrollPos(bar, SB_CTL, v, TRUE);
    SetWindowTextA(Item(IDC_BRIGHTNESSVALUE), std::to_string(v).c_str());
    // Text-enhanced black and white keeps a brightness of its own, and the other one is left
    // untouched.
    const bool text = copy.ModeEx == 1 && copy.TextEnhanceMode == 1;
    (text ? copy.TextEnhanceBrightness : copy.Brightness) = v;
    (text ? block.TextEnhanceBrightness : block.Brightness) = v;
  } else {
    const int32_t v = BarPosition(position, code, tracked, 1, 7, 1);
    SetScrollPos(bar, SB_CTL, v, TRUE);
    SetWindowTextA(Item(IDC_CONTRASTVALUE), std::to_string(v).c_str());
    copy.Contrast = block.Contrast = v;
  }
  RefreshBars();
  SaveScanSetting();
  // While the bar is held the image waits for its release.
  for (int key : {VK_LBUTTON, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN})
    if (GetAsyncKeyState(key) < 0) return;
  // Letting go of the bar sends one more scroll message, and that one finds no key down and
  // renders once. With page size detection on, the picture may change its outline, so the old one
  // is erased first.
  RenderPreview(copy.DetectPageSize != 0, false);
}

void OnViewScroll(bool horizontal, int code) {
  Prescan& p = *g_prescan;
  if (!p.haveImage) return;
  // The thumb's position is asked from the bar because the message carries only 16 bits, too few
  // for a long image.
  SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(Item(horizontal ? IDC_PREVIEWHSCROLL : IDC_PREVIEWVSCROLL), SB_CTL, &si);
  const PrescanWork& w = p.renderer->Work();
  ViewRect& v = p.view.visible;
  if (horizontal) {
    v.left = ScrollTo(code, v.left, si.nTrackPos, w.width, v.width);
    // RenderPreview computes the view from the centre, so a new left edge would be lost without
    // this: left 200 and width 600 give a centre of 500.
    p.centreX = v.left + v.width / 2;
  } else {
    v.top = ScrollTo(code, v.top, si.nTrackPos, w.lines, v.height);
    p.centreY = v.top + v.height / 2;
  }
  RenderPreview(false, false);
}

// A click on the preview: zoom in (left) or out (right) about the point.
bool OnPreviewClick(LPARAM at, bool in) {
  Prescan& p = *g_prescan;
  if (!p.haveImage) return false;
  POINT pt{short(LOWORD(at)), short(HIWORD(at))};
  MapWindowPoints(p.dialog, Item(IDC_PREVIEW), &pt, 1);
  const RECT area = DrawingArea();
  // A click outside the image answers false, and the right button then falls through to
  // OnRightClickElsewhere.
  if (!PtInRect(&area, pt)) return false;
  const int before = p.zoom;
  p.zoom = in ? ZoomIn(p.zoom) : ZoomOut(p.zoom);
  // The clicked point becomes the new centre only if the zoom was at least 100 before the click;
  // below that the old centre stays. The view still belongs to the old zoom here, so it maps the
  // click correctly.
  if (before >= 100) {
    RECT client;
    GetClientRect(Item(IDC_PREVIEW), &client);
    const ClickArea ca{client.left,
                       client.top,
                       client.right - client.left,
                       client.bottom - client.top,
                       GetSystemMetrics(SM_CXVSCROLL),
                       GetSystemMetrics(SM_CYHSCROLL)};
    const PrescanWork& w = p.renderer->Work();
    const ImagePoint ip = ClickToImage(ca, p.view.visible, w.width, w.lines, pt.x, pt.y);
    p.centreX = ip.x;
    p.centreY = ip.y;
  }
  RenderPreview(true, false);
  return true;
}

INT_PTR CALLBACK ParamDlgProc(HWND d, UINT m, WPARAM wp, LPARAM) {
  switch (m) {
    case WM_INITDIALOG: {
      const FrontFieldTexts f = LoadFrontFieldTexts(ReadStoredValue);
      SetDlgItemTextA(d, IDC_PARAM8, f.param8.c_str());
      SetDlgItemTextA(d, IDC_PARAM9, f.param9.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        // The set is stored only where it exists: the panel opens the key,
        // it never creates it.
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, FrontParameterKey().c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
          for (auto [id, name] : {std::pair{IDC_PARAM8, "Param8"}, std::pair{IDC_PARAM9, "Param9"}}) {
            char text[kParameterValueBytes] = {};
            GetDlgItemTextA(d, id, text, sizeof text);
            // GetDlgItemText cuts the text to the buffer, and the length stored includes the
            // closing zero that a REG_SZ value needs.
            RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
          }
          RegCloseKey(k);
        }
        EndDialog(d, 1);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(d, 2);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

void OnRightClickElsewhere() {
  Prescan& p = *g_prescan;
  if (p.run->Copy().ModeEx != 1) return;
  const std::string section = DriverSection();
  // The parameter dialog opens only for text enhancement, and only where the driver's section in
  // the INI file switches it on.
  if (section.empty() || GetPrivateProfileIntA(section.c_str(), "TextEnhancedParam", 0, "SETSCAN.INI") == 0) return;
  // Processing is forced, since the new parameters lie in the registry and the settings block the
  // renderer compares has not changed.
  if (DialogBoxParamA(App().instance, "CCPARAM", p.dialog, ParamDlgProc, 0) == 1) RenderPreview(true, true);
}

void EndWith(int result) {
  // Saved while the window still exists and has its place. The results are 1 for Start and 2 for
  // Stop, which OnPrescanDialog turns into the driver's answer.
  SavePrescanPlacement(g_prescan->dialog);
  EndDialog(g_prescan->dialog, result);
}

INT_PTR OnCommand(int id) {
  Prescan& p = *g_prescan;
  PrescanRun& run = *p.run;
  switch (id) {
    case IDC_START:
    case IDOK:
      // Start has three meanings. With a complete page it accepts the settings, once the sheet is
      // ready or the run waits for paper; before any image it restarts a run that stands at setup;
      // in feed mode 3 it asks for the sheet to be fed.
      if (run.PageComplete()) {
        if (run.DisplayState() == kPrescanReady || run.State() == PrescanState::WaitPaper) EndWith(1);
      } else if (run.State() == PrescanState::Setup && !p.haveImage) {
        run.Restart();
        ApplyDisplayState();
        ArmTimer(1);
      } else if (run.Copy().ManualFeed == 3) {
        run.RequestStart();
      }
      return TRUE;
    case IDC_STOP:
    case IDCANCEL:
      // Stop is taken only with a sheet ready or while waiting for paper; at other times the
      // command is swallowed and the dialog stays open.
      if (run.DisplayState() == kPrescanReady || run.State() == PrescanState::WaitPaper) EndWith(2);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR HandlePrescanMessage(HWND d, UINT m, WPARAM wp, LPARAM lp);

INT_PTR CALLBACK PrescanDlgProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // Nothing here can work without the state, which is made before the dialog and freed after it.
  if (!g_prescan) return FALSE;
  // An exception must not travel out through the system code that called this procedure. Running
  // out of memory anywhere in a handler ends here, and the dialog goes on.
  try {
    return HandlePrescanMessage(d, m, wp, lp);
  } catch (const std::bad_alloc&) {
    OnOutOfMemory();
    return TRUE;
  }
}

INT_PTR HandlePrescanMessage(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG: OnInitDialog(d); return TRUE;
    case WM_TIMER:
      if (wp == kRunTimer) OnRunTimer();
      return TRUE;
    case WM_COMMAND: return OnCommand(LOWORD(wp));
    case WM_HSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lp);
      if (bar && (bar == Item(IDC_BRIGHTNESS) || bar == Item(IDC_CONTRAST))) {
        // A message from a disabled bar is dropped, so the settings cannot change before the sheet
        // allows it.
        if (IsWindowEnabled(bar)) OnBar(bar, LOWORD(wp), short(HIWORD(wp)));
      } else if (bar == Item(IDC_PREVIEWHSCROLL)) {
        OnViewScroll(true, LOWORD(wp));
      }
      return TRUE;
    }
    case WM_VSCROLL:
      if (reinterpret_cast<HWND>(lp) == Item(IDC_PREVIEWVSCROLL)) OnViewScroll(false, LOWORD(wp));
      return TRUE;
    case WM_MOUSEMOVE: FollowMouse(PointOf(lp)); return TRUE;
    case WM_LBUTTONDOWN:
      if (OverGrip(PointOf(lp))) {
        // The system sizes the window from its corner.
        ReleaseCapture();
        POINT at = PointOf(lp);
        ClientToScreen(d, &at);
        // FollowMouse had captured the mouse over the grip; it is let go above so that the
        // system's own sizing can take it. This message expects screen coordinates.
        SendMessageA(d, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(at.x, at.y));
        return TRUE;
      }
      OnPreviewClick(lp, true);
      return TRUE;
    case WM_RBUTTONDOWN:
      if (!OnPreviewClick(lp, false)) OnRightClickElsewhere();
      return TRUE;
    case WM_SETCURSOR:
      if (g_prescan->run->Running()) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // A dialog procedure's own answer only says that the message was handled; the result goes
        // through this slot. Without it the system would set its own cursor again.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_DRAWITEM: {
      const auto& di = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (di.CtlID == IDC_PREVIEW)
        DrawPreview(di);
      else
        DrawPanelButton(di, di.CtlID == IDC_START && StartLitNow());
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // Also sent before WM_INITDIALOG, when nothing has been measured yet and the system's limits
      // stand.
      if (g_prescan->minimum.cx > 0) mm->ptMinTrackSize = {g_prescan->minimum.cx, g_prescan->minimum.cy};
      return TRUE;
    }
    case WM_SIZE:
      // Sizes that arrive before OnInitDialog are passed over, since there is nothing to lay out
      // yet.
      if (g_prescan->dialog) {
        Layout();
        RenderPreview(true, false);
      }
      return TRUE;
    case WM_NCHITTEST: {
      // The size grip in the bottom-right corner.
      if (IsZoomed(d)) return FALSE;
      POINT pt{short(LOWORD(lp)), short(HIWORD(lp))};
      ScreenToClient(d, &pt);
      RECT c;
      GetClientRect(d, &c);
      if (pt.x >= c.right - kGrip && pt.y >= c.bottom - kGrip) {
        SetWindowLongPtrA(d, DWLP_MSGRESULT, HTBOTTOMRIGHT);
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(d, &ps);
      if (!IsZoomed(d)) {
        RECT c;
        GetClientRect(d, &c);
        c.left = c.right - kGrip;
        c.top = c.bottom - kGrip;
        DrawFrameControl(dc, &c, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
      }
      EndPaint(d, &ps);
      return TRUE;
    }
    // A changed system setting can alter the width of scroll bars and edges, which Layout and
    // DrawingArea read afresh.
    case WM_WININICHANGE:
      Layout();
      RenderPreview(true, false);
      return TRUE;
    case WM_ENDSESSION: SavePrescanPlacement(d); return TRUE;
    case WM_DESTROY: OnDestroy(); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void OnPrescanDialog() {
  if (g_busy) return;
  g_busy = true;
  PanelApp& app = App();
  if (app.panelDialog)
    if (HWND box = GetDlgItem(app.panelDialog, IDC_PRESCAN)) SendMessageA(box, BM_SETCHECK, BST_UNCHECKED, 0);
  SavePrescan(0);
  ScsiResult sense;
  // One sleep command is sent before the prescan and its counterpart once the dialog has closed.
  // The result is not looked at, so a scanner that refuses does not stop the prescan.
  AspiExecScsiCommand(SleepCommand(0), nullptr, sense);

  g_prescan = std::make_unique<Prescan>();
  // With no scanner current, as in simulation, the defaults of PrescanScanner apply. A transfer
  // size of 0 is raised to 1 and a large one cut to the limit.
  if (const ScannerInfo* s = app.Current()) {
    g_prescan->scanner.noPadding = s->noPadding != 0;
    g_prescan->scanner.newModel = s->newModel != 0;
    g_prescan->scanner.colourCapable = s->colour != 0;
    g_prescan->scanner.backOffset = s->backOffset;
    g_prescan->scanner.maxTransfer = std::clamp<uint32_t>(s->maxTransfer, 1, kMaxTransferLimit);
  }
  // Made before the dialog opens, because WM_INITDIALOG already shows values from the run's copy
  // of the settings.
  g_prescan->run = std::make_unique<PrescanRun>(g_prescan->host, app.core->block, g_prescan->scanner, app.simulation);
  const INT_PTR ended = DialogBoxParamA(app.instance, "PRESCANDIALOG", nullptr, PrescanDlgProc, 0);
  // The dialog is modal, so at this point it is closed and no more of its messages can reach the
  // state being freed.
  g_prescan.reset();

  AspiExecScsiCommand(SleepCommand(1), nullptr, sense);
  // Anything but 1 or 2, such as a dialog that could not be created, is reported as -1.
  const int32_t answer = ended == 1 ? PRESCAN_OK : ended == 2 ? PRESCAN_CANCEL : -1;
  RefreshBars();
  SaveScanSetting();
  // Written after the settings, so whoever acts on the answer finds the settings already stored.
  // Only then is another request let in.
  SavePrescanResult(answer);
  g_busy = false;
}

}  // namespace vz::panel
