// The service windows (menus, counter dialog, Check Port) run in this
// process on the tool's scanner link to the virtual scanner through the real
// bridge; a second thread clicks through them with window messages, as a
// technician would, while this thread runs the modal dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkprompt.h"
#include "service/guihost.h"
#include "service/pictures.h"
#include "service/portword.h"
#include "service/servicedlgs.h"
#include "service/tests/srecord.h"
#include "service/tests/wine/windriver.h"
#include "service/toolres.h"

namespace vz::svc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vz::svc::testing;

struct Scenario {
  fs::path dir;
  Scenario(const std::string& name, const std::string& lines) {
    dir = fs::temp_directory_path() / ("tooldlg-" + name + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << lines << "state " << (dir / "state").string() << "\n";
    _putenv_s("VZSIM_SCENARIO", (dir / "scenario.txt").string().c_str());
  }
  ~Scenario() {
    App().DetachScanner();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The boxes the windows show, answered with their default.
struct Prompts {
  std::vector<std::string> shown;
  Prompts() {
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      shown.push_back(r.text);
      return SDKPromptDefaultAnswer(r.style);
    });
  }
  ~Prompts() { SDKSetPromptHandler({}); }
};

// The virtual scanner is one per process: each test runs in a process of
// its own, this program started again for that test alone.
bool InOwnProcess() {
  if (std::getenv("TOOLDLG_CHILD")) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  std::wstring line =
      L"\"" + std::wstring(self) + L"\" --gtest_brief=1 --gtest_filter=" + std::wstring(filter.begin(), filter.end());
  _putenv_s("TOOLDLG_CHILD", "1");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  _putenv_s("TOOLDLG_CHILD", "");
  EXPECT_TRUE(started);
  if (!started) return false;
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u) << filter << " failed in its own process";
  return false;
}

struct Windows {
  Windows() {
    static bool once = [] {
      HINSTANCE self = GetModuleHandleW(nullptr);
      RegisterPictureControls(self);
      SetServiceInstance(self);
      return true;
    }();
    (void)once;
  }
};

TEST(ToolDialogs, CounterDialogReadsSetsAndClears) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("counters", "model VZ-5280CII\nfirmware 3.12\ncounters 100 20 30 4\n");
  Prompts prompts;
  ASSERT_TRUE(App().AttachScanner());
  Drive([] { return CCounterSetDlg(nullptr).DoModal(); },
        [] {
          HWND d = WaitDialog(L"Counter Set");
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(ItemText(d, IDC_TOTAL), L"100");
          EXPECT_EQ(ItemText(d, IDC_FRONTLED), L"20");
          EXPECT_EQ(ItemText(d, IDC_BACKLED), L"30");
          EXPECT_EQ(ItemText(d, IDC_JAM), L"4");
          EXPECT_EQ(IsDlgButtonChecked(d, IDC_LONGDOC_YES), BST_CHECKED);
          SetDlgItemTextW(d, IDC_TOTAL, L"4294967295");
          SetDlgItemTextW(d, IDC_JAM, L"7");
          Click(d, IDC_LONGDOC_NO);
          Click(d, IDC_MODE_10);
          Click(d, IDC_SET);
          Click(d, IDC_CLOSE);
        });
  CounterRecord r;
  ASSERT_EQ(App().Scanner()->ReadCounter(r), 0);
  EXPECT_EQ(r.ScanCount, 4294967295u);
  EXPECT_EQ(r.FrontLed, 20u);
  EXPECT_EQ(r.JamCount, 7u);
  EXPECT_EQ(r.LongDocument, 0u);
  EXPECT_EQ(r.ScsiTransMode, 1u);
  // A count out of range writes nothing; All Init clears and shows the zeros.
  Drive([] { return CCounterSetDlg(nullptr).DoModal(); },
        [] {
          HWND d = WaitDialog(L"Counter Set");
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(IsDlgButtonChecked(d, IDC_MODE_10), BST_CHECKED);
          SetDlgItemTextW(d, IDC_TOTAL, L"4294967296");
          Click(d, IDC_SET);
          Click(d, IDC_ALLINIT);
          EXPECT_EQ(ItemText(d, IDC_TOTAL), L"0");
          EXPECT_EQ(IsDlgButtonChecked(d, IDC_MODE_20), BST_CHECKED);
          Click(d, IDC_CLOSE);
        });
  ASSERT_EQ(App().Scanner()->ReadCounter(r), 0);
  EXPECT_EQ(r.ScanCount, 0u);
  EXPECT_EQ(r.ScsiTransMode, 0u);
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(ToolDialogs, CheckPortShowsTheSensorsFollowTheFeederWithoutFreezing) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("port", "model VZ-5280CII\nfirmware 3.12\nservice port-ms=300 dip=0x5\nsheet front=white\n");
  Prompts prompts;
  ASSERT_TRUE(App().AttachScanner());
  HICON set = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_BIT_SET));
  HICON clear = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_BIT_CLEAR));
  auto pickup = [&](HWND d) { return HICON(SendDlgItemMessageW(d, IDC_SENSOR_FIRST + 1, STM_GETICON, 0, 0)); };
  Drive([] { return CCheckPortDlg(nullptr).DoModal(); },
        [&] {
          HWND d = WaitDialog(L"Check Port");
          ASSERT_NE(d, nullptr);
          // The opening lowers the feeder for three seconds; the window answers meanwhile.
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_FEEDERUP)));
          DWORD_PTR answer = 0;
          const auto asked = std::chrono::steady_clock::now();
          EXPECT_NE(SendMessageTimeoutW(d, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer), 0);
          EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
          ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(GetDlgItem(d, IDC_FEEDERUP)) != 0; }, 6s));
          EXPECT_EQ(pickup(d), clear);
          EXPECT_EQ(ItemText(d, IDC_DIPSW).substr(0, 18), L"DIPSW103(1234) =  ");
          EXPECT_EQ(ItemText(d, IDC_SCSIID).substr(0, 11), L"SCSI ID =  ");
          Click(d, IDC_FEEDERUP);
          EXPECT_EQ(IsDlgButtonChecked(d, IDC_FEEDERUP), BST_CHECKED);
          EXPECT_TRUE(WaitUntil([&] { return pickup(d) == set; }, 2500ms));  // the sheet rose to the pickup sensor
          EXPECT_TRUE(WaitUntil([&] { return IsDlgButtonChecked(d, IDC_FEEDERUP) == BST_UNCHECKED; }, 5s));
          Click(d, IDC_POWERLED);  // checked: bit 12 on
          Click(d, 1086);          // LED 6: bit 31 on
          Click(d, IDC_PICKUP);
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
  uint32_t word = 0;
  ASSERT_EQ(App().Scanner()->GetPort(&word), 0);
  // The closing: power LED on, feeder down over, clutches and lamps off.
  EXPECT_EQ(word & 0xFFFF, 0x9000u) << std::hex << word;
  EXPECT_EQ(word & 0xC0000000u, 0u);
}

TEST(ToolDialogs, CheckPortOnTheOlderModelOffersLedFiveAloneInTheBackRow) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("oldport", "model VZ-5280C\nfirmware 3.12\nservice port-ms=0\n");
  _putenv_s("VZ_SVC_WAIT_DIVISOR", "30");
  ASSERT_TRUE(App().AttachScanner());
  Drive([] { return CCheckPortDlg(nullptr).DoModal(); },
        [] {
          HWND d = WaitDialog(L"Check Port");
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(GetDlgItem(d, 1084), nullptr);
          EXPECT_EQ(GetDlgItem(d, 1086), nullptr);
          EXPECT_NE(GetDlgItem(d, 1085), nullptr);
          std::this_thread::sleep_for(700ms);
          EXPECT_EQ(ItemText(d, IDC_SCSIID), L"");
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
}

TEST(ToolDialogs, SimpleMenuShowsAndClearsTheCountsAndSwitchesToTheServiceMenu) {
  if (!InOwnProcess()) return;
  Windows windows;
  Prompts prompts;
  {
    Scenario sc("menu", "model VZ-5280CII\nfirmware 3.12\ncounters 100 20 30 4\n");
    ASSERT_TRUE(App().AttachScanner());
    Drive([] { return CSimpleMenuDlg(nullptr).DoModal(); },
          [] {
            HWND d = WaitDialog(L"VZ5KSvcTool");
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(ItemText(d, IDC_COUNTERTEXT),
                      L"TotalCount:\t100\nFrontLedTime:\t20\nBackLedTime:\t30\nJamCount:\t4\n");
            EXPECT_EQ(ItemText(d, IDC_PRODUCT).substr(0, 10), L"VZ-5280CII");
            Click(d, IDC_COUNTERSET);  // Counter Clear
            EXPECT_EQ(ItemText(d, IDC_COUNTERTEXT),
                      L"TotalCount:\t0\nFrontLedTime:\t0\nBackLedTime:\t0\nJamCount:\t0\n");
            PostMessageW(d, WM_COMMAND, IDC_SWITCH, 0);
            HWND menu = nullptr;
            ASSERT_TRUE(WaitUntil(
                [&] {
                  menu = FindWindowW(L"#32770", L"VZ5KSvcTool");
                  return menu && menu != d && GetDlgItem(menu, IDC_REBOOT);
                },
                10s));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(menu, IDC_ADJUSTMENT)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(menu, IDC_COUNTERSET)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(menu, IDC_CHECKPORT)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(menu, IDC_REBOOT)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(menu, IDC_OTHERS)));
            PostMessageW(menu, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(menu); }, 5s));
            PostMessageW(d, WM_COMMAND, IDOK, 0);
          });
  }
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(ToolDialogs, AdjustmentDialogRunsTheProceduresWithTheirTexts) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("adjust", "model VZ-5280CII\nfirmware 3.12\nservice busy=1 port-ms=0\nsheet front=white\n");
  _putenv_s("VZ_SVC_WAIT_DIVISOR", "50");
  Prompts prompts;
  ASSERT_TRUE(App().AttachScanner());
  Drive([] { return CAdjustmentDlgWindow(nullptr).DoModal(); },
        [] {
          HWND d = WaitDialog(L"Adjustment");
          ASSERT_NE(d, nullptr);
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_ADJ_COLOR)));  // no colour balance on the CII
          Click(d, IDC_ADJ_SHADING);
          EXPECT_EQ(ItemText(d, IDC_INFOTEXT), L"White Adjust Completed.");
          Click(d, IDC_ADJ_LIGHT);
          EXPECT_EQ(ItemText(d, IDC_INFOTEXT), L"Light Adjust Complete.");
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(ToolDialogs, OthersDialogKeepsTheResolutionsInStepAndScansATestPage) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("others", "model VZ-5280CII\nfirmware 3.12\nsheet front=white back=white\n");
  Prompts prompts;
  ASSERT_TRUE(App().AttachScanner());
  const fs::path color = fs::temp_directory_path() / "Color100Duplex.tif";
  std::error_code ec;
  fs::remove(color, ec);
  auto items = [](HWND list) {
    std::vector<std::wstring> v;
    for (LRESULT i = 0, n = SendMessageW(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
      wchar_t t[16] = {};
      SendMessageW(list, CB_GETLBTEXT, WPARAM(i), LPARAM(t));
      v.push_back(t);
    }
    return v;
  };
  auto select = [](HWND d, int id, int index) {  // as a click in the list does: select, then tell the dialog
    SendDlgItemMessageW(d, id, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(GetDlgItem(d, id)));
  };
  Drive([] { return COthersDlg(nullptr).DoModal(); },
        [&] {
          HWND d = WaitDialog(L"Others");
          ASSERT_NE(d, nullptr);
          HWND res = GetDlgItem(d, IDC_OTHERS_RES);
          EXPECT_EQ(items(res), (std::vector<std::wstring>{L"300", L"240", L"200"}));
          select(d, IDC_SPEED, 1);  // Color
          EXPECT_EQ(items(res), (std::vector<std::wstring>{L"200", L"100"}));
          select(d, IDC_SPEED, 1);  // Color again: the list stays the colour one
          EXPECT_EQ(items(res), (std::vector<std::wstring>{L"200", L"100"}));
          select(d, IDC_OTHERS_RES, 1);
          Click(d, IDC_OTHERS_EXEC);
          EXPECT_EQ(ItemText(d, IDC_INFOTEXT), L"Test Scan Completed.");
          select(d, IDC_SPEED, 0);  // Gray
          EXPECT_EQ(items(res), (std::vector<std::wstring>{L"300", L"240", L"200"}));
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
  EXPECT_TRUE(fs::exists(color));
  // 1008 pixels a side at 100 dpi, both sides in 6048-byte rows of RGB, 1433 rows, after the header.
  EXPECT_GE(fs::file_size(color, ec), 6048u * 1433u);
  fs::remove(color, ec);
}

// The system's file-open box of this process: the chosen path typed into its
// name box, then Open.
void ChooseFile(const std::wstring& path) {
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        EnumWindows(
            [](HWND w, LPARAM lp) -> BOOL {
              DWORD pid = 0;
              GetWindowThreadProcessId(w, &pid);
              if (pid == GetCurrentProcessId() && IsWindowVisible(w) &&
                  (GetDlgItem(w, 0x47C) || GetDlgItem(w, 0x480))) {
                *reinterpret_cast<HWND*>(lp) = w;
                return FALSE;
              }
              return TRUE;
            },
            LPARAM(&box));
        return box != nullptr;
      },
      20s));
  SetDlgItemTextW(box, GetDlgItem(box, 0x47C) ? 0x47C : 0x480, path.c_str());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(ToolDialogs, FirmLoadDialogLoadsTheChosenFileAndRestartsTheScanner) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("firm", "model VZ-5280CII\nfirmware 3.12\n");
  Prompts prompts;
  const fs::path mot = sc.dir / "new.mot";
  {
    std::ofstream f(mot);
    for (uint32_t a = 0x10000; a < 0x20000; a += 32) f << S3(a, Bytes(32, uint8_t(a >> 5))) << "\n";
    f << S7();
  }
  ASSERT_TRUE(App().AttachScanner());
  // The total as the dialog shows it once the first count of bytes done
  // arrives (posted after the total), read on the dialog's own thread: the
  // dialog may close before another thread looks.
  static std::wstring total;
  HHOOK hook = SetWindowsHookExW(
      WH_GETMESSAGE,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        const auto* m = reinterpret_cast<const MSG*>(lp);
        if (code == HC_ACTION && m->message == 0x8002 && total.empty()) total = ItemText(m->hwnd, IDC_FIRM_TOTAL);
        return CallNextHookEx(nullptr, code, wp, lp);
      },
      nullptr, GetCurrentThreadId());
  Drive([] { return CFirmLoadDlg(nullptr).DoModal(); },
        [&] {
          HWND d = WaitDialog(L"Firm Load");
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(IsDlgButtonChecked(d, IDC_FIRM_REBOOT), BST_CHECKED);  // [LOAD] Reboot defaults to 1
          ChooseFile(mot.wstring());
        });
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(total, L"/  65536");
  EXPECT_EQ(prompts.shown, std::vector<std::string>{});
  // Restarted into its firmware and attached again.
  ASSERT_TRUE(App().IsScannerAttached());
  EXPECT_TRUE(App().IsRunningFirmware());
  EXPECT_EQ(ReadToolIni("LOAD", "Reboot", "x"), "1");
}

// Firm Load when the scanner does not come back in its boot loader: the
// dialog closes without loading, after one box that says why.
struct StartFailure {
  const char* name;
  const char* lines;
  bool bridgeGone;  // the bridge cannot be loaded after the switch
  const char* box;
  bool backInFirmware;  // the close took a refused boot loader back to its firmware
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
class FirmLoadStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(FirmLoadStart, OneBoxAndNoLoad) {
  if (!InOwnProcess()) return;
  const StartFailure& c = GetParam();
  Windows windows;
  Scenario sc(c.name, std::string("model VZ-5280CII\nfirmware 3.12\n") + c.lines);
  Prompts prompts;
  ASSERT_TRUE(App().AttachScanner());
  if (c.bridgeGone) App().SetBridgeLibrary(L"no-such-bridge.dll");
  const INT_PTR ended = CFirmLoadDlg(nullptr).DoModal();
  App().SetBridgeLibrary(L"STIBRIDGE.DLL");
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(prompts.shown, std::vector<std::string>{c.box});
  EXPECT_EQ(App().IsRunningFirmware(), c.backInFirmware);
}

INSTANTIATE_TEST_SUITE_P(
    ToolDialogs, FirmLoadStart,
    ::testing::Values(StartFailure{"cantload", "", true, "Can't Load!!", false},
                      StartFailure{"oldloader", "service loader=0.12\n", false, "Don't support Firm Version!!", true},
                      StartFailure{"gone", "fault disconnect on=0xFE\n", false, "Target not found!!", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing Firm Load while its worker shows a box owned by the dialog: the
// dialog's thread answers at once and the dialog ends when the worker has.
TEST(ToolDialogs, FirmLoadClosedDuringTheWorkersBoxDoesNotWaitForIt) {
  if (!InOwnProcess()) return;
  Windows windows;
  Scenario sc("firmclose", "model VZ-5280CII\nfirmware 3.12\n");
  const fs::path mot = sc.dir / "bad.mot";
  std::ofstream(mot) << S3(0x10000, Bytes(16, 1)) << "S3050000\n" << S7();
  bool answered = false;
  std::vector<std::string> shown;
  SDKSetPromptHandler([&](const SDKPromptRequest& r) {
    shown.push_back(r.text);
    // What a box owned by the dialog does from the worker: wait on the dialog's thread.
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutW(HWND(r.owner), WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
    return SDKPromptDefaultAnswer(r.style);
  });
  ASSERT_TRUE(App().AttachScanner());
  Drive([] { return CFirmLoadDlg(nullptr).DoModal(); },
        [&] {
          ASSERT_NE(WaitDialog(L"Firm Load"), nullptr);
          ChooseFile(mot.wstring());
        });
  SDKSetPromptHandler({});
  EXPECT_EQ(shown, std::vector<std::string>{"Check Motorola-S file."});
  EXPECT_TRUE(answered);
  EXPECT_TRUE(App().IsRunningFirmware());  // nothing written: restarted into its firmware
}

TEST(ToolDialogs, ServiceMenuBelowTheSupportedFirmwareDisablesItsButtons) {
  if (!InOwnProcess()) return;
  Windows windows;
  Prompts prompts;
  {
    Scenario sc("oldfirm", "model VZ-5280CII\nfirmware 3.02\n");
    ASSERT_TRUE(App().AttachScanner());
    Drive([] { return CServiceMenuDlg(nullptr).DoModal(); },
          [] {
            HWND d = WaitDialog(L"VZ5KSvcTool");
            ASSERT_NE(d, nullptr);
            for (int id : {IDC_ADJUSTMENT, IDC_COUNTERSET, IDC_CHECKPORT, IDC_FIRMLOAD, IDC_REBOOT, IDC_OTHERS})
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, id)));
            PostMessageW(d, WM_COMMAND, IDOK, 0);
          });
  }
  EXPECT_EQ(prompts.shown, std::vector<std::string>{"Don't support Firm Version!!"});
}

TEST(ToolDialogs, SimpleMenuWithoutAScanner) {
  if (!InOwnProcess()) return;
  Windows windows;
  // No scanner: the menu says so and shows the counts as unknown.
  Drive([] { return CSimpleMenuDlg(nullptr).DoModal(); },
        [] {
          HWND d = WaitDialog(L"VZ5KSvcTool");
          ASSERT_NE(d, nullptr);
          EXPECT_EQ(ItemText(d, IDC_PRODUCT), L"Not Found");
          EXPECT_EQ(ItemText(d, IDC_COUNTERTEXT).substr(0, 20), L"TotalCount:\tUnknown\n");
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
}

}  // namespace
}  // namespace vz::svc
