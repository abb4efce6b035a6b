// On a real display (scripts/on-display): the installed panel program beside
// an application's settings dialog of the driver. After the panel's count
// scan, a change in the settings dialog (which the driver passes on to the
// panel) leaves the dialog in front and active; and whatever the panel does
// meanwhile, a click on the dialog brings it back in front. A button of the
// panel that its state disables still tells what it is when pointed at.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <commctrl.h>
#include <memory>
#include <string>
#include <thread>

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

}  // namespace
