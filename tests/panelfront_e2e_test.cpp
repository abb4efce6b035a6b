// On a real display (scripts/on-display): the installed panel program beside
// an application's settings dialog of the driver. After the panel's count
// scan, a change in the settings dialog (which the driver passes on to the
// panel) leaves the dialog in front and active; and whatever the panel does
// meanwhile, a click on the dialog brings it back in front. A button of the
// panel that its state disables still tells what it is when pointed at. The
// splash shows its bitmap and the program's own version and copyright.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <commctrl.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/dialogtour.h"
#include "tests/panelprogram.h"

namespace {

using vztest::PanelProcess;
using vztest::WaitFor;

const int g_unattended = _putenv("VZ_UNATTENDED=1");
constexpr const char* kIni = "SETSCAN.INI";
constexpr int kSeparator = 1006, kCountOnly = 1018, kStart = 1000;
constexpr int kModeCombo = 1018, kPageSizeCombo = 1028;

ScenarioFolder g_scanner("vzpanelfront-", "model VZ-5280CII\nconnection usb\nsheet front=text size=a5 count=3\n");

// True when `above` is above `below` in the order of the desktop's windows.
bool Above(HWND above, HWND below) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == above) return true;
    if (w == below) return false;
  }
  return false;
}

// The top-level window that shows at the centre of a control.
HWND ShownAt(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  return GetAncestor(WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}), GA_ROOT);
}

void ClickAt(int x, int y) {
  SetCursorPos(x, y);
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

void ClickAt(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A click on the title bar near its right end, left of its buttons.
void ClickAtCaption(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  ClickAt(r.right - 80, r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2);
}

class PanelFront : public ::testing::Test {
 protected:
  void SetUp() override {
    vztest::StartWithoutPanel(kIni, "VZ5280", "VZ5280II");
    ASSERT_TRUE(installed_.Installed()) << "run scripts/install";
  }
  void TearDown() override {
    WritePrivateProfileStringA("VZ5280", nullptr, nullptr, kIni);
    WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
    DeletePanelKey();
  }
  // The installed panel program started and its panel open and in front;
  // null when either failed.
  HWND StartPanel() {
    panel_ = std::make_unique<PanelProcess>("/NoSplash", installed_.Program());
    HWND dialog = panel_->main() ? panel_->OpenDialog() : nullptr;
    if (!dialog) return nullptr;
    // Shown, in front and taking input before the pointer goes to it.
    SetForegroundWindow(dialog);
    WaitFor([&] { return IsWindowVisible(dialog) && GetForegroundWindow() == dialog; }, 10000);
    DWORD_PTR ignored;
    SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    return dialog;
  }

  vztest::InstalledPanelProgram installed_;
  std::unique_ptr<PanelProcess> panel_;
};

TEST_F(PanelFront, TheSettingsDialogStaysInFrontOfThePanelAfterACountScan) {
  HWND panelDialog = StartPanel();
  ASSERT_NE(panelDialog, nullptr);
  // The panel's count scan over the three sheets in the feeder, started
  // with the mouse as an operator starts it (the panel active, its buttons
  // taking the focus).
  ClickAt(GetDlgItem(panelDialog, kCountOnly));
  ASSERT_TRUE(
      WaitFor([&] { return SendDlgItemMessageA(panelDialog, kCountOnly, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 10000));
  ClickAt(GetDlgItem(panelDialog, kStart));
  // It runs while the handshake value Button is 3 and has ended when it is
  // back at 0, the sheets counted.
  auto button = [] {
    int32_t v = -1;
    ReadPanelBinary(kValueButton, &v, sizeof v);
    return v;
  };
  ASSERT_TRUE(WaitFor([&] { return button() == 3; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return button() == 0; }, 30000));

  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  HMODULE module = LoadLibraryA((std::string(windows) + "\\RUDUDED\\VZ5280II.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  SDKDriverLink link{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  ASSERT_EQ(entry(link.hDriver, PIX_DRV_SDRIVER, 0, nullptr), 0);

  const DWORD self = GetCurrentThreadId();
  std::thread person([&] {
    HWND dialog = dialogtour::WaitDialog(self, kPageSizeCombo);
    if (!dialog) {
      ADD_FAILURE() << "no settings dialog";
      return;
    }
    HWND mode = GetDlgItem(dialog, kModeCombo);
    // The operator clicks into the dialog first: it becomes the active
    // window, and the panel (where the count scan was started) is not.
    ClickAtCaption(dialog);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }, 5000));
    for (int index : {1, 3, 0}) {
      SCOPED_TRACE(index);
      // A mode chosen as a closed-up list chooses it; the driver tells the panel.
      dialogtour::PickCombo(dialog, kModeCombo, index);
      Sleep(500);
      EXPECT_TRUE(Above(dialog, panelDialog));
      EXPECT_EQ(GetForegroundWindow(), dialog);
      EXPECT_EQ(ShownAt(mode), dialog);
    }
    // The panel brought to the front (as its tray icon does); a click on the
    // dialog takes the front back.
    DWORD_PTR ignored;
    SendMessageTimeoutA(panel_->main(), WM_SHOW_PANEL, 1, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    WaitFor([&] { return Above(panelDialog, dialog); }, 5000);
    ClickAtCaption(dialog);
    EXPECT_TRUE(WaitFor([&] { return Above(dialog, panelDialog) && GetForegroundWindow() == dialog; }, 5000));
    EXPECT_EQ(ShownAt(mode), dialog);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  entry(link.hDriver, PIX_DRV_SET_DIALOG, 0, nullptr);
  person.join();
  entry(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(module);
}

// The text of a visible tooltip window of a process, or empty.
std::string ShownTooltip(DWORD pid) {
  std::pair<DWORD, std::string> ctx{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<std::pair<DWORD, std::string>*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        char cls[64] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (owner != c->first || !IsWindowVisible(w) || _stricmp(cls, TOOLTIPS_CLASSA) != 0) return TRUE;
        c->second = vztest::TextOf(w);
        return c->second.empty();
      },
      LPARAM(&ctx));
  return ctx.second;
}

TEST_F(PanelFront, ADisabledButtonOfThePanelShowsItsTooltip) {
  HWND panelDialog = StartPanel();
  ASSERT_NE(panelDialog, nullptr);
  HWND separator = GetDlgItem(panelDialog, kSeparator);
  // Idle, the batch separator is off until a driver waits for the operator.
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(separator) == 0; }, 5000));
  RECT r{};
  GetWindowRect(separator, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(panelDialog, &pid);
  std::string tip;
  // The pointer comes to rest on the button, as a person's does.
  for (int step = 0; step < 4 && tip.empty(); ++step) {
    SetCursorPos((r.left + r.right) / 2 + step, (r.top + r.bottom) / 2);
    WaitFor([&] { return !(tip = ShownTooltip(pid)).empty(); }, 2000);
  }
  EXPECT_EQ(tip, "Batch separator");
}

// A splash bitmap of 8 bits per pixel: bands of colours from its own colour
// table, none of them grey.
bool WriteSplashBitmap(const std::filesystem::path& file, int width, int height) {
  const int stride = (width + 3) & ~3;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 8;
  info.biClrUsed = 256;
  RGBQUAD colours[256] = {};
  for (int i = 0; i < 256; ++i) colours[i] = {BYTE(255 - i), BYTE(40 + i / 2), BYTE(i), 0};
  std::vector<BYTE> pixels(size_t(stride) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y * stride + x)] = BYTE((x / 16 + y / 40) * 37);
  BITMAPFILEHEADER head{};
  head.bfType = 0x4D42;
  head.bfOffBits = DWORD(sizeof head + sizeof info + sizeof colours);
  head.bfSize = DWORD(head.bfOffBits + pixels.size());
  FILE* f = _wfopen(file.wstring().c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(&head, sizeof head, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
                  fwrite(colours, sizeof colours, 1, f) == 1 && fwrite(pixels.data(), pixels.size(), 1, f) == 1;
  return fclose(f) == 0 && ok;
}

// The pixels of a rectangle of `dc` (the screen, or a bitmap's), as 32-bit words.
std::vector<DWORD> PixelsOf(HDC dc, int x, int y, int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP capture = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<DWORD> pixels;
  if (!capture) return pixels;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, capture);
  BitBlt(mem, 0, 0, width, height, dc, x, y, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const DWORD*>(bits);
  pixels.assign(p, p + size_t(width) * size_t(height));
  for (DWORD& px : pixels) px &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(capture);
  return pixels;
}

// The splash as it ought to look: the bitmap and the three lines drawn here
// the way the panel draws them.
std::vector<DWORD> ExpectedSplash(const std::filesystem::path& bitmap, const std::vector<std::string>& lines) {
  HBITMAP b = static_cast<HBITMAP>(
      LoadImageW(nullptr, bitmap.wstring().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!b) return {};
  BITMAP bm{};
  GetObject(b, sizeof bm, &bm);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, bm.bmWidth, bm.bmHeight);
  HGDIOBJ oldCanvas = SelectObject(mem, canvas);
  HDC source = CreateCompatibleDC(screen);
  HGDIOBJ oldSource = SelectObject(source, b);
  BitBlt(mem, 0, 0, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
  SelectObject(source, oldSource);
  DeleteDC(source);
  SetBkMode(mem, TRANSPARENT);
  HFONT f = CreateFontA(9, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ oldFont = SelectObject(mem, f);
  for (size_t i = 0; i < lines.size(); ++i)
    TextOutA(mem, 188, 63 + 14 * int(i), lines[i].c_str(), int(lines[i].size()));
  SelectObject(mem, oldFont);
  DeleteObject(f);
  std::vector<DWORD> pixels = PixelsOf(mem, 0, 0, bm.bmWidth, bm.bmHeight);
  SelectObject(mem, oldCanvas);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(b);
  return pixels;
}

// The splash draws its bitmap in its own colours and under it the program's
// version and copyright from the program's version resource, or "Version
// Unknown" and the maker's line for a program without one.
TEST_F(PanelFront, TheSplashShowsTheBitmapAndTheProgramsVersion) {
  constexpr int kWidth = 420, kHeight = 150;
  // Each case rewrites texts of the copy's version resource in place (same
  // lengths): values the program does not carry itself, or keys renamed so
  // that the program finds none.
  struct Rewrite {
    std::string after, from, to;  // `from` is looked for after `after`
  };
  struct Case {
    const char* name;
    std::vector<Rewrite> rewrites;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"values of its version resource",
       {{"ProductVersion", "2, 0, 0, 0", "7, 6, 5, 4"},
        {"LegalCopyright", "Copyright (C) Zerin Electronics Inc.", "Copyright (C) Tested Splash Ltd 2026"}},
       {"Version 7, 6, 5, 4", "Copyright (C) Tested Splash Ltd 2026", "All Rights Reserved."}},
      {"without the values",
       {{"StringFileInfo", "ProductVersion", "ProductVersioX"}, {"StringFileInfo", "LegalCopyright", "LegalCopyrighX"}},
       {"Version Unknown", "Copyright (C) Zerin Electronics Inc.", "All Rights Reserved."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vztest::PanelCopy copy("vzpanel-splash-", {"stibridge.dll", "panellink.dll"});
    ASSERT_TRUE(copy.Made());
    {
      std::ifstream in(copy.Program(), std::ios::binary);
      std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      const auto wide = [](const std::string& t) {
        std::string w;
        for (char ch : t) w += ch, w += '\0';
        return w;
      };
      for (const Rewrite& r : c.rewrites) {
        const size_t key = image.find(wide(r.after));
        ASSERT_NE(key, std::string::npos) << r.after;
        const size_t at = image.find(wide(r.from), key);
        ASSERT_NE(at, std::string::npos) << r.from;
        image.replace(at, wide(r.to).size(), wide(r.to));
      }
      std::ofstream out(copy.Program(), std::ios::binary | std::ios::trunc);
      out.write(image.data(), std::streamsize(image.size()));
      ASSERT_TRUE(out.good());
    }
    const std::filesystem::path bitmap = copy.Folder() / "SPLASH.BMP";
    ASSERT_TRUE(WriteSplashBitmap(bitmap, kWidth, kHeight));
    const BYTE on = 1;
    RegSetKeyValueA(HKEY_CURRENT_USER, kPanelKey, "DisplaySplash", REG_BINARY, &on, 1);
    PanelProcess panel("", copy.Program(), copy.Folder().string());
    ASSERT_NE(panel.main(), nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(panel.main(), &pid);
    HWND splash = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          splash = FindWindowA("KORVANSPLASH", "KORVANSPLASH");
          DWORD owner = 0;
          if (splash) GetWindowThreadProcessId(splash, &owner);
          return splash && owner == pid && IsWindowVisible(splash);
        },
        10000));
    RECT r{};
    GetWindowRect(splash, &r);
    ASSERT_EQ(r.right - r.left, kWidth);
    ASSERT_EQ(r.bottom - r.top, kHeight);
    const std::vector<DWORD> expected = ExpectedSplash(bitmap, c.lines);
    ASSERT_EQ(expected.size(), size_t(kWidth) * kHeight);
    // Drawn once it has been painted; it lives two seconds.
    std::vector<DWORD> shown;
    HDC screen = GetDC(nullptr);
    WaitFor(
        [&] {
          shown = PixelsOf(screen, r.left, r.top, kWidth, kHeight);
          return shown == expected;
        },
        1500);
    ReleaseDC(nullptr, screen);
    size_t differ = 0;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) differ += shown[i] != expected[i];
    EXPECT_EQ(differ, 0u) << "pixels of the splash not as expected";
    // It goes by itself.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(splash); }, 5000));
  }
}

}  // namespace
