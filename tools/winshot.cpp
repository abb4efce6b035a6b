// Pictures of windows for the documentation: run on a real display (Xvfb
// with Wine's X11 driver). Steps, in order:
//   send CLASS MESSAGE WPARAM LPARAM   send a message to the top-level window of CLASS
//   click CLASS ID                     press the button ID of the dialog of CLASS
//   wait MS                            let the windows settle
//   shot FILE.png CLASS|desktop        the window's screen rectangle as a PNG
// VZ_SHOT_DESKTOP names the desktop the windows live on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pngwriter.h"

namespace {

bool Shot(const std::string& file, const std::string& what) {
  RECT r{};
  if (what == "desktop") {
    GetWindowRect(GetDesktopWindow(), &r);
  } else {
    HWND w = FindWindowA(what.c_str(), nullptr);
    if (!w) {
      std::printf("no window of class %s\n", what.c_str());
      return false;
    }
    SetForegroundWindow(w);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    GetWindowRect(w, &r);
  }
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  const auto* p = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    rgb[i * 3] = p[i * 4 + 2];
    rgb[i * 3 + 1] = p[i * 4 + 1];
    rgb[i * 3 + 2] = p[i * 4];
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  const bool ok = vzimg::WritePng(file, uint32_t(width), uint32_t(height), 3, rgb, size_t(width) * 3);
  std::printf("%s %dx%d %s\n", file.c_str(), width, height, ok ? "written" : "NOT written");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The windows to picture may live on a desktop of their own (a Wine
  // virtual desktop named in VZ_SHOT_DESKTOP).
  if (const char* name = std::getenv("VZ_SHOT_DESKTOP"); name && *name) {
    if (HDESK desk = OpenDesktopA(name, 0, FALSE, GENERIC_ALL)) SetThreadDesktop(desk);
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "send" && i + 4 < argc) {
      HWND w = FindWindowA(argv[i + 1], nullptr);
      DWORD_PTR answer = 0;
      if (!w || !SendMessageTimeoutA(w, UINT(std::strtoul(argv[i + 2], nullptr, 0)),
                                     WPARAM(std::strtoll(argv[i + 3], nullptr, 0)),
                                     LPARAM(std::strtoll(argv[i + 4], nullptr, 0)), SMTO_ABORTIFHUNG, 10000, &answer))
        ++failures;
      i += 4;
    } else if (step == "click" && i + 2 < argc) {
      HWND d = FindWindowA(argv[i + 1], nullptr);
      HWND b = d ? GetDlgItem(d, int(std::strtol(argv[i + 2], nullptr, 0))) : nullptr;
      DWORD_PTR answer = 0;
      if (!b || !SendMessageTimeoutA(b, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer)) ++failures;
      i += 2;
    } else if (step == "wait" && i + 1 < argc) {
      Sleep(DWORD(std::strtoul(argv[++i], nullptr, 0)));
    } else if (step == "shot" && i + 2 < argc) {
      if (!Shot(argv[i + 1], argv[i + 2])) ++failures;
      i += 2;
    } else {
      std::printf("bad step %s\n", step.c_str());
      return 2;
    }
  }
  return failures ? 1 : 0;
}
