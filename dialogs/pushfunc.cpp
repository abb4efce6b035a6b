// The push-function control, which calls an exported function of the driver
// library by name, and the framework's exported dialog functions.
#include "dialogs/ctrltext.h"
#include "dialogs/custctrl.h"
#include "isis/tagnumbers.h"

// Runs a named function of the driver library when a button is clicked. WM_CREATE builds an
// SDKPushFuncC around an inner BUTTON, gives it a caption or bitmap and disables the control if
// the name can't be found. A click reaches OnCommand, which looks the name up again, calls the
// function with the driver and the control's window, then refreshes the driver's controls. The
// exported functions below share that two-argument form, so they can be named in a control's text.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

class SDKPushFuncC : public SDKCustCtrlC {
 public:
  ~SDKPushFuncC() override {
    // The button doesn't take over an image set with BM_SETIMAGE, so the control must delete it.
    if (m_hBitmap) DeleteObject(m_hBitmap);
  }
  void ParseText(const std::string& text) override {
    vz::dialogs::PushFuncTextC t = vz::dialogs::ParsePushFuncText(text);
    m_pszFunction = t.function;
    m_pszArg2 = t.caption;
    m_pszName = t.tag;
  }
  bool IsPushControl() override { return true; }
  // With a tag, visibility and EnableRule decide the state; without one, the button is shown and
  // is enabled except while the driver scans.
  void Refresh() override {
    try {
      if (m_pTag) {
        if (!TagVisible()) {
          EnableBoth(false);
          ShowBoth(false);
          return;
        }
        ShowBoth(true);
        EnableBoth(EnableRule());
      } else {
        ShowBoth(true);
        EnableBoth(!m_pDriver->m_bScanning);
      }
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }
  void OnCommand() override {
    SetFocus(m_hWnd);
    // A name that isn't found is skipped without an error, and the refresh still follows. The
    // function's return value is ignored.
    if (SDKDialogCallbackP f = SDKFindDialogExport(m_pszFunction.c_str())) f(m_pDriver, m_hControl);
    m_pDriver->RefreshAll(1);
  }

  std::string m_pszFunction;
  HBITMAP m_hBitmap = nullptr;
};

}  // namespace

LRESULT CALLBACK SDKPushFuncWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKCustCtrlC* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      // Of the outer window's own style, just the visible, group, tab stop and bitmap bits pass to
      // the button.
      LRESULT r =
          CreateControl(window, lParam, std::make_unique<SDKPushFuncC>(), "BUTTON",
                        (own & (WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_BITMAP)) | WS_CHILD | BS_PUSHBUTTON, 0, true);
      if (r < 0) return r;
      auto* b = static_cast<SDKPushFuncC*>(ControlOf(window));
      return Guarded(b, r, [&]() -> LRESULT {
        SDKDriverLockC lock(b->m_pDriver);
        if (b->m_pszArg2) {
          // With BS_BITMAP the caption is a bitmap resource name. The address of __ImageBase is
          // the handle of the module this code is linked into, so the resource is looked up there
          // and not in the host program.
          if (own & BS_BITMAP) {
            b->m_hBitmap =
                static_cast<HBITMAP>(LoadImageA(reinterpret_cast<HINSTANCE>(&__ImageBase), b->m_pszArg2->c_str(),
                                                IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
            if (b->m_hBitmap)
              SendMessageA(b->m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b->m_hBitmap));
          } else {
            const std::string caption = LocalizeText(*b->m_pszArg2);
            SetWindowTextA(b->m_hWnd, caption.c_str());
            SetWindowTextA(window, caption.c_str());
          }
        } else {
          // Without a caption the function name serves as one.
          const std::string caption = LocalizeText(b->m_pszFunction);
          SetWindowTextA(b->m_hWnd, caption.c_str());
          SetWindowTextA(window, caption.c_str());
        }
        if (b->m_pszFunction.empty() || !SDKFindDialogExport(b->m_pszFunction.c_str())) EnableWindow(window, FALSE);
        return r;
      });
    }
    case WM_COMMAND:
      // A high word of 0 is BN_CLICKED; other button notifications go straight to the base
      // procedure.
      if (c && HIWORD(wParam) == 0) {
        try {
          c->OnCommand();
        } catch (const SDKErrorC& e) {
          ShowControlError(c, c->Widen(e.code));
        }
      }
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

// All tags to their defaults; the application's own affects switch stays.
extern "C" int32_t __stdcall SDKDefaultFunc(SDKDriverBaseC* driver, HWND) {
  if (!driver) return 0;
  SDKTagBaseC* old = driver->FindTagNE(TAG_USEOLDAFFECTS);
  // The switch must be saved before the reset and restored before the refresh, so that the
  // controls show the restored value.
  if (old) old->SaveValue();
  driver->TagSetDefault(0);
  if (old) old->RestoreValue();
  driver->RefreshAll(1);
  return 0;
}

namespace {

// A missing driver or pattern tag makes this a no-op; missing length or width tags reach the
// worker as null.
int32_t ReadDither(SDKDriverBaseC* d, HWND window, uint16_t pattern, uint16_t length, uint16_t width) {
  if (!d) return 0;
  if (SDKTagBaseC* p = d->FindTagNE(pattern))
    d->ReadDitherFileWorker(p, d->FindTagNE(length), d->FindTagNE(width), window);
  return 0;
}

int32_t ReadGamma(SDKDriverBaseC* d, HWND window, uint16_t table, uint16_t length) {
  if (!d) return 0;
  if (SDKTagBaseC* t = d->FindTagNE(table)) d->ReadGammaFileWorker(t, d->FindTagNE(length), window);
  return 0;
}

}  // namespace

extern "C" int32_t __stdcall SDKDitherAReadFunc(SDKDriverBaseC* d, HWND w) {
  return ReadDither(d, w, 0x548, 0x518, 0x538);
}
extern "C" int32_t __stdcall SDKDitherBReadFunc(SDKDriverBaseC* d, HWND w) {
  return ReadDither(d, w, 0x549, 0x519, 0x539);
}
// Each length tag number is 0x10 below its table's: 0x568 pairs with 0x558.
extern "C" int32_t __stdcall SDKGammaRedReadFunc(SDKDriverBaseC* d, HWND w) { return ReadGamma(d, w, 0x568, 0x558); }
extern "C" int32_t __stdcall SDKGammaGreenReadFunc(SDKDriverBaseC* d, HWND w) { return ReadGamma(d, w, 0x569, 0x559); }
extern "C" int32_t __stdcall SDKGammaBlueReadFunc(SDKDriverBaseC* d, HWND w) { return ReadGamma(d, w, 0x56A, 0x55A); }
extern "C" int32_t __stdcall SDKGammaMonoReadFunc(SDKDriverBaseC* d, HWND w) { return ReadGamma(d, w, 0x56B, 0x55B); }
