// Pictures of the tool's windows for people: opens them on the virtual
// scanner, clicks through them from a second thread and writes a 24-bit
// BMP of each window into the folder named by VZ_SCREENS_DIR.
//
//   tool_screens.exe wizard|abort|menus SUFFIX
#include <windows.h>

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "service/guihost.h"
#include "service/pictures.h"
#include "service/servicedlgs.h"
#include "service/tests/wine/windriver.h"
#include "service/texts.h"
#include "service/toolres.h"
#include "service/wizard.h"

namespace {

using namespace vz::svc;
using namespace vz::svc::testing;

// Set in main before a window opens, then only read by Shot on the driving thread.
std::string g_dir, g_suffix;
// Plain ints are enough: Shot counts on the driving thread, and main reads the totals after Drive
// has joined that thread.
int g_shots = 0, g_missed = 0;

// The window as the screen shows it; a window that is gone (or never came)
// is counted as missed, not written.
void Shot(HWND w, const char* name) {
  RECT r{};
  // The window belongs to the other thread. RDW_UPDATENOW has it and its children painted before
  // the call returns, and the sleep below leaves time for the result to reach the screen.
  if (w) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(400);
  // The tests run left to right, so a null window never reaches GetWindowRect. The rectangle then
  // stays all zero and the width and height come out as 0.
  const bool shown = w && IsWindowVisible(w) && GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (!shown || width <= 0 || height <= 0) {
    std::fprintf(stderr, "tool_screens: no picture of %s%s: the window is not shown\n", name, g_suffix.c_str());
    ++g_missed;
    return;
  }
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The source is the screen and not the window's own DC, so anything lying over the window at
  // this moment ends up in the picture.
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a DC, so the old object goes back
  // first.
  SelectObject(mem, old);
  // A positive height asks for rows from the bottom up, the usual order in a BMP file, so the bits
  // can be written out as they come.
  BITMAPINFOHEADER bi{sizeof bi, width, height, 1, 24, BI_RGB};
  // BMP rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes, and (303 + 3)
  // & ~3 gives 304.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> bits(size_t(stride) * size_t(height));
  // A 24-bit picture has no colour table, so the bare header can stand in for a whole BITMAPINFO.
  GetDIBits(mem, bmp, 0, UINT(height), bits.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  // The pixels start right after the two headers, at 14 + 40 = 54 bytes.
  BITMAPFILEHEADER bf{0x4D42, DWORD(sizeof bf + sizeof bi + bits.size()), 0, 0, DWORD(sizeof bf + sizeof bi)};
  std::ofstream f(g_dir + "\\service-" + name + g_suffix + ".bmp", std::ios::binary);
  f.write(reinterpret_cast<const char*>(&bf), sizeof bf);
  f.write(reinterpret_cast<const char*>(&bi), sizeof bi);
  f.write(bits.data(), std::streamsize(bits.size()));
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  ++g_shots;
}

// Finds a window by a control it contains and not by its caption, so the search works in whatever
// language the tool shows. It looks through the visible top-level windows of this process every 30
// ms and returns null once the limit has passed; Shot counts such a null as a missed picture.
HWND WaitWith(int id, std::chrono::milliseconds limit = 60s) {
  std::pair<int, HWND> ctx{id, nullptr};
  WaitUntil(
      [&] {
        EnumWindows(
            [](HWND w, LPARAM lp) -> BOOL {
              DWORD pid = 0;
              GetWindowThreadProcessId(w, &pid);
              auto* c = reinterpret_cast<std::pair<int, HWND>*>(lp);
              if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetDlgItem(w, c->first)) {
                c->second = w;
                // Returning FALSE stops the enumeration, so the first match is kept.
                return FALSE;
              }
              return TRUE;
            },
            LPARAM(&ctx));
        return ctx.second != nullptr;
      },
      limit);
  return ctx.second;
}

// Runs the wizard on the calling thread and clicks through it from the second. With abort set,
// only the abort dialog is photographed, and the scanner's scenario has to be one that brings that
// dialog up.
void Wizard(bool abort) {
  Drive(
      [] {
        RunAdjustWizardDialog(GetModuleHandleW(nullptr));
        return INT_PTR(0);
      },
      [abort] {
        HWND wizard = WaitWith(IDC_WIZARD_TEXT);
        if (!abort) Shot(wizard, "wizard-load");
        // Posted, not sent: a handler that opens a modal dialog would hold a sent message until
        // that dialog closed, and this thread could not go on to answer it.
        PostMessageW(wizard, WM_COMMAND, IDOK, 0);
        HWND confirm = WaitWith(IDC_CONFIRM_YES);
        if (!abort) Shot(confirm, "wizard-confirm");
        PostMessageW(confirm, WM_COMMAND, IDC_CONFIRM_YES, 0);
        if (abort) {
          HWND dlg = WaitWith(IDC_ABORT_TEXT);
          Shot(dlg, "wizard-abort");
          PostMessageW(dlg, WM_COMMAND, IDOK, 0);
          return;  // the notice that follows is answered by the unattended prompt
        }
        HWND progress = WaitWith(IDC_PROGRESSBAR);
        // Waits for position 3 so that the bar is partly filled in the picture. PBM_GETPOS has to
        // be sent, since its answer is needed here.
        WaitUntil([&] { return SendDlgItemMessageW(progress, IDC_PROGRESSBAR, PBM_GETPOS, 0, 0) >= 3; }, 60s);
        Shot(progress, "wizard-progress");
        // The run is over once its progress window has gone.
        WaitUntil([&] { return !IsWindow(progress) && !IsWindowVisible(GetDlgItem(wizard, IDOK)); }, 120s);
        Shot(wizard, "wizard-done");
        PostMessageW(wizard, WM_SYSCOMMAND, 16, 0);
        HWND about = WaitWith(IDC_WIZARDABOUT_PRODUCT);
        Shot(about, "wizard-about");
        PostMessageW(about, WM_COMMAND, IDOK, 0);
        // The about window should be gone before the wizard beneath it is told to close.
        WaitUntil([&] { return !IsWindow(about); }, 5s);
        // Closing the wizard lets the dialog call on the main thread return, after which Drive can
        // join this thread.
        PostMessageW(wizard, WM_COMMAND, IDCANCEL, 0);
      });
}

void Menus() {
  // The scanner is attached before the first menu opens and detached only after Drive has
  // returned, so it is there for the whole time the dialogs are up.
  App().AttachScanner();
  Drive([] { return CSimpleMenuDlg(nullptr).DoModal(); },
        [] {
          HWND simple = WaitWith(IDC_SWITCH);
          Shot(simple, "simplemenu");
          PostMessageW(simple, WM_COMMAND, IDC_SWITCH, 0);
          HWND menu = WaitWith(IDC_REBOOT);
          Shot(menu, "servicemenu");
          PostMessageW(menu, WM_COMMAND, IDC_ADJUSTMENT, 0);
          HWND adjust = WaitWith(IDC_ADJ_ALL);
          // Click sends its message and returns once the button has handled it, so the new choice
          // is already in the picture.
          Click(adjust, IDC_ADJ_SHADING);
          Shot(adjust, "adjustment");
          PostMessageW(adjust, WM_COMMAND, IDOK, 0);
          // Each dialog opened from the service menu must be gone before the menu gets its next
          // command. The wait gives up after 5 s and the sequence goes on regardless.
          WaitUntil([&] { return !IsWindow(adjust); }, 5s);
          PostMessageW(menu, WM_COMMAND, IDC_COUNTERSET, 0);
          HWND counter = WaitWith(IDC_ALLINIT);
          Shot(counter, "counterset");
          PostMessageW(counter, WM_COMMAND, IDC_CLOSE, 0);
          WaitUntil([&] { return !IsWindow(counter); }, 5s);
          PostMessageW(menu, WM_COMMAND, IDC_CHECKPORT, 0);
          HWND port = WaitWith(IDC_DIPSW);
          // The port window's buttons are clicked only once this one is enabled, or after 10 s at
          // the latest.
          WaitUntil([&] { return IsWindowEnabled(GetDlgItem(port, IDC_FEEDERUP)) != 0; }, 10s);
          Click(port, IDC_FEEDERUP);
          Click(port, IDC_POWERLED);
          Click(port, IDC_LED1);
          Click(port, IDC_MAINMOTOR);
          // Gives the window time to show the effect of the four clicks before the picture is
          // taken.
          Sleep(1200);
          Shot(port, "checkport");
          PostMessageW(port, WM_COMMAND, IDOK, 0);
          WaitUntil([&] { return !IsWindow(port); }, 10s);
          PostMessageW(menu, WM_COMMAND, IDOK, 0);
          WaitUntil([&] { return !IsWindow(menu); }, 5s);
          PostMessageW(simple, WM_COMMAND, IDOK, 0);
        });
  App().DetachScanner();
}

}  // namespace

// Returns 2 for a wrong call, 0 when at least one picture was written and none was missed, and 1
// otherwise. An unknown mode opens nothing, takes no picture and so ends with 1.
int main(int argc, char** argv) {
  char dir[MAX_PATH] = {};
  if (argc < 2 || !GetEnvironmentVariableA("VZ_SCREENS_DIR", dir, MAX_PATH)) {
    std::fprintf(stderr, "usage: VZ_SCREENS_DIR=folder tool_screens.exe wizard|abort|menus [suffix] [language]\n");
    return 2;
  }
  g_dir = dir;
  g_suffix = argc >= 3 ? argv[2] : "";
  // Has to come before the first window, because texts are translated with the language in force
  // when they are set. Without the argument the user's default language stays.
  if (argc >= 4) SetLanguageId(unsigned(std::atoi(argv[3])));
  HINSTANCE self = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  // Registers the progress bar's window class, which must exist before a dialog containing one is
  // created.
  InitCommonControlsEx(&icc);
  RegisterPictureControls(self);
  SetServiceInstance(self);
  const std::string what = argv[1];
  if (what == "wizard" || what == "abort")
    Wizard(what == "abort");
  else if (what == "menus")
    Menus();
  std::printf("%d pictures, %d missed\n", g_shots, g_missed);
  return g_shots > 0 && g_missed == 0 ? 0 : 1;
}
