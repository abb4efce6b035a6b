// The dialog font named by the message file, and the panel layout scaled
// to it.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "deskpanel/panelapp.h"
#include "deskpanel/resource.h"

namespace vz::panel {

void CreateDialogFont(HWND window) {
  const std::string fontText = GetMessageText(1).text;
  const size_t slash = fontText.find('/');
  const std::string face = fontText.substr(0, slash);
  int points = 9;
  if (slash != std::string::npos) points = std::max(1, std::min(72, std::atoi(fontText.c_str() + slash + 1)));
  HDC dc = GetDC(window);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(window, dc);
  App().fontHeight = MulDiv(points, dpi, 72);
  App().dialogFont = CreateFontA(-App().fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                                 face.substr(0, LF_FACESIZE - 1).c_str());
}

namespace {

// The height of "0" in a font as a window shows it.
int ZeroHeight(HWND w, HFONT font) {
  HDC dc = GetDC(w);
  if (!dc) return 0;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32A(dc, "0", 1, &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(w, dc);
  return size.cy;
}

bool IsClass(HWND w, const char* name) {
  char cls[32] = {};
  GetClassNameA(w, cls, sizeof cls);
  return _stricmp(cls, name) == 0;
}

bool IsIconStatic(HWND w) { return IsClass(w, "Static") && (GetWindowLongA(w, GWL_STYLE) & SS_TYPEMASK) == SS_ICON; }

// Gives every child (and its children) the dialog font and a rectangle
// scaled by num / den; icons keep theirs.
void ScaleChildren(HWND parent, HFONT font, int num, int den) {
  const auto scale = [num, den](LONG v) { return LONG(MulDiv(v, num, den)); };
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsIconStatic(c)) continue;
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const bool combo = IsClass(c, "ComboBox");
    // A combo box is sized with its list dropped.
    RECT dropped;
    if (combo && SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped)))
      r.bottom = r.top + (dropped.bottom - dropped.top);
    SendMessageA(c, WM_SETFONT, WPARAM(font), FALSE);
    const LONG left = scale(r.left), top = scale(r.top);
    SetWindowPos(c, nullptr, left, top, scale(r.right) - left, std::max<LONG>(scale(r.bottom) - top, 2),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    if (!combo) ScaleChildren(c, font, num, den);  // a combo box places its own parts
  }
}

}  // namespace

void ScaleLayout(HWND dialog) {
  HFONT font = App().dialogFont;
  if (!font) return;
  // The layout grows as "0" grows from the template's font to the dialog font.
  const int num = ZeroHeight(dialog, font);
  const int den = ZeroHeight(dialog, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  if (num <= 0 || den <= 0) return;
  RECT client;
  GetClientRect(dialog, &client);
  SendMessageA(dialog, WM_SETFONT, WPARAM(font), FALSE);
  ScaleChildren(dialog, font, num, den);
  // The mode and resolution texts take the side list's measure.
  if (HWND side = GetDlgItem(dialog, IDC_SIDE)) {
    RECT list;
    GetWindowRect(side, &list);
    for (int id : {IDC_MODETEXT, IDC_RESOLUTIONTEXT})
      if (HWND text = GetDlgItem(dialog, id))
        SetWindowPos(text, nullptr, 0, 0, list.right - list.left, list.bottom - list.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // The dialog keeps its place; its frame and caption are added to the scaled client area.
  RECT frame{0, 0, MulDiv(client.right, num, den), MulDiv(client.bottom, num, den)};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongA(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

}  // namespace vz::panel
