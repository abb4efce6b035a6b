// The preview image window: the page painted by the application's paint
// callback, the scan windows outlined over it from their tags, and the
// mouse and keyboard editing that writes every change back into the tags.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "dialogs/preview.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"

using namespace vz::dialogs::preview;

namespace {

constexpr COLORREF kHandleColour = RGB(64, 64, 64);
constexpr COLORREF kSubWindowColour = RGB(0, 128, 255);

RECT ToRECT(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

Rect Offset(Rect r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A painting error is shown once per paint and ends that group's painting.
void PaintError(int32_t code, const char* where) {
  // Large enough for the fixed text of 14 characters, up to 8 hex digits and the terminator. A
  // negative code prints as its unsigned pattern, so -1 shows as ffffffff.
  char text[64];
  std::snprintf(text, sizeof text, "PixErr: Error %x", static_cast<unsigned>(code));
  SDKPrompt(nullptr, text, where, MB_OK);
}

// Falls back to 96 when there is no screen DC or the reported value is not positive, so callers
// may divide by the result.
int ScreenDpiY() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// In a LOGFONT a negative height is the character height in pixels. At 96 dpi a height of -11
// becomes 8 points, and PointsToPixels turns 8 back into -11. Heights of 0 and above pass through
// unconverted.
int PixelsToPoints(LONG height) { return height >= 0 ? height : -MulDiv(height, 72, ScreenDpiY()); }
LONG PointsToPixels(long points) { return points > 0 ? -MulDiv(points, ScreenDpiY(), 72) : points; }

// "Face/points": the label font; a text without "/" gives none.
HFONT MakeLabelFont(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return nullptr;
  LOGFONTA lf{};
  // Text without digits after the slash gives 0 points, which stays 0 and lets GDI choose its
  // default height.
  lf.lfHeight = PointsToPixels(std::strtol(text.c_str() + slash + 1, nullptr, 10));
  lf.lfCharSet = DEFAULT_CHARSET;
  // The copy stops at LF_FACESIZE - 1 characters and adds the terminator, so a long face name is
  // cut.
  lstrcpynA(lf.lfFaceName, text.substr(0, slash).c_str(), LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

// Selects a GDI object for a scope.
class Selected {
 public:
  // The previous object must be back in the device context before the selected one is deleted, so
  // each Selected lives in a block that closes before the matching DeleteObject. Several in one
  // block undo themselves in reverse order.
  Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(m_dc, m_old); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

}  // namespace

SDKPrevImgC::SDKPrevImgC(SDKPreviewC* owner) : m_owner(owner) {}

SDKPrevImgC::~SDKPrevImgC() {
  // The label font may be the window's own, got through WM_GETFONT. Only a font made by
  // MakeLabelFont belongs to this object.
  if (m_bOwnFont && m_hLabelFont) DeleteObject(m_hLabelFont);
  if (m_hOutlinePen) DeleteObject(m_hOutlinePen);
  // Callback() goes through the driver pointer, so the driver is tested first. The application
  // gets its close call only if a callback is still registered, which is not so after it refused
  // PAINTCB_OPEN in Create.
  if (m_owner && m_owner->m_pDriver) {
    if (SDKPaintCallbackP cb = Callback()) cb(PAINTCB_CLOSE, 0, m_owner->m_pDriver->m_pPaintCallbackData);
  }
}

SDKPreviewTagsC& SDKPrevImgC::Tags() { return m_owner->Tags(); }
SDKDriverBaseC* SDKPrevImgC::Driver() { return m_owner->m_pDriver; }
bool SDKPrevImgC::Fixed() const { return m_owner->m_bFixedWindows; }

SDKPaintCallbackP SDKPrevImgC::Callback() { return reinterpret_cast<SDKPaintCallbackP>(Driver()->m_pPaintCallback); }

// ---- Conversions ----------------------------------------------------------

Rect SDKPrevImgC::WindowToScanRect(long w, long s) {
  // With fixed windows w and s are ignored and the tags are read for whatever is selected.
  // Otherwise the selection moves to w and s for the read and goes back on return, so callers can
  // ask for any window without disturbing the current one. For s > 0 the result is relative to the
  // window's top left corner.
  SDKWindowSaveC save(Tags(), !Fixed());
  if (!Fixed()) Tags().Select(w, s);
  return MeasuresToScanRect(Tags().ReadMeasures(), m_owner->m_rXResolution, m_owner->m_rYResolution);
}

Rect SDKPrevImgC::ScanToPreviewRect(const Rect& r) {
  return vz::dialogs::preview::ScanToPreviewRect(r, ClientWidth(), ClientHeight(), m_owner->m_nPageWidth,
                                                 m_owner->m_nPageLength);
}

// With sizeFromRect false the rectangle in m_scratch is handed along, so the caller must first
// have stored the current scan rectangle of the window it is moving there.
Rect SDKPrevImgC::PreviewToScanRect(const Rect& p, bool sizeFromRect) {
  return vz::dialogs::preview::PreviewToScanRect(p, ClientWidth(), ClientHeight(), m_owner->m_nPageWidth,
                                                 m_owner->m_nPageLength,
                                                 sizeFromRect ? std::nullopt : std::optional<Rect>(m_scratch));
}

// ---- Write-back -------------------------------------------------------------

void SDKPrevImgC::WriteWindowToTags(Rect r, long w, long s, bool keepWidth) {
  // A tag written for all windows passes through the others on its way, and
  // a refresh meanwhile must not take that for the selection.
  struct Writing {
    // Refers to the member counter and lowers it on every way out, exceptions included. Being a
    // count, it stays above zero until the outermost write ends; Update leaves the selection alone
    // until then.
    int& n;
    explicit Writing(int& c) : n(++c) {}
    ~Writing() { --n; }
  } writing(m_nWriting);
  SDKPreviewTagsC& t = Tags();
  // A sub-window lies inside its window: its "page" is the window.
  PageGeometry page{m_owner->m_nPageWidth, m_owner->m_nPageLength, m_owner->m_rXResolution, m_owner->m_rYResolution};
  Rect window;
  // Must come before the selection of the sub-window below. A window from 200 to 1000 across gives
  // its sub-windows a page width of 800.
  if (s > 0) {
    window = WindowToScanRect(w, 0);
    page.width = window.Width();
    page.length = window.Height();
  }
  SDKWindowSaveC save(t, !Fixed());
  if (!Fixed()) t.Select(w, s);
  const bool snapOn = t.Snap();
  const long subCount = t.SubWindowCount();
  const long units = t.Units();
  // Snapping never applies when the unit is pixels.
  const bool snap = units != kPixels && snapOn;
  std::optional<Measures> m = WriteBackMeasures(r, page, units, snap);
  // Without a result no measure has been written yet, and the saved selection is restored.
  if (!m) return;
  // The left edge goes first and alone, because the value read back from the tag decides below
  // which width to write.
  t.SetX(m->x);
  // Moves pass keepWidth, so their width survives a different left edge. For a resize asked from
  // 100 to 500 where the tag comes back as 104, the width is worked out again from 104 to 500,
  // giving 396 instead of 400.
  if (!snap && !keepWidth) {
    // The device may keep its own left edge: the right edge stays where asked.
    const Rect onPage = ClampToPage(r, page.width, page.length);
    // Compared in whole scan pixels, so a difference in the inch value that stays within the same
    // pixel does not count.
    const int64_t deviceLeft = InchToPixelsTruncated(t.X(), page.xres);
    if (deviceLeft != onPage.left) {
      if (auto again = WriteBackMeasures(KeepRightEdge(onPage, deviceLeft, page.width), page, units, snap))
        m = Measures{m->x, again->y, again->width, again->length};
    }
  }
  t.SetRest(*m);
  // Only a whole window that has sub-windows needs the pass below; a sub-window has no children to
  // pull in.
  if (Fixed() || s != 0 || subCount <= 0) return;
  // The window's sub-windows are brought inside it.
  const Measures outer = t.ReadMeasures();
  // The outer measures were read back from the tags, so the sub-windows are fitted to what the
  // window really became and not to what was asked. One for which SubWindowInside gives nothing
  // stays as it is. The selection changes here are undone when save goes.
  for (long i = 1; i <= subCount; ++i) {
    t.Select(w, i);
    if (auto sm = SubWindowInside(outer, t.ReadMeasures(), page.xres, page.yres, units, snap)) {
      t.SetX(sm->x);
      t.SetRest(*sm);
    }
  }
}

// ---- Creation and painting ------------------------------------------------------

void SDKPrevImgC::Create() {
  // Runs from WM_CREATE, after the window procedure has set m_hWnd. The client size has to be
  // known before SetupPaintCallback, which derives the zoom from it.
  GetClientRect(m_hWnd, &m_client);
  HFONT own = reinterpret_cast<HFONT>(SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
  // Describes the font as "face/points" so that LocalizeText can replace it with another one. This
  // default serves when the window has no font set.
  std::string built = "MS Sans Serif/8";
  if (own) {
    LOGFONTA lf{};
    GetObjectA(own, sizeof lf, &lf);
    built = std::string(lf.lfFaceName) + "/" + std::to_string(PixelsToPoints(lf.lfHeight));
  }
  const std::string looked = LocalizeText(built);
  // A font is made only if the window has none or the localized text differs. Text without a slash
  // leaves the handle null, and the painting code then leaves out all labels.
  if (!own || looked != built) {
    m_hLabelFont = MakeLabelFont(looked);
    m_bOwnFont = m_hLabelFont != nullptr;
  } else {
    m_hLabelFont = own;
  }
  m_hOutlinePen = CreatePen(PS_SOLID, 3, RGB(192, 192, 192));
  SDKDriverBaseC* d = Driver();
  // A negative answer to PAINTCB_OPEN clears the callback in the driver. From then on Callback()
  // returns null, and OnPaint fills the page with the system colour instead.
  if (SDKPaintCallbackP cb = Callback())
    if (cb(PAINTCB_OPEN, 0, d->m_pPaintCallbackData) < 0) d->m_pPaintCallback = 0;
  SetupPaintCallback();
  m_nSelected = static_cast<int>(Tags().Window());
  m_nSelectedSub = static_cast<int>(Tags().SubWindow());
}

// Asks the application for its image's resolution and sends back the zoom that fits that image to
// the control. The zoom depends on the client width, the page width and the resolution, so Update
// calls this again on every refresh outside a drag.
void SDKPrevImgC::SetupPaintCallback() {
  SDKPaintCallbackP cb = Callback();
  if (!cb) return;
  const uintptr_t data = Driver()->m_pPaintCallbackData;
  // Resolutions are numerator and denominator pairs. They start as 0/1, so a callback that stores
  // nothing leaves a defined value.
  int32_t xApp[2] = {0, 1}, yApp[2] = {0, 1}, width = 0, length = 0;
  // The high word of the code carries the tag number, the low word the request.
  cb((uint32_t{TAG_XRESOLUTION} << 16) | PAINTCB_GET, reinterpret_cast<uintptr_t>(xApp), data);
  cb((uint32_t{TAG_YRESOLUTION} << 16) | PAINTCB_GET, reinterpret_cast<uintptr_t>(yApp), data);
  cb((uint32_t{TAG_IMAGEWIDTH} << 16) | PAINTCB_GET, reinterpret_cast<uintptr_t>(&width), data);
  cb((uint32_t{TAG_IMAGELENGTH} << 16) | PAINTCB_GET, reinterpret_cast<uintptr_t>(&length), data);
  const SDKRationalC& xDrv = m_owner->m_rXResolution;
  // The zoom is the client width over the page width in the application's pixels. With a client
  // width of 400, a driver resolution of 300, an application resolution of 100 and a page 2550
  // wide, the numerator is 400 * 300 / 100 = 1200. The zoom 1200/2550 brings the application's 850
  // pixels to 400.
  int64_t e = int64_t(xDrv.Den()) * xApp[0];
  // An application resolution of 0 would otherwise divide by zero below.
  if (e == 0) e = 1;
  const int64_t a = int64_t(ClientWidth()) * xDrv.Num() * xApp[1];
  // Adding half the divisor rounds to the nearest whole number.
  const int64_t numerator = (a + e / 2) / e;
  const int64_t denominator = m_owner->m_nPageWidth ? m_owner->m_nPageWidth : 1;
  // Denominator in the high word, numerator in the low word, 16 bits each.
  const uint32_t zoom = (static_cast<uint32_t>(denominator & 0xFFFF) << 16) | static_cast<uint32_t>(numerator & 0xFFFF);
  cb((0x1000u << 16) | PAINTCB_SET, zoom, data);
  cb((0x1002u << 16) | PAINTCB_SET, 4, data);
  cb((0x1003u << 16) | PAINTCB_SET, 1, data);
}

void SDKPrevImgC::Update() {
  // During a drag the selection and the client size stay as the drag began with them; the drag
  // steps invalidate what they change themselves.
  if (m_drag.Mode() != PREVIEW_MODE_IDLE) return;
  GetClientRect(m_hWnd, &m_client);
  // While WriteWindowToTags runs, the window tags may point at some other window for a moment, so
  // the selection is not taken from them.
  if (!Fixed() && m_nWriting == 0) {
    m_nSelected = static_cast<int>(Tags().Window());
    m_nSelectedSub = static_cast<int>(Tags().SubWindow());
  }
  SetupPaintCallback();
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void SDKPrevImgC::RepaintAll() { InvalidateRect(m_hWnd, nullptr, FALSE); }

// Layers the picture: first the page, from the callback or as a plain fill, then the window
// outlines. The page covers the client area, which is why the invalidations in this class ask for
// no background erase.
void SDKPrevImgC::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  GetClientRect(m_hWnd, &m_client);
  bool painted = false;
  if (SDKPaintCallbackP cb = Callback()) {
    RECT clip{};
    GetClipBox(dc, &clip);
    PREVIEWPAINT rec{sizeof(PREVIEWPAINT),
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc)),
                     {m_client.left, m_client.top, m_client.right, m_client.bottom},
                     {clip.left, clip.top, clip.right, clip.bottom}};
    painted = cb(PAINTCB_PAINT, reinterpret_cast<uintptr_t>(&rec), Driver()->m_pPaintCallbackData) == 0;
    // An answer other than 0 counts as not painted, and a grey page takes its place.
    if (!painted) FillRect(dc, &m_client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  } else {
    HBRUSH page = CreateSolidBrush(GetSysColor(COLOR_APPWORKSPACE));
    FillRect(dc, &m_client, page);
    DeleteObject(page);
  }
  // PaintWindow and FinishNewWindow set this flag while painting. It is cleared first, so a value
  // left by an earlier paint cannot cause a refresh.
  m_bRefreshAfterPaint = false;
  PaintWindows(dc);
  EndPaint(m_hWnd, &ps);
  // A drag that ended in this paint tells the dialog once painting is done.
  if (m_bRefreshAfterPaint) {
    m_bRefreshAfterPaint = false;
    Driver()->RefreshAll(1);
  }
}

// Paints the selected window last so that its outline and handles lie on top. Front windows are
// numbered from 1 upwards, back windows from -1 downwards. With fixed windows only the one
// rectangle the tags describe is drawn.
void SDKPrevImgC::PaintWindows(HDC dc) {
  try {
    SDKWindowSaveC save(Tags(), !Fixed());
    if (!Fixed()) {
      const WindowCounts c = Tags().Counts();
      for (long w = 1; w <= c.front.value_or(0); ++w)
        if (w != m_nSelected) PaintWindow(dc, w);
      for (long w = 1; w <= c.back.value_or(0); ++w)
        if (-w != m_nSelected) PaintWindow(dc, -w);
    }
    PaintWindow(dc, m_nSelected);
  } catch (const SDKErrorC& e) {
    PaintError(e.code, "paintWindows");
  }
  // Outside the try block, so the rubber band is still drawn, and the new window still finished,
  // after a tag error in the painting above.
  if (m_drag.Mode() == PREVIEW_MODE_NEW_WINDOW) FinishNewWindow(dc);
}

void SDKPrevImgC::PaintWindow(HDC dc, long w) {
  const Rect r = WindowToScanRect(w, 0);
  m_scratch = r;
  // While window 0 is selected, window 1 is not drawn, and window -1 is left out when it has the
  // same rectangle as window 0.
  if (m_nSelected == 0 && !Fixed()) {
    if (w == 1) return;
    if (w == -1 && r == WindowToScanRect(0, 0)) return;
  }
  const Rect p = ScanToPreviewRect(r);
  {
    SetROP2(dc, R2_COPYPEN);
    Selected pen(dc, m_hOutlinePen);
    // The hollow brush keeps the page visible inside the outline.
    Selected brush(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, p.left, p.top, p.right, p.bottom);
  }
  if (w == m_nSelected) {
    // Only one rectangle may mark the rulers. When a sub-window is selected, PaintSubWindows does
    // the marking with that one instead.
    DrawHandles(dc, p, m_nSelectedSub <= 0);
    // Tells the drag machine that the window is now on screen where the drag left it. If it
    // answers RefreshAll the drag is over: the capture goes, and the refresh waits until OnPaint
    // has called EndPaint.
    if (m_drag.PaintedWindow(static_cast<int>(w)) == DragAction::RefreshAll) {
      if (GetCapture() == m_hWnd) ReleaseCapture();
      m_bRefreshAfterPaint = true;
    }
  }
  if (m_hLabelFont && !Fixed()) {
    Selected font(dc, m_hLabelFont);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int x = p.left + tm.tmAveCharWidth / 2 + 2;
    int y = p.top + tm.tmExternalLeading;
    // Labels of back windows sit one line lower, clear of a front label at the same corner. Window
    // -1 is the exception: if there is a front window and window 1 starts elsewhere, its label
    // stays on the first line.
    if (w < 0) {
      bool lower = true;
      if (w == -1 && Tags().Counts().front.value_or(0) >= 1) {
        const Rect front = WindowToScanRect(1, 0);
        lower = front.left == r.left && front.top == r.top;
      }
      if (lower) y += tm.tmHeight + tm.tmExternalLeading;
    }
    // Windows of the same side nearer to 0 that start at the same point
    // push the label right.
    int same = 0;
    // For window 3 this looks at 1 and 2, for -3 at -1 and -2, and for 0 at none. If both start
    // where window 3 does and the average character is 6 pixels wide, the label moves right by 2 *
    // 4 * 6 = 48 pixels.
    for (long v = w > 0 ? 1 : -1; w != 0 && v != w; v += w > 0 ? 1 : -1) {
      const Rect o = WindowToScanRect(v, 0);
      if (o.left == r.left && o.top == r.top) ++same;
    }
    x += same * 4 * tm.tmAveCharWidth;
    SetBkMode(dc, TRANSPARENT);
    std::string label;
    {
      // The label is the text of the Window tag itself, so that window must be selected while it
      // is read.
      SDKWindowSaveC save(Tags(), true);
      Tags().Select(w, 0);
      if (Tags().m_window) label = Tags().m_window->GetValueText(0, 0);
    }
    SIZE size{};
    if (!label.empty()) {
      GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &size);
      // InvalidateWindow widens its area by this value, because a label can reach past the
      // outline. It only grows here, so the longest label drawn so far is still covered.
      if (w == m_nSelected) m_nLabelWidth = std::max<int>(m_nLabelWidth, size.cx + 2 * tm.tmAveCharWidth);
    } else {
      char text[32];
      // Shown when the tag has no text. Numbering starts at 0 on each side: window 2 gives "F 1"
      // and window -3 gives "B 2".
      std::snprintf(text, sizeof text, w > 0 ? "F %ld" : "B %ld", w > 0 ? w - 1 : -w - 1);
      label = text;
      GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &size);
      if (w == m_nSelected && m_drag.Mode() == PREVIEW_MODE_MOVE_WINDOW)
        m_nLabelWidth = size.cx + 2 * tm.tmAveCharWidth;
    }
    TextOutA(dc, x, y, label.c_str(), static_cast<int>(label.size()));
  }
  if (w == m_nSelected && !Fixed()) PaintSubWindows(dc, p, w);
}

void SDKPrevImgC::PaintSubWindows(HDC dc, const Rect& p, long w) {
  try {
    long count;
    {
      // In a block of its own, so the selection is back in place before the loop starts.
      SDKWindowSaveC save(Tags(), true);
      Tags().Select(w, 0);
      count = Tags().SubWindowCount();
    }
    if (count <= 0) return;
    HPEN pen = CreatePen(PS_SOLID, 3, kSubWindowColour);
    // BuildHitModel stops at the same 64, so the sub-windows that are drawn are the ones the mouse
    // can find. Change both together.
    for (long s = 1; s <= std::min(count, 64L); ++s) {
      const Rect r = WindowToScanRect(w, s);
      m_scratch = r;
      // A sub-window's rectangle counts from its window's corner. With the window painted at 50,
      // 40 and the sub-window at 10, 5 within it, the outline starts at 60, 45.
      const Rect q = Offset(ScanToPreviewRect(r), p.left, p.top);
      {
        SetROP2(dc, R2_COPYPEN);
        Selected sp(dc, pen);
        Selected sb(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, q.left, q.top, q.right, q.bottom);
      }
      if (s == m_nSelectedSub && w == m_nSelected) DrawHandles(dc, q, true);
      if (m_hLabelFont) {
        Selected font(dc, m_hLabelFont);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        std::string window, sub;
        {
          // One block reads both texts: the window's with sub-window 0 selected, then the
          // sub-window's own. An empty sub-window text is replaced by its number.
          SDKWindowSaveC save(Tags(), true);
          Tags().Select(w, 0);
          if (Tags().m_window) window = Tags().m_window->GetValueText(0, 0);
          Tags().Select(w, s);
          if (Tags().m_sub) sub = Tags().m_sub->GetValueText(0, 0);
        }
        if (sub.empty()) sub = std::to_string(s);
        const std::string label = window + ", " + sub;
        SetBkMode(dc, TRANSPARENT);
        const COLORREF old = SetTextColor(dc, RGB(0, 0, 255));
        TextOutA(dc, q.left + tm.tmAveCharWidth / 2 + 2, q.top + tm.tmExternalLeading, label.c_str(),
                 static_cast<int>(label.size()));
        SetTextColor(dc, old);
      }
    }
    DeleteObject(pen);
  } catch (const SDKErrorC& e) {
    PaintError(e.code, "paintSubWindows");
  }
}

void SDKPrevImgC::DrawHandles(HDC dc, const Rect& p, bool mark) {
  HBRUSH brush = CreateSolidBrush(kHandleColour);
  for (const HandleRect& h : HandleRects(p)) {
    const RECT r = ToRECT(h.rect);
    FillRect(dc, &r, brush);
  }
  DeleteObject(brush);
  if (mark) MarkRulers(&p);
}

// Either ruler may be absent. The rectangle is in client coordinates of the image window.
void SDKPrevImgC::MarkRulers(const Rect* r) {
  if (m_owner->m_pHRuler) m_owner->m_pHRuler->MarkRect(r);
  if (m_owner->m_pVRuler) m_owner->m_pVRuler->MarkRect(r);
}

// ---- Hit testing ------------------------------------------------------------------

HitModel SDKPrevImgC::BuildHitModel() {
  // Built anew from the tags for every hit test, so it follows any change of the windows without
  // being told. All rectangles are in client pixels, the sub-windows shifted by the selected
  // window's corner. With fixed windows only the selected rectangle is filled in.
  HitModel m;
  m.fixedWindows = Fixed();
  m.selected = m_nSelected;
  m.selectedSub = m_nSelectedSub;
  m.selectedRect = ScanToPreviewRect(WindowToScanRect(m_nSelected, 0));
  if (Fixed()) return m;
  const WindowCounts c = Tags().Counts();
  for (long w = 1; w <= c.front.value_or(0); ++w)
    m.windows.push_back({int(w), ScanToPreviewRect(WindowToScanRect(w, 0))});
  for (long w = 1; w <= c.back.value_or(0); ++w)
    m.windows.push_back({int(-w), ScanToPreviewRect(WindowToScanRect(-w, 0))});
  long subs;
  {
    SDKWindowSaveC save(Tags(), true);
    Tags().Select(m_nSelected, 0);
    subs = std::min(Tags().SubWindowCount(), 64L);
  }
  for (long s = 1; s <= subs; ++s)
    m.subs.push_back(
        Offset(ScanToPreviewRect(WindowToScanRect(m_nSelected, s)), m.selectedRect.left, m.selectedRect.top));
  return m;
}

Hit SDKPrevImgC::HitTest(int x, int y, bool withSubs) {
  try {
    const HitModel m = BuildHitModel();
    Hit h = vz::dialogs::preview::HitTest(m, x, y);
    // Handles and borders of a window win over a sub-window beneath them; otherwise a sub-window
    // along the edge would keep the operator from resizing its window.
    if (withSubs && !(h.flags & (HIT_HANDLE_MASK | HIT_BORDER_MASK)) && !Fixed()) {
      const Hit s = HitTestSubWindow(m, x, y);
      if (s.flags) h = s;
    }
    return h;
  } catch (const SDKErrorC& e) {
    PaintError(e.code, "hitTest");
    // After a tag error the mouse counts as over nothing, so the handlers can carry on with an
    // empty hit.
    return {};
  }
}

void SDKPrevImgC::SetCursorFor(uint32_t flags) {
  LPCSTR id = nullptr;
  switch (DragCursorFor(flags)) {
    case DragCursor::Arrow: id = IDC_ARROW; break;
    case DragCursor::SizeAll: id = IDC_SIZEALL; break;
    case DragCursor::SizeNWSE: id = IDC_SIZENWSE; break;
    case DragCursor::SizeNESW: id = IDC_SIZENESW; break;
    case DragCursor::SizeWE: id = IDC_SIZEWE; break;
    case DragCursor::SizeNS: id = IDC_SIZENS; break;
    case DragCursor::UpArrow: id = IDC_UPARROW; break;
    case DragCursor::Unchanged: return;
  }
  SetCursor(LoadCursorA(nullptr, id));
}

// ---- Mouse ------------------------------------------------------------------------

void SDKPrevImgC::SelectWindow(long w, long s) {
  // Keeps the members and the tags in step. With fixed windows the tags are not touched.
  m_nSelected = static_cast<int>(w);
  m_nSelectedSub = static_cast<int>(s);
  if (!Fixed()) Tags().Select(w, s);
}

// The drag machine decides what the press means from the hit and the modifier keys; this method
// only carries out its answer. Every answer that starts a drag takes the mouse capture, so that
// movement beyond the window's edge still arrives.
void SDKPrevImgC::OnButtonDown(int x, int y, WPARAM keys) {
  // Keyboard commands are handled by the owning preview control, so the focus goes there and not
  // to this window.
  SetFocus(m_owner->m_hWnd);
  const Hit hit = HitTest(x, y, true);
  SetCursorFor(hit.flags);
  DragMachine::Context c{Fixed(), m_nSelected, m_nSelectedSub, (keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0, false};
  // A free window number matters only for Shift without Ctrl, so the counts are read just in that
  // case.
  if (c.shift && !c.ctrl && !Fixed())
    c.freeWindowNumber = FindFreeWindow(m_nSelected, Tags().Counts(), true).has_value();
  switch (m_drag.ButtonDown({x, y}, hit, c)) {
    case DragAction::SelectWindowZero:
      SelectWindow(0, 0);
      Driver()->RefreshAll(1);
      RepaintAll();
      break;
    case DragAction::Beep: MessageBeep(MB_OK); break;
    case DragAction::StartNewWindow:
      SetCapture(m_hWnd);
      RepaintAll();
      break;
    case DragAction::SizeStep:
      SetCapture(m_hWnd);
      // Taken before the step writes anything, so that InvalidateChangedWindows has the earlier
      // rectangles to compare with.
      CacheWindowRects();
      SizeStep(m_nSelected);
      break;
    case DragAction::Select:
      m_nSelected = hit.window;
      Tags().Select(hit.window, 0);
      // Read back from the tag instead of assuming that the 0 just written was kept.
      m_nSelectedSub = static_cast<int>(Tags().SubWindow());
      Driver()->RefreshAll(1);
      RepaintAll();
      break;
    case DragAction::MoveStep:
      SetCapture(m_hWnd);
      CacheWindowRects();
      MoveStep(m_nSelected);
      break;
    default: break;
  }
}

void SDKPrevImgC::OnMouseMove(int x, int y, WPARAM keys) {
  if (m_owner->m_pHRuler) m_owner->m_pHRuler->SetCursorMark(x, y);
  if (m_owner->m_pVRuler) m_owner->m_pVRuler->SetCursorMark(x, y);
  const bool held = (keys & MK_LBUTTON) != 0;
  DragMachine::Context c{Fixed(), m_nSelected, m_nSelectedSub, (keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0, false};
  // Without the left button this only updates the cursor and lets the drag machine know. A capture
  // still held here is left from a drag whose button went up unseen, and is given back.
  if (!held) {
    const Hit hit = HitTest(x, y, true);
    SetCursorFor(hit.flags);
    m_drag.MouseMove({x, y}, false, hit, c);
    if (GetCapture() == m_hWnd) ReleaseCapture();
    return;
  }
  const bool idle = m_drag.Mode() == PREVIEW_MODE_IDLE;
  Hit hit;
  // Once a drag runs, the hit under the cursor no longer matters, so the costly hit test is
  // skipped and an empty hit is passed.
  if (idle) {
    hit = HitTest(x, y, true);
    if (!c.ctrl && !c.shift && (hit.window != WINDOW_NONE || hit.sub > 0)) MarkRulers(&hit.rect);
  }
  switch (m_drag.MouseMove({x, y}, true, hit, c)) {
    case DragAction::MoveStep:
      // The move that starts a drag only captures the mouse, records the rectangles and notes
      // where the window was grabbed. Later moves write the tags, repaint other windows that
      // changed and record the rectangles again for the next step.
      if (idle) {
        SetCapture(m_hWnd);
        CacheWindowRects();
        MoveStep(m_nSelected);
        break;
      }
      MoveStep(m_nSelected);
      InvalidateChangedWindows();
      CacheWindowRects();
      break;
    case DragAction::SubWindowStep:
      if (idle) SetCapture(m_hWnd);
      SubWindowStep();
      break;
    case DragAction::SizeStep:
      SizeStep(m_nSelected);
      InvalidateChangedWindows();
      CacheWindowRects();
      break;
    case DragAction::RepaintAll: RepaintAll(); break;
    default: break;
  }
}

void SDKPrevImgC::OnButtonUp(int x, int y) {
  // The repaint requested below leads to PaintWindow, which reports to the drag machine and gives
  // up the capture.
  if (m_drag.ButtonUp({x, y}) != DragAction::RefreshAll) return;
  Driver()->RefreshAll(1);
  // The next paint ends the drag.
  RepaintAll();
}

void SDKPrevImgC::OnKillFocus() {
  if (m_owner->m_pHRuler) m_owner->m_pHRuler->SetCursorMark(0, 0);
  if (m_owner->m_pVRuler) m_owner->m_pVRuler->SetCursorMark(0, 0);
}

// ---- Drag steps -------------------------------------------------------------------

void SDKPrevImgC::AfterStep(long w, const Rect& written) {
  Rect marks = ScanToPreviewRect(written);
  // Snapping may have changed what was asked for, so the ruler marks come from the tags when it is
  // on.
  if (Tags().Snap()) marks = ScanToPreviewRect(WindowToScanRect(w, 0));
  MarkRulers(&marks);
  // m_scratch holds the rectangle from before the step. A mouse movement too small to change the
  // scan rectangle causes neither a repaint nor a refresh of the dialog.
  if (written != m_scratch) {
    InvalidateWindow(w, 0);
    Driver()->RefreshAll(1);
  }
}

void SDKPrevImgC::MoveStep(long w) {
  const Rect r = WindowToScanRect(w, 0);
  m_scratch = r;
  const Rect p = ScanToPreviewRect(r);
  const Point cur = m_drag.Current();
  // The first step writes nothing. It keeps the distance from the window's corner to the cursor:
  // pressed at 55 on a window whose left edge is at 40, that is 15. Later steps use it so that the
  // window does not jump to the cursor.
  if (m_drag.FirstStep()) {
    m_grab = {cur.x - p.left, cur.y - p.top};
    return;
  }
  const Rect moved = MoveRect(p, m_grab, cur, ClientWidth(), ClientHeight());
  // The size comes from the scan rectangle in m_scratch and not from the coarser preview pixels,
  // so repeated steps do not wear it away by rounding.
  const Rect s = PreviewToScanRect(moved, false);
  WriteWindowToTags(s, w, 0, true);
  AfterStep(w, s);
}

void SDKPrevImgC::SizeStep(long w) {
  // The selection may have changed since the drag began; then nothing is resized.
  if (w != m_drag.DragWindow()) return;
  const Rect r = WindowToScanRect(w, 0);
  m_scratch = r;
  const Rect p = ScanToPreviewRect(r);
  const Rect sized = SizeRect(p, m_drag.DragFlags(), m_drag.Current(), ClientWidth(), ClientHeight());
  // Here the size is what changes, so it is taken from the dragged rectangle, unlike in MoveStep.
  const Rect s = PreviewToScanRect(sized, true);
  WriteWindowToTags(s, w, 0, KeepWidthForHandle(m_drag.DragFlags()));
  AfterStep(w, s);
}

void SDKPrevImgC::SubWindowStep() {
  const long w = m_drag.DragWindow(), s = m_drag.DragSub();
  if (s <= 0) return;
  const Rect p = ScanToPreviewRect(WindowToScanRect(w, 0));
  const Rect r = WindowToScanRect(w, s);
  m_scratch = r;
  // q is in client pixels like the cursor, while rel below is relative to the window, as the
  // sub-window's tags expect. For the ruler marks it is shifted back by the window's corner.
  const Rect q = Offset(ScanToPreviewRect(r), p.left, p.top);
  const Point cur = m_drag.Current();
  if (m_drag.FirstStep()) {
    m_grab = {cur.x - q.left, cur.y - q.top};
    return;
  }
  const Rect rel = SubWindowMoveRect(p, q, m_grab, cur);
  const Rect scan = PreviewToScanRect(rel, false);
  WriteWindowToTags(scan, w, s, true);
  const Rect band = Offset(rel, p.left, p.top);
  MarkRulers(&band);
  InvalidateWindow(w, 0);
  Driver()->RefreshAll(1);
}

// Called at the end of every paint while a new window is being drawn out. Each call draws the band
// from the anchor to the cursor; only when the drag machine reports the end is the band turned
// into a window.
void SDKPrevImgC::FinishNewWindow(HDC dc) {
  const Rect anchor = m_drag.Anchor();
  const Rect band = NewWindowBand({anchor.left, anchor.top}, m_drag.Current(), ClientWidth(), ClientHeight());
  const RECT b = ToRECT(band);
  FrameRect(dc, &b, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  MarkRulers(&band);
  if (!m_drag.FinishNewWindow()) return;
  try {
    const Rect s = PreviewToScanRect(band, true);
    if (auto n = FindFreeWindow(m_nSelected, Tags().Counts(), true)) {
      // The count must cover the new number before that window can be selected. A result of -3
      // sets the back count to 3, a result of 2 the front count to 2.
      Tags().SetCount(*n < 0, std::labs(*n));
      Tags().Select(*n, 0);
      if (Tags().m_subCount) Tags().SetSubWindowCount(0);
      WriteWindowToTags(s, *n, 0, true);
      m_nSelected = *n;
      m_nSelectedSub = 0;
      // This runs inside a paint, so the dialog is refreshed only after EndPaint.
      m_bRefreshAfterPaint = true;
    }
  } catch (const SDKErrorC& e) {
    SDKShowError(Driver(), e.code);
  }
  if (GetCapture() == m_hWnd) ReleaseCapture();
  RepaintAll();
}

// ---- Keyboard commands -------------------------------------------------------------

void SDKPrevImgC::Navigate(NavDirection dir, NavKind kind) {
  if (m_nSelected == 0 || Fixed()) return;
  SDKPreviewTagsC& t = Tags();
  // The sub-window count belongs to the selected window, so the tags have to point at it first.
  t.Select(m_nSelected, std::max(m_nSelectedSub, 0));
  const long n = t.SubWindowCount();
  const WindowCounts c = t.Counts();
  const auto next = vz::dialogs::preview::Navigate({m_nSelected, std::max(m_nSelectedSub, 0)}, dir, kind, n,
                                                   c.front.value_or(0), c.back.value_or(0));
  if (!next) return;
  SelectWindow(next->window, next->sub);
  Driver()->RefreshAll(1);
  RepaintAll();
}

void SDKPrevImgC::DuplicateWindow() {
  if (Fixed()) return;
  // Read before the count and the selection change. The copy gets the same rectangle passed
  // through Inset20, and none of the sub-windows.
  const Rect r = WindowToScanRect(m_nSelected, 0);
  const auto n = FindFreeWindow(m_nSelected, Tags().Counts(), false);
  if (!n) return;
  Tags().SetCount(*n < 0, std::labs(*n));
  Tags().Select(*n, 0);
  if (Tags().m_subCount) Tags().SetSubWindowCount(0);
  WriteWindowToTags(Inset20(r), *n, 0, true);
  SelectWindow(*n, 0);
  RepaintAll();
  Driver()->RefreshAll(1);
}

void SDKPrevImgC::AddSubWindow() {
  if (Fixed()) return;
  const Rect r = WindowToScanRect(m_nSelected, 0);
  Tags().Select(m_nSelected, 0);
  const auto k = FindFreeSubWindow(Tags().SubWindowCount(), Tags().LargestSubWindow());
  if (!k) return;
  // The new count and the new number are the same value, so the count is raised before the
  // sub-window is selected.
  Tags().SetSubWindowCount(*k);
  Tags().Select(m_nSelected, *k);
  // Starts from the whole window in the window's own coordinates: a window of 800 by 600 gives 0,
  // 0, 800, 600, wherever it lies on the page.
  WriteWindowToTags(Inset20({0, 0, r.Width(), r.Height()}), m_nSelected, *k, true);
  SelectWindow(m_nSelected, *k);
  RepaintAll();
  Driver()->RefreshAll(1);
}

void SDKPrevImgC::DeleteSelection() {
  if (Fixed()) return;
  const DeletePlan plan = PlanDelete(m_nSelected, m_nSelectedSub, Tags().Counts());
  switch (plan.action) {
    case DeleteAction::Nothing: return;
    case DeleteAction::Beep: MessageBeep(MB_OK); return;
    case DeleteAction::DeleteSubWindow: {
      Tags().Select(m_nSelected, 0);
      const long count = Tags().SubWindowCount();
      if (CanDeleteSubWindow(m_nSelectedSub, count)) {
        // Deleting only lowers the count; the remaining sub-windows keep their numbers. The
        // SubWindow tag is already 0 from the selection above, so resetting the member keeps both
        // in step.
        Tags().SetSubWindowCount(count - 1);
        m_nSelectedSub = 0;
        RepaintAll();
      } else {
        MessageBeep(MB_OK);
      }
      Driver()->RefreshAll(1);
      return;
    }
    case DeleteAction::LowerFrontCount:
    case DeleteAction::LowerBackCount:
      Tags().SetCount(plan.action == DeleteAction::LowerBackCount, plan.newCount);
      SelectWindow(plan.select, 0);
      Driver()->RefreshAll(1);
      RepaintAll();
      return;
    case DeleteAction::ResetToPage: ResetWindowToPage(plan.select, 0); return;
  }
}

// The selection is not restored afterwards: the tags stay on the window that was reset.
void SDKPrevImgC::ResetWindowToPage(long w, long s) {
  Tags().Select(w, s);
  Tags().ResetToPage();
  RepaintAll();
  Driver()->RefreshAll(1);
}

// ---- Repainting -------------------------------------------------------------------

void SDKPrevImgC::InvalidateWindow(long w, long s) {
  const Rect r = WindowToScanRect(w, 0);
  Rect p = ScanToPreviewRect(r);
  if (s > 0) p = Offset(ScanToPreviewRect(WindowToScanRect(w, s)), p.left, p.top);
  // The area must also cover where the window was before the last step, so it grows by the
  // distance the cursor travelled. From 100 to 112 with a label width of 30 and no snapping, it
  // grows by 12 + 30 + 5 = 47 pixels on the left and right. Previous coordinates that are both
  // negative mean there was no earlier position.
  const Point cur = m_drag.Current(), prev = m_drag.Previous();
  const bool moved = prev.x >= 0 || prev.y >= 0;
  const int dx = (moved ? std::abs(cur.x - prev.x) : 0) + m_nLabelWidth;
  const int dy = moved ? std::abs(cur.y - prev.y) : 0;
  int sx = 0, sy = 0;
  SDKPreviewTagsC& t = Tags();
  if (t.m_snap && t.m_units) {
    const long units = t.m_units->GetLong(0);
    const bool snap = t.m_snap->GetLong(0) != 0;
    // Snapping can shift an edge further than the cursor moved, so each direction gets its own
    // allowance.
    sx = SnapAllowance(units, snap, ClientWidth(), m_owner->m_rXResolution, r.Width());
    sy = SnapAllowance(units, snap, ClientHeight(), m_owner->m_rYResolution, r.Height());
  }
  RECT area = ToRECT(p);
  // The extra 5 pixels cover what lies outside the rectangle itself, such as half of the 3 pixel
  // outline.
  InflateRect(&area, dx + sx + 5, dy + sy + 5);
  InvalidateRect(m_hWnd, &area, FALSE);
}

std::vector<std::pair<long, Rect>> SDKPrevImgC::AllWindows() {
  std::vector<std::pair<long, Rect>> all;
  SDKPreviewTagsC& t = Tags();
  if (Fixed()) {
    // Window and sub-window are packed into one key, so window 2 with sub-window 3 gives 2003. A
    // change of selection then shows up in the comparison as well as a change of the rectangle.
    all.push_back({t.Window() * 1000 + t.SubWindow(), t.ScanRect(m_owner->m_rXResolution, m_owner->m_rYResolution)});
    return all;
  }
  SDKWindowSaveC save(t);
  const WindowCounts c = t.Counts();
  for (long w = 1; w <= c.front.value_or(0); ++w) {
    t.Select(w, 0);
    all.push_back({w, t.ScanRect(m_owner->m_rXResolution, m_owner->m_rYResolution)});
  }
  for (long w = 1; w <= c.back.value_or(0); ++w) {
    t.Select(-w, 0);
    all.push_back({-w, t.ScanRect(m_owner->m_rXResolution, m_owner->m_rYResolution)});
  }
  return all;
}

void SDKPrevImgC::CacheWindowRects() { m_cache = AllWindows(); }

void SDKPrevImgC::InvalidateChangedWindows() {
  const auto now = AllWindows();
  if (Fixed()) {
    // The numbers passed do not matter, since WindowToScanRect ignores them when windows are
    // fixed.
    if (now != m_cache) InvalidateWindow(0, 0);
    return;
  }
  for (const auto& [w, r] : now) {
    // The selected window is left out because AfterStep has already invalidated it.
    if (w == m_nSelected) continue;
    auto it = std::find_if(m_cache.begin(), m_cache.end(), [&](const auto& e) { return e.first == w; });
    // A window missing from the cache is new since the last step and needs painting too.
    if (it == m_cache.end() || it->second != r) InvalidateWindow(w, 0);
  }
}

// ---- Window procedure -------------------------------------------------------------

LRESULT CALLBACK SDKPrevImgWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* img = reinterpret_cast<SDKPrevImgC*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_CREATE) {
    // The object arrives as the creation parameter. Messages sent before WM_CREATE find no object
    // and go to the default procedure; without a parameter, -1 makes the window creation fail.
    img = static_cast<SDKPrevImgC*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
    if (!img) return -1;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(img));
    img->m_hWnd = window;
  }
  if (!img) return DefWindowProcA(window, message, wParam, lParam);
  // Sign extension matters while the mouse is captured: left of the window a low word of 0xFFFB
  // must read as -5, not 65531.
  const int x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  try {
    // A step of an edit reads the window tags, writes them back and
    // refreshes the dialog: one pass of reads for all of it.
    std::optional<SDKTagReadPassC> reads;
    const bool editing = message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP;
    if (editing && img->m_owner && img->m_owner->m_pDriver) reads.emplace(img->m_owner->m_pDriver->m_Tags);
    switch (message) {
      case WM_CREATE: img->Create(); return 0;
      case WM_PAINT: img->OnPaint(); return 0;
      case WM_LBUTTONDOWN: img->OnButtonDown(x, y, wParam); return 0;
      case WM_MOUSEMOVE: img->OnMouseMove(x, y, wParam); return 0;
      case WM_LBUTTONUP: img->OnButtonUp(x, y); return 0;
      // Unlike the cases that return 0, the ones that break also get the default handling below.
      case WM_KILLFOCUS: img->OnKillFocus(); break;
      case WM_SIZE: img->Update(); break;
      // Messages that come after this no longer reach the object, which may be gone by then.
      case WM_DESTROY: SetWindowLongPtrA(window, GWLP_USERDATA, 0); break;
    }
  } catch (const SDKErrorC& e) {
    SDKShowError(img->m_owner ? img->m_owner->m_pDriver : nullptr, e.code);
    // A paint that failed may leave the area invalid, and Windows would send WM_PAINT again and
    // again, each time with another error box.
    if (message == WM_PAINT) ValidateRect(window, nullptr);
    // An error during creation is shown, but the window is kept.
    if (message == WM_CREATE) return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
