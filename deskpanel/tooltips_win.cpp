// Tooltips of the panel's controls, also over a disabled control.
#include <windows.h>

#include <commctrl.h>
#include <string>

#include "deskpanel/panelapp.h"

namespace vz::panel {

void AddTooltip(HWND parent, HWND tool, const std::string& text, bool alsoWhileDisabled) {
  if (!tool) return;
  // One tooltip window serves all tools of a window: the mouse messages of
  // the window itself reach only one tooltip that watches it.
  constexpr const char* kTooltipProperty = "VzPanelTooltip";
  HWND tip = static_cast<HWND>(GetPropA(parent, kTooltipProperty));
  if (!tip || !IsWindow(tip)) {
    tip =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, App().instance, nullptr);
    if (!tip) return;
    SetPropA(parent, kTooltipProperty, tip);
  }
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent;
  ti.uId = UINT_PTR(tool);
  std::string copy = text;
  ti.lpszText = copy.data();
  SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti));
  if (!alsoWhileDisabled) return;
  // A disabled control gets no mouse messages; its parent does, over the
  // control's place, which a second tool covers.
  TOOLINFOA area{};
  area.cbSize = sizeof area;
  area.uFlags = TTF_SUBCLASS;
  area.hwnd = parent;
  area.uId = UINT_PTR(GetDlgCtrlID(tool));
  GetWindowRect(tool, &area.rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area.rect), 2);
  area.lpszText = copy.data();
  SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&area));
}

}  // namespace vz::panel
