// The layout check of a dialog: every visible control inside the dialog, no
// two overlapping, every caption's text fitting its control.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vztest {

struct Box {
  HWND window;
  RECT rect;  // in dialog client coordinates
  std::string what;
};

inline std::string ClassOf(HWND w) {
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  return cls;
}

// A control's text; also of a window of another process.
inline std::string WindowText(HWND w) {
  char b[512] = {};
  DWORD_PTR n = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, sizeof b, reinterpret_cast<LPARAM>(b), SMTO_ABORTIFHUNG, 5000, &n);
  return b;
}

// The width of a caption in the control's font (or in `font` when given: a
// window of another process holds a font this one cannot select), mnemonic
// marks dropped.
inline int TextWidth(HWND w, const std::string& text, HFONT measureWith = nullptr) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  HDC dc = GetDC(w);
  HFONT font = measureWith ? measureWith : reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(w, dc);
  return size.cx;
}

// The layout faults of one dialog, one line each: a visible control outside
// the dialog, two overlapping, a caption wider than its control.
inline std::vector<std::string> LayoutFaults(HWND dialog, HFONT measureWith = nullptr) {
  std::vector<std::string> faults;
  RECT client{};
  GetClientRect(dialog, &client);
  std::vector<Box> boxes;
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w)) continue;
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    const std::string cls = ClassOf(w);
    char what[160];
    std::snprintf(what, sizeof what, "%s %d \"%s\"", cls.c_str(), GetDlgCtrlID(w), WindowText(w).c_str());
    // A control wholly past the right edge is out of sight on purpose.
    if (r.left >= client.right) continue;
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    const bool line = cls == "Static" && (style & 0x1F) == SS_ETCHEDHORZ;
    // A dividing line may run on under the right edge of a dialog cut short
    // (the scan-area dialog without its preview).
    if (r.left < client.left || r.top < client.top || (r.right > client.right && !line) || r.bottom > client.bottom)
      faults.push_back(std::string(what) + " lies outside the dialog");
    // A group box frames the controls it holds.
    const bool group = cls == "Button" && (style & 0x0F) == BS_GROUPBOX;
    if (!line && !group) boxes.push_back({w, r, what});
    // Captions: labels, buttons and the custom buttons' and statics' children.
    HWND captioned = w;
    int margin = 0;
    if (cls == "Static") {
      if ((style & 0x1F) == SS_BITMAP || line) continue;
    } else if (cls == "Button") {
      margin = 8;
    } else if (cls == "SDKCheckBox" || cls == "SDKRadio" || cls == "SDKPushDlg" || cls == "SDKPushFunc" ||
               cls == "SDKPushButton" || cls == "SDKPreviewButton" || cls == "SDKStatic") {
      captioned = GetWindow(w, GW_CHILD);
      margin = cls == "SDKCheckBox" || cls == "SDKRadio" ? 18 : (cls == "SDKStatic" ? 0 : 8);
      if (!captioned || !IsWindowVisible(captioned)) continue;
    } else {
      continue;
    }
    const std::string text = WindowText(captioned);
    const int width = TextWidth(captioned, text, measureWith);
    if (!text.empty() && width <= 0) faults.push_back(std::string(what) + ": no text extent to check");
    const int need = width + margin;
    const int have = r.right - r.left;
    if (!text.empty() && need > have)
      faults.push_back(std::string(what) + ": caption needs " + std::to_string(need) + " px, has " +
                       std::to_string(have));
  }
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      RECT both{};
      if (IntersectRect(&both, &boxes[i].rect, &boxes[j].rect))
        faults.push_back(boxes[i].what + " overlaps " + boxes[j].what);
    }
  return faults;
}

}  // namespace vztest
