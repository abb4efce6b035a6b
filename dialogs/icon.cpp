// The icon control: a bitmap of the driver's resources named from a prefix
// and the tag's value text; a click steps the tag to its next choice. Each
// bitmap is loaded as the control's own copy and deleted when replaced.
#include <cctype>
#include <cstring>

#include "dialogs/custctrl.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

class SDKIconC : public SDKCustCtrlC {
 public:
  ~SDKIconC() override {
    if (m_hBitmap) DeleteObject(m_hBitmap);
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
      EnableBoth(false);
      ShowWindow(m_hWnd, SW_HIDE);
      return;
    }
    ShowWindow(m_hWnd, SW_SHOW);
    std::string name;
    for (char ch : m_pszArg1.value_or("") + ValueText()) {
      if (ch == ' ') continue;
      name += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    }
    if (name.size() > 31) name.resize(31);
    if (name != m_szBitmap) {
      // Unshared, so the bitmap the child hands back is ours to delete.
      auto* bitmap = static_cast<HBITMAP>(
          LoadImageA(reinterpret_cast<HINSTANCE>(&__ImageBase), name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
      auto* old =
          reinterpret_cast<HBITMAP>(SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
      if (old && old != bitmap) DeleteObject(old);
      if (m_hBitmap && m_hBitmap != old) DeleteObject(m_hBitmap);
      m_hBitmap = bitmap;
      m_szBitmap = name;
    }
    EnableBoth(EnableRule());
  }

  void OnCommand() override {
    if (!m_pTag) return;
    const std::string value = ValueText().substr(0, 63);
    const long count = ChoiceCount();
    for (long i = 0; i < count; ++i) {
      if (ChoiceText(i) != value) continue;
      SetTagText(ChoiceText(i + 1 < count ? i + 1 : 0));
      return;
    }
  }

  std::string m_szBitmap;
  HBITMAP m_hBitmap = nullptr;
};

}  // namespace

LRESULT CALLBACK SDKIconWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      LRESULT r = CreateControl(
          window, lParam, std::make_unique<SDKIconC>(), "STATIC",
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_BITMAP | SS_NOTIFY | SS_CENTERIMAGE | SS_REALSIZEIMAGE, 0, true);
      if (r < 0) return r;
      auto* icon = ControlOf(window);
      return Guarded(icon, r, [&]() -> LRESULT {
        icon->Refresh();
        return r;
      });
    }
    case WM_COMMAND:
      if (!c || !c->m_pTag) return -1;
      if (wParam < 0x20000) {
        Guarded(c, 0, [&]() -> LRESULT {
          c->OnCommand();
          return 0;
        });
        return 0;
      }
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
