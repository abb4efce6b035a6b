// The animation window: packed bitmaps shown one after another every 500
// ms, and the animate control that wraps one. The frame table belongs to
// the sender; each frame is checked before it is drawn.
#include <cstring>

#include "dialogs/custctrl.h"
#include "dialogs/dibframe.h"

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFramePeriod = 500;

// Per-window state kept in GWLP_USERDATA. The frame pointers are borrowed; only the state itself
// is freed here.
struct PixAnimateState {
  int32_t m_nCurrent = 0;
  int32_t m_nFrames = 0;
  UINT_PTR m_nTimer = 0;
  const void* const* m_ppFrames = nullptr;
};

// Null until WM_CREATE has stored the state and again after WM_DESTROY, so callers test it before
// use.
PixAnimateState* StateOf(HWND window) {
  return reinterpret_cast<PixAnimateState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void PaintFrame(HWND window, const PixAnimateState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (s && s->m_ppFrames && s->m_nFrames > 0 && s->m_nCurrent >= 0 && s->m_nCurrent < s->m_nFrames) {
    if (const auto* frame = static_cast<const uint8_t*>(s->m_ppFrames[s->m_nCurrent])) {
      vz::dialogs::DibHeader h;
      std::memcpy(&h, frame, sizeof h);
      // A header that yields no offset leaves the window undrawn, yet BeginPaint and EndPaint
      // still run, since an unvalidated update region would bring WM_PAINT back again and again.
      if (const auto offset = vz::dialogs::DibPixelOffset(h)) {
        RECT c;
        GetClientRect(window, &c);
        // A top-down bitmap has a negative height, but the scan line count must be positive: -200
        // gives 200.
        const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        SetDIBitsToDevice(dc, 0, 0, c.right, c.bottom, 0, 0, 0, static_cast<UINT>(rows), frame + *offset,
                          reinterpret_cast<const BITMAPINFO*>(frame), DIB_RGB_COLORS);
      }
    }
  }
  EndPaint(window, &ps);
}

}  // namespace

LRESULT CALLBACK PixAnimateWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PixAnimateState* s = StateOf(window);
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new (std::nothrow) PixAnimateState()));
      // If the allocation failed, -1 makes the window creation fail.
      return StateOf(window) ? 0 : -1;
    case PAM_SETFRAMES:
      if (!s) return 0;
      // The old timer goes first, so that a new table of one frame or none does not keep
      // repainting.
      if (s->m_nTimer) KillTimer(window, s->m_nTimer);
      s->m_nTimer = 0;
      s->m_nCurrent = 0;
      // A count beyond what any animation needs is taken as no frames.
      s->m_nFrames = wParam <= static_cast<WPARAM>(vz::dialogs::kMaxAnimationFrames) ? static_cast<int32_t>(wParam) : 0;
      // Only the pointer is kept: the table and its frames must stay valid until another
      // PAM_SETFRAMES or the window's end.
      s->m_ppFrames = reinterpret_cast<const void* const*>(lParam);
      if (!s->m_ppFrames) s->m_nFrames = 0;
      if (s->m_nFrames > 1) s->m_nTimer = SetTimer(window, kFrameTimer, kFramePeriod, nullptr);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_TIMER:
      if (s && s->m_nFrames > 0) {
        // Three frames run 0, 1, 2, 0.
        if (++s->m_nCurrent >= s->m_nFrames) s->m_nCurrent = 0;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT: PaintFrame(window, s); return 0;
    case WM_DESTROY:
      if (s && s->m_nTimer) KillTimer(window, s->m_nTimer);
      // Cleared before the delete, so that messages arriving later, such as WM_NCDESTROY, find
      // null and not freed state.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      delete s;
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

namespace {

class SDKAnimateC : public SDKCustCtrlC {
 public:
  void ParseText(const std::string&) override {}
  void Refresh() override {
    if (m_pTag) ShowWindow(m_hWnd, TagVisible() ? SW_SHOW : SW_HIDE);
  }
  const void* m_pFrame = nullptr;
  int32_t m_nFrames = 0;
};

}  // namespace

LRESULT CALLBACK SDKAnimateWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // The style as created: WS_VISIBLE is not yet set on the window itself.
    const DWORD own = reinterpret_cast<const CREATESTRUCTA*>(lParam)->style;
    LRESULT r = CreateControl(window, lParam, std::make_unique<SDKAnimateC>(), "PixAnimateCtrlNew",
                              WS_CHILD | (own & (WS_VISIBLE | WS_GROUP)), 0, true);
    // A failed creation is passed on before the control object is touched.
    if (r < 0) return r;
    auto* a = static_cast<SDKAnimateC*>(ControlOf(window));
    // The address of m_pFrame serves as a frame table with a single entry, so it must stay valid
    // as long as the inner window can paint from it.
    SendMessageA(a->m_hWnd, PAM_SETFRAMES, static_cast<WPARAM>(a->m_nFrames), reinterpret_cast<LPARAM>(&a->m_pFrame));
    return Guarded(a, r, [&]() -> LRESULT {
      a->Refresh();
      return r;
    });
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
