// The hot-link control: the tag's value text as a link that opens a fixed
// web or mail target. Only http, https and mailto targets are opened, so a
// template can never make a click run a program or open a file.
#include <windows.h>

#include <cstring>
#include <shellapi.h>

#include "dialogs/custctrl.h"
#include "dialogs/linktarget.h"

namespace {

// The hand cursor: AND and XOR planes, one 32-bit row per line, the
// leftmost pixel in the most significant bit.
constexpr uint32_t kHandAnd[32] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF3FFFF, 0xFFE1FFFF,
                                   0xFFE1FFFF, 0xFFE1FFFF, 0xFFE1FFFF, 0xFFE07FFF, 0xFFE00FFF, 0xFFE003FF, 0xFFE001FF,
                                   0xFE0000FF, 0xFE0000FF, 0xFE0000FF, 0xFF0000FF, 0xFF8000FF, 0xFF8000FF, 0xFFC000FF,
                                   0xFFC001FF, 0xFFE001FF, 0xFFE001FF, 0xFFF003FF, 0xFFF003FF, 0xFFF003FF, 0xFFFFFFFF,
                                   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr uint32_t kHandXor[32] = {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x000C0000,
                                   0x000C0000, 0x000C0000, 0x000C0000, 0x000C0000, 0x000D8000, 0x000DB000, 0x000DB400,
                                   0x002DB600, 0x00CFF600, 0x00EFFE00, 0x006FFE00, 0x002FFE00, 0x003FFE00, 0x001FFE00,
                                   0x001FFC00, 0x000FFC00, 0x000FFC00, 0x0007F800, 0x0007F800, 0x00000000, 0x00000000,
                                   0x00000000, 0x00000000, 0x00000000, 0x00000000};

// CreateCursor reads a plane as bytes, top row first and leftmost pixels first, so the high byte
// of each row must go first: row 2, byte 1 lands at index 9 and is taken with a shift of 16. The
// hot spot is the pixel 13 across and 7 down.
HCURSOR MakeHandCursor() {
  uint8_t andPlane[128], xorPlane[128];
  for (int row = 0; row < 32; ++row)
    for (int b = 0; b < 4; ++b) {
      andPlane[row * 4 + b] = static_cast<uint8_t>(kHandAnd[row] >> (24 - 8 * b));
      xorPlane[row * 4 + b] = static_cast<uint8_t>(kHandXor[row] >> (24 - 8 * b));
    }
  return CreateCursor(nullptr, 13, 7, 32, 32, andPlane, xorPlane);
}

// The shown text comes from the tag at each refresh, the target from the control text alone, so a
// change of the tag does not change what a click opens. The window procedure makes the cursor and
// the font when they are first needed; the object owns both.
class SDKHotLinkC : public SDKCustCtrlC {
 public:
  ~SDKHotLinkC() override {
    if (m_hHandCursor) DestroyCursor(m_hHandCursor);
    if (m_hLinkFont) DeleteObject(m_hLinkFont);
  }

  void ParseText(const std::string& text) override {
    // Splits at the first comma: "A,b,c" gives the name "A" and the target "b,c". Without a comma
    // the whole text is the name. A target is cut at 1023 characters.
    const size_t comma = text.find(',');
    m_pszName = text.substr(0, comma);
    m_szTarget = comma == std::string::npos ? std::string() : text.substr(comma + 1, 1023);
  }

  void Refresh() override {
    if (!m_pTag) return;
    try {
      RefreshShown();
    } catch (const SDKErrorC& e) {
      // One tag's error is shown here: the refresh of the other controls
      // goes on.
      ShowControlError(this, e.code);
    }
  }

  void RefreshShown() {
    if (!TagVisible()) {
      // IsWindowVisible also looks at the parent windows, so in a dialog not yet shown this branch
      // leaves the child alone; WM_CREATE hides it without asking.
      if (IsWindowVisible(m_hWnd)) {
        EnableBoth(false);
        ShowWindow(m_hWnd, SW_HIDE);
      }
      return;
    }
    if (!IsWindowVisible(m_hWnd)) ShowWindow(m_hWnd, SW_SHOW);
    const bool available = TagAvailable();
    // A child whose enabled state differs from the tag's availability gets its text written again
    // even when the text is the same.
    const bool rewrite = (IsWindowEnabled(m_hWnd) != 0) != available;
    char shown[1024] = {};
    GetWindowTextA(m_hWnd, shown, sizeof shown);
    const std::string value = ValueText();
    if (rewrite || value != shown) SetWindowTextA(m_hWnd, value.c_str());
    EnableBoth(EnableRule());
  }

  void Open() {
    if (!vz::dialogs::IsSafeLinkTarget(m_szTarget)) return;
    ShellExecuteA(nullptr, "open", m_szTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  std::string m_szTarget;
  HCURSOR m_hHandCursor = nullptr;
  HFONT m_hLinkFont = nullptr;
};

}  // namespace

LRESULT CALLBACK SDKHotLinkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<SDKHotLinkC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      LRESULT r = CreateControl(window, lParam, std::make_unique<SDKHotLinkC>(), "STATIC",
                                own | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, true);
      if (r < 0) return r;
      // The lookup at the top ran before the object existed, so the control has to be fetched
      // again.
      auto* link = static_cast<SDKHotLinkC*>(ControlOf(window));
      // A tag error is shown and answered with r, which is not negative here, so the window is
      // still created.
      return Guarded(link, r, [&]() -> LRESULT {
        if (!link->m_pTag) return 0;
        SetWindowTextA(link->m_hWnd, link->ValueText().c_str());
        if (!link->TagVisible()) {
          link->EnableBoth(false);
          ShowWindow(link->m_hWnd, SW_HIDE);
        }
        return 0;
      });
    }
    case WM_SETCURSOR: {
      LRESULT r = SDKCustCtrlWndProc(window, message, wParam, lParam);
      if (c && !c->m_hHandCursor) c->m_hHandCursor = MakeHandCursor();
      // TRUE ends the cursor handling; the common answer is used when no hand cursor could be
      // made.
      if (c && c->m_hHandCursor) {
        SetCursor(c->m_hHandCursor);
        return TRUE;
      }
      return r;
    }
    case WM_SETFONT: {
      LRESULT r = SDKCustCtrlWndProc(window, message, wParam, lParam);
      // The link font is the child's own font with the underline set, made at the first WM_SETFONT
      // that finds one. Later messages send the same font again, over whatever the common
      // procedure left.
      if (c && c->m_hWnd && !c->m_hLinkFont) {
        if (auto* font = reinterpret_cast<HFONT>(SendMessageA(c->m_hWnd, WM_GETFONT, 0, 0))) {
          LOGFONTA lf{};
          if (GetObjectA(font, sizeof lf, &lf)) {
            lf.lfUnderline = 1;
            c->m_hLinkFont = CreateFontIndirectA(&lf);
          }
        }
      }
      if (c && c->m_hLinkFont) SendMessageA(c->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(c->m_hLinkFont), FALSE);
      return r;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // The common procedure goes first, so that the colour set here is the last one before the
      // child draws; its brush stays the answer.
      LRESULT r = SDKCustCtrlWndProc(window, message, wParam, lParam);
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 128));
      return r;
    }
    case WM_LBUTTONDOWN:
      // A STATIC child without SS_NOTIFY lets mouse hits through, so a click on the text reaches
      // this window. The message then goes on to the common procedure.
      if (c) c->Open();
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
