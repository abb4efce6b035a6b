// Where the panel's windows stand: inside the work area beside the taskbar,
// and above or below the other windows.
#include <windows.h>

#include <shellapi.h>

#include "deskpanel/panelapp.h"
#include "deskpanel/workarea.h"

namespace vz::panel {

void MoveIntoWorkArea(HWND window, RECT r) {
  RECT desktop{};
  GetClientRect(GetDesktopWindow(), &desktop);
  Rect work{desktop.left, desktop.top, desktop.right, desktop.bottom};
  // Without a taskbar window, or when the shell gives no position for it, the whole desktop counts
  // as the work area.
  if (FindWindowA("Shell_TrayWnd", nullptr)) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &abd)) {
      const Rect t{abd.rc.left, abd.rc.top, abd.rc.right, abd.rc.bottom};
      work = WorkArea(work, t, TaskbarEdge(t));
    }
  }
  // The overload on plain rectangles does the arithmetic. Only the position is applied; the window
  // keeps its size, stacking order and activation.
  const Rect moved = vz::panel::MoveIntoWorkArea(Rect{r.left, r.top, r.right, r.bottom}, work);
  SetWindowPos(window, nullptr, moved.left, moved.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void SetAlwaysOnTop(HWND window, bool noShow, bool on) {
  if (!window) return;
  // Just the stacking order changes, and the window is not activated, so the focus stays where the
  // operator works. noShow leaves a hidden window hidden.
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (noShow ? 0 : SWP_SHOWWINDOW);
  if (on) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
  } else {
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, flags);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  }
}

}  // namespace vz::panel
