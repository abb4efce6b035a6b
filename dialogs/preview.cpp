// The preview control: its children, the page-shaped layout that may resize
// the dialog, the change detection that keeps the children from repainting
// at every refresh, and the keyboard it hands to the image window.
#include "dialogs/preview.h"

#include <algorithm>

#include "isis/tagnumbers.h"
#include "sdklib/sdkchoic.h"
#include "tags/sdktagres.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

using namespace vz::dialogs::preview;

namespace {

// The linker places __ImageBase at the start of the module that holds this code, and that address
// is the module's handle. It is therefore right in a DLL too, where GetModuleHandle(nullptr) would
// give the program's.
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Shift as the preview's keyboard saw it, shared by every preview.
bool g_bShift = false;

Rect FromRECT(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

// ---- Tags ---------------------------------------------------------------

SDKPreviewTagsC::SDKPreviewTagsC(SDKDriverBaseC* d) : m_d(d) {
  // Each of these pointers may be null. The selection and the counts then read as 0 or stay unset,
  // while the measures, Units, SnapCoords and the count setters go through Need and stop with
  // PIX_ERR_NOTAG.
  m_window = d->FindTagNE(TAG_WINDOW);
  m_sub = d->FindTagNE(TAG_SUBWINDOW);
  m_front = d->FindTagNE(TAG_WINDOW_COUNT_FRONT);
  m_back = d->FindTagNE(TAG_WINDOW_COUNT_BACK);
  m_subCount = d->FindTagByNameNE("SubWindowCount");
  m_xInch = d->FindTagByNameNE("XPositionInch");
  m_yInch = d->FindTagByNameNE("YPositionInch");
  m_wInch = d->FindTagByNameNE("ImageWidthInch");
  m_lInch = d->FindTagByNameNE("ImageLengthInch");
  m_units = d->FindTagByNameNE("Units");
  m_snap = d->FindTagByNameNE("SnapCoords");
  m_xRes = d->FindTagNE(TAG_XRESOLUTION);
  m_yRes = d->FindTagNE(TAG_YRESOLUTION);
}

namespace {
SDKTagBaseC* Need(SDKTagBaseC* t) {
  if (!t) SDKThrow(PIX_ERR_NOTAG);
  return t;
}
}  // namespace

long SDKPreviewTagsC::Window() { return m_window ? m_window->GetLong(0) : 0; }
long SDKPreviewTagsC::SubWindow() { return m_sub ? m_sub->GetLong(0) : 0; }

// Front windows are numbered 1, 2 and so on, back windows -1, -2 and so on, and Layout selects 0
// for the page size. A value already selected is not set again.
void SDKPreviewTagsC::Select(long window, long sub) {
  if (m_window && m_window->GetLong(0) != window) m_window->SetLong(0, window);
  if (m_sub && m_sub->GetLong(0) != sub) m_sub->SetLong(0, sub);
}

// Without a choice the current value is the answer, and for a range its last entry. A list need
// not be sorted, so it is scanned from the current value, up to 4096 entries: value 3 with the
// list 0, 8, 2 gives 8.
long SDKPreviewTagsC::LargestLong(SDKTagBaseC* tag) {
  SDKChoicePtrC c;
  tag->GetChoice(c);
  if (!c) return tag->GetLong(0);
  if (c->GetFlags() & sdkchoice::kFlagRange) return c->GetLong(sdkchoice::kLast);
  long best = tag->GetLong(0);
  const long n = std::min(c->GetCount(), 4096L);
  for (long i = 0; i < n; ++i) best = std::max(best, static_cast<long>(c->GetLong(i)));
  return best;
}

// A side without its tag keeps its counts unset, which lets a caller tell it from a side with 0
// windows; Snapshot treats both as 0.
WindowCounts SDKPreviewTagsC::Counts() {
  WindowCounts c;
  if (m_front) {
    c.front = m_front->GetLong(0);
    c.maxFront = LargestLong(m_front);
  }
  if (m_back) {
    c.back = m_back->GetLong(0);
    c.maxBack = LargestLong(m_back);
  }
  return c;
}

void SDKPreviewTagsC::SetCount(bool back, long count) { Need(back ? m_back : m_front)->SetLongCheck(0, count); }

long SDKPreviewTagsC::SubWindowCount() { return m_subCount ? m_subCount->GetLong(0) : 0; }
void SDKPreviewTagsC::SetSubWindowCount(long count) { Need(m_subCount)->SetLongCheck(0, count); }
long SDKPreviewTagsC::LargestSubWindow() { return m_sub ? LargestLong(m_sub) : 0; }
long SDKPreviewTagsC::Units() { return Need(m_units)->GetLong(0); }
bool SDKPreviewTagsC::Snap() { return Need(m_snap)->GetLong(0) != 0; }

// Reads whichever window is selected at the moment, so call Select first to read another one.
Measures SDKPreviewTagsC::ReadMeasures() {
  return {Need(m_xInch)->GetRational(0), Need(m_yInch)->GetRational(0), Need(m_wInch)->GetRational(0),
          Need(m_lInch)->GetRational(0)};
}

Rect SDKPreviewTagsC::ScanRect(const SDKRationalC& xres, const SDKRationalC& yres) {
  return MeasuresToScanRect(ReadMeasures(), xres, yres);
}

SDKRationalC SDKPreviewTagsC::X() { return Need(m_xInch)->GetRational(0); }
// X is set apart from the other three measures, so a caller can read it back through X before
// going on with SetRest.
void SDKPreviewTagsC::SetX(const SDKRationalC& v) { Need(m_xInch)->SetRationalCheck(0, NormalizeRational(v)); }

void SDKPreviewTagsC::SetRest(const Measures& m) {
  Need(m_yInch)->SetRationalCheck(0, NormalizeRational(m.y));
  Need(m_wInch)->SetRationalCheck(0, NormalizeRational(m.width));
  Need(m_lInch)->SetRationalCheck(0, NormalizeRational(m.length));
}

void SDKPreviewTagsC::ResetToPage() {
  auto largest = [](SDKTagBaseC* t) {
    SDKChoicePtrC c;
    t->GetChoice(c);
    if (!c) return t->GetRational(0);
    if (c->GetFlags() & sdkchoice::kFlagRange) return c->GetRational(sdkchoice::kLast);
    SDKRationalC best = t->GetRational(0);
    for (long i = 0; i < std::min(c->GetCount(), 4096L); ++i)
      if (best < c->GetRational(i)) best = c->GetRational(i);
    return best;
  };
  // The position goes to 0 before the sizes grow; at the old position a full-size window would run
  // past the page. The largest sizes are also looked up only after that.
  Need(m_xInch)->SetRationalCheck(0, SDKRationalC(0));
  Need(m_yInch)->SetRationalCheck(0, SDKRationalC(0));
  Need(m_wInch)->SetRationalCheck(0, NormalizeRational(largest(m_wInch)));
  Need(m_lInch)->SetRationalCheck(0, NormalizeRational(largest(m_lInch)));
}

// Remembers the selection for the length of a scope, so a walk over the windows can return early
// or throw and still end on the user's window. When inactive it neither reads nor restores
// anything.
SDKWindowSaveC::SDKWindowSaveC(SDKPreviewTagsC& t, bool active) : m_t(t), m_active(active) {
  if (m_active) {
    m_window = t.Window();
    m_sub = t.SubWindow();
  }
}

SDKWindowSaveC::~SDKWindowSaveC() {
  if (!m_active) return;
  // Destructors are noexcept by default, so an error leaving this one would end the program.
  try {
    m_t.Select(m_window, m_sub);
  } catch (const SDKErrorC&) {
    // Putting a selection back that was valid a moment ago does not fail.
  }
}

// ---- The control --------------------------------------------------------

SDKPreviewC::SDKPreviewC() = default;

// The image and ruler objects are members, destroyed only after this body has run. Clearing the
// windows' user data first keeps a late message from finding a pointer to a destroyed object.
SDKPreviewC::~SDKPreviewC() {
  // The children's windows die with the preview's; their objects go here,
  // after the windows have let go of them.
  if (m_hImage) SetWindowLongPtrA(m_hImage, GWLP_USERDATA, 0);
  if (m_hHRuler) SetWindowLongPtrA(m_hHRuler, GWLP_USERDATA, 0);
  if (m_hVRuler) SetWindowLongPtrA(m_hVRuler, GWLP_USERDATA, 0);
}

void SDKPreviewC::ParseText(const std::string& text) {
  const PreviewText t = ParsePreviewText(text.c_str());
  m_bRulers = t.rulers;
  m_bFixedWindows = t.fixedWindows;
}

// Works in two halves. The page size in pixels is read on every call, as Snapshot and the children
// depend on it; the dialog and the children are resized only for an auto-sized preview or when
// forced. A tag error in the first half is shown and the second half goes on.
void SDKPreviewC::Layout(bool force) {
  try {
    // Lives only to the end of the try block, so the user's selection is back before any window is
    // resized. With fixed windows the selection is not touched at all.
    SDKWindowSaveC save(Tags(), !m_bFixedWindows);
    if (!m_bFixedWindows) Tags().Select(0, 0);
    SDKRationalC width, length;
    if (auto* page = dynamic_cast<SDKTagPageSizeC*>(m_pDriver->FindTag(TAG_PAGESIZE)))
      page->GetPageDimensions(&width, &length, true);
    m_rXResolution = m_pDriver->FindTag(TAG_XRESOLUTION)->GetRational(0);
    m_rYResolution = m_pDriver->FindTag(TAG_YRESOLUTION)->GetRational(0);
    // Truncated like a position and never negative: 17/2 inches at 300 dpi give 2550 pixels.
    m_nPageWidth = std::max<int64_t>(InchToPixelsTruncated(width, m_rXResolution), 0);
    m_nPageLength = std::max<int64_t>(InchToPixelsTruncated(length, m_rYResolution), 0);
  } catch (const SDKErrorC& e) {
    SDKShowError(m_pDriver, e.code);  // the page size found before stays
  }
  if (!(m_bAutoSize || force) || !m_hWnd) return;
  HWND dialog = GetParent(m_hWnd);
  if (!dialog) return;
  RECT p, d;
  GetWindowRect(m_hWnd, &p);
  GetWindowRect(dialog, &d);
  m_dialogAtLayout = d;
  RECT work;
  LayoutInput in;
  // The work area leaves out the taskbar; the whole screen is used only if Windows can't tell it.
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    in.workWidth = work.right - work.left;
    in.workHeight = work.bottom - work.top;
  } else {
    in.workWidth = GetSystemMetrics(SM_CXSCREEN);
    in.workHeight = GetSystemMetrics(SM_CYSCREEN);
  }
  in.control = FromRECT(p);
  in.dialog = FromRECT(d);
  // OnCreate must have stored this rectangle before its first Layout. Later layouts start from the
  // same height, even after the dialog has been resized.
  in.creationHeight = m_dialogAtCreation.bottom - m_dialogAtCreation.top;
  in.rulers = m_bRulers;
  in.pageWidth = m_nPageWidth;
  in.pageLength = m_nPageLength;
  const LayoutResult out = ComputeLayout(in);
  if (out.dialog != FromRECT(d)) {
    SetWindowPos(dialog, nullptr, 0, 0, out.dialog.Width(), out.dialog.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back rather than copied from the result, since Windows may limit the size that was
    // asked for.
    GetWindowRect(dialog, &m_dialogAtLayout);
  }
  PlaceChildren(out.control);
}

void SDKPreviewC::PlaceChildren(const Rect& r) {
  // Layout runs at every refresh, so an unchanged rectangle has to end here or the windows would
  // be resized each time.
  if (!m_hWnd || r == m_own) return;
  m_own = r;
  // Only sizes change here; each child keeps the position it was created at.
  const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(m_hWnd, nullptr, 0, 0, r.Width(), r.Height(), flags);
  // The full name is needed because the member function of the same name hides the free one.
  const ChildRects c = vz::dialogs::preview::PlaceChildren(r, m_bRulers);
  if (c.image != m_image) {
    // The rectangle is stored even while there is no image window, because OnCreate places the
    // children first and then creates their windows from the stored rectangles.
    m_image = c.image;
    if (m_hImage) SetWindowPos(m_hImage, nullptr, 0, 0, m_image.Width(), m_image.Height(), flags);
  }
  if (!m_bRulers) return;
  if (c.verticalRuler != m_vRuler) {
    m_vRuler = c.verticalRuler;
    if (m_hVRuler) SetWindowPos(m_hVRuler, nullptr, 0, 0, m_vRuler.Width(), m_vRuler.Height(), flags);
  }
  if (c.horizontalRuler != m_hRuler) {
    m_hRuler = c.horizontalRuler;
    if (m_hHRuler) SetWindowPos(m_hHRuler, nullptr, 0, 0, m_hRuler.Width(), m_hRuler.Height(), flags);
  }
}

// Resolutions are compared by numerator and denominator, so a change from 300/1 to 600/2 counts as
// a change and costs one extra repaint.
bool SDKPreviewC::State::operator==(const State& o) const {
  return window == o.window && sub == o.sub && front == o.front && back == o.back && units == o.units &&
         snap == o.snap && rects == o.rects && xn == o.xn && xd == o.xd && yn == o.yn && yd == o.yd &&
         maxWidth == o.maxWidth && maxLength == o.maxLength && EqualRect(&dialog, &o.dialog) &&
         paintData == o.paintData;
}

SDKPreviewC::State SDKPreviewC::Snapshot() {
  SDKPreviewTagsC& t = Tags();
  State s;
  // The selection is part of the state and has to be read before the walk below moves it.
  s.window = t.Window();
  s.sub = t.SubWindow();
  if (m_bFixedWindows) {
    s.rects.push_back(t.ScanRect(m_rXResolution, m_rYResolution));
  } else {
    SDKWindowSaveC save(t);
    const WindowCounts c = t.Counts();
    s.front = c.front.value_or(0);
    s.back = c.back.value_or(0);
    // The rectangles are stored in a fixed order, as the comparison goes by place: two front
    // windows and one back window give 1, 2, -1 and then 0.
    for (long w = 1; w <= s.front; ++w) {
      t.Select(w, 0);
      s.rects.push_back(t.ScanRect(m_rXResolution, m_rYResolution));
    }
    for (long w = 1; w <= s.back; ++w) {
      t.Select(-w, 0);
      s.rects.push_back(t.ScanRect(m_rXResolution, m_rYResolution));
    }
    t.Select(0, 0);
    s.rects.push_back(t.ScanRect(m_rXResolution, m_rYResolution));
  }
  // The saved selection is back by now, so the resolutions and units are read for the user's
  // window and not for window 0.
  if (t.m_xRes) {
    const SDKRationalC x = t.m_xRes->GetRational(0);
    s.xn = x.Num();
    s.xd = x.Den();
  }
  if (t.m_yRes) {
    const SDKRationalC y = t.m_yRes->GetRational(0);
    s.yn = y.Num();
    s.yd = y.Den();
  }
  // The page the image shows stands for the largest window.
  s.maxWidth = static_cast<long>(m_nPageWidth);
  s.maxLength = static_cast<long>(m_nPageLength);
  // The position counts as well as the size, so moving the dialog also makes the children update.
  if (m_hWnd && GetParent(m_hWnd)) GetWindowRect(GetParent(m_hWnd), &s.dialog);
  s.paintData = m_pDriver->m_pPaintCallbackData;
  s.units = t.m_units ? t.m_units->GetLong(0) : 0;
  s.snap = t.m_snap ? t.m_snap->GetLong(0) : 0;
  return s;
}

bool SDKPreviewC::HasChanged() {
  bool changed = false;
  if (m_pDriver->m_bPreviewChanged) {
    m_pDriver->m_bPreviewChanged = 0;
    changed = true;
  }
  // One snapshot serves both the comparison and the next one.
  State now = Snapshot();
  // Without an earlier snapshot the state counts as changed. The new one is kept even when the
  // flag alone decided, or the next refresh could report the same change again.
  changed = changed || !m_state || !(*m_state == now);
  m_state = std::move(now);
  return changed;
}

void SDKPreviewC::Refresh() {
  if (m_bNoPreview) {
    if (m_hWnd && (GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VISIBLE)) ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  if (!m_tags) return;
  try {
    // Layout must come before HasChanged: the snapshot uses the page size and resolutions found
    // here and the dialog's rectangle after any resize. The other way round, a change would show
    // one refresh late.
    Layout(false);
    if (HasChanged()) {
      if (m_pHRuler) m_pHRuler->Update();
      if (m_pVRuler) m_pVRuler->Update();
      if (m_pImage) m_pImage->Update();
    }
  } catch (const SDKErrorC& e) {
    SDKShowError(m_pDriver, e.code);
  }
}

// Returning -1 makes Windows destroy the window and fail its creation. A dialog that wants no
// preview still returns success, and its preview stays as a hidden window without children.
LRESULT SDKPreviewC::OnCreate(HWND window, LPARAM lParam) {
  m_hWnd = window;
  m_hControl = window;
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // The driver comes from a global, which must be set before the dialog creates its controls.
  SDKDriverBaseC* driver = g_pCurrentDialogDriver;
  if (!driver) return -1;
  m_tags = std::make_unique<SDKPreviewTagsC>(driver);
  const LRESULT result = SDKCustCtrlWndProc(window, WM_CREATE, 0, lParam);
  if (result < 0) return result;
  HWND dialog = GetParent(window);
  RECT p{}, d{};
  GetWindowRect(window, &p);
  if (dialog) GetWindowRect(dialog, &d);
  m_bAutoSize = dialog && DecideAutoSize(FromRECT(p), FromRECT(d), GetSystemMetrics(SM_CYCAPTION));
  m_dialogAtCreation = m_dialogAtLayout = d;
  if (!(driver->m_dwDialogFlags & sdkdlgflag::kPreview)) {
    // No preview wanted: the dialog ends where the preview begins.
    if (m_bAutoSize && dialog)
      SetWindowPos(dialog, nullptr, 0, 0, p.left - d.left, d.bottom - d.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_bAutoSize = false;
    m_bNoPreview = true;  // hidden at the first refresh, once the template has shown it
    return result;
  }
  Layout(true);
  // Layout can return before it places anything, for example without a parent. The stored
  // rectangles must be filled by now, since the child windows below are created from them.
  if (m_own.Empty()) {
    // A preview away from the dialog's edge keeps its template size.
    PlaceChildren({0, 0, cs->cx, cs->cy});
  }
  // The object is made before its window because its pointer travels as the creation parameter.
  // The preview keeps the ownership.
  m_pImage = std::make_unique<SDKPrevImgC>(this);
  m_hImage = CreateWindowExA(
      0, "SDKPrevImg", "", WS_CHILD | WS_VISIBLE, m_image.left, m_image.top, m_image.Width(), m_image.Height(), window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(GetDlgCtrlID(window))), Module(), m_pImage.get());
  if (!m_hImage) return -1;
  if (m_bRulers) {
    m_pVRuler = std::make_unique<SDKRulerC>(this);
    m_hVRuler = CreateWindowExA(0, "SDKRuler", "", WS_CHILD | WS_VISIBLE | WS_BORDER, m_vRuler.left, m_vRuler.top,
                                m_vRuler.Width(), m_vRuler.Height(), window, nullptr, Module(), m_pVRuler.get());
    m_pHRuler = std::make_unique<SDKRulerC>(this);
    m_hHRuler = CreateWindowExA(0, "SDKRuler", "", WS_CHILD | WS_VISIBLE | WS_BORDER, m_hRuler.left, m_hRuler.top,
                                m_hRuler.Width(), m_hRuler.Height(), window, nullptr, Module(), m_pHRuler.get());
    if (!m_hVRuler || !m_hHRuler) return -1;
  }
  // With no stored state the next HasChanged reports a change, so the new children are updated by
  // the first refresh that gets there.
  m_state.reset();
  driver->RefreshAll(1);
  return result;
}

// True means the key is used up and the window procedure returns 0; false lets it go on to
// DefWindowProc. There is no image object in a preview that was switched off, so its keys always
// pass through.
bool SDKPreviewC::OnKey(unsigned key, bool isChar) {
  if (!m_pImage) return false;
  const KeyAction a = KeyToCommand(key, isChar, g_bShift, m_bFixedWindows);
  try {
    switch (a.command) {
      case KeyCommand::None: return false;
      case KeyCommand::Navigate: m_pImage->Navigate(a.dir, a.kind); break;
      case KeyCommand::Duplicate: m_pImage->DuplicateWindow(); break;
      case KeyCommand::AddSubWindow: m_pImage->AddSubWindow(); break;
      case KeyCommand::Delete: m_pImage->DeleteSelection(); break;
    }
  } catch (const SDKErrorC& e) {
    // A tag that refuses the command: shown, and the key goes no further.
    SDKShowError(m_pDriver, e.code);
    return true;
  }
  return a.swallow;
}

LRESULT CALLBACK SDKPreviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_CREATE has stored the object, as messages such as WM_GETMINMAXINFO can arrive
  // earlier; the key cases therefore test it.
  auto* c = static_cast<SDKPreviewC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      auto owned = std::make_unique<SDKPreviewC>();
      SDKPreviewC* p = owned.get();
      // Stored before OnCreate runs, so messages sent during creation already find the object.
      // From here the window's user data holds the ownership and p is only borrowed, even when
      // OnCreate fails.
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.release()));
      LRESULT r = -1;
      // Exceptions must not pass through the Windows code that calls this procedure; both kinds
      // end as -1, which fails the creation.
      try {
        r = p->OnCreate(window, lParam);
      } catch (const SDKErrorC& e) {
        SDKShowError(p->m_pDriver, e.code);
      } catch (const std::bad_alloc&) {
        r = -1;
      }
      return r;
    }
    case WM_DESTROY:
    case WM_NCDESTROY: return SDKCustCtrlWndProc(window, message, wParam, lParam);
    case WM_SETFONT: return 1;
    case WM_GETDLGCODE: return DefWindowProcA(window, message, wParam, lParam) | 0x87;
    case WM_KEYDOWN:
      // Shift is recorded before OnKey, which hands it to KeyToCommand. A preview with fixed
      // windows never sets it, but a release seen by any preview clears it for all.
      if (wParam == VK_SHIFT && c && !c->m_bFixedWindows) g_bShift = true;
      if (c && c->OnKey(static_cast<unsigned>(wParam), false)) return 0;
      break;
    case WM_KEYUP:
      if (wParam == VK_SHIFT) g_bShift = false;
      break;
    case WM_CHAR:
      // Characters are marked as such because their codes overlap the virtual keys: a typed full
      // stop has the same value, 0x2E, as VK_DELETE.
      if (c && c->OnKey(static_cast<unsigned>(wParam), true)) return 0;
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
