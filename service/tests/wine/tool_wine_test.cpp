// Service.exe with its windows, driven under Wine with window messages the
// way a technician clicks through it, against the virtual scanner through
// the real bridge: the wizard from "load the paper" to the result, the
// single instance, the language from the command line.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/plantedfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path Here() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

struct Scenario {
  fs::path dir;
  Scenario(const std::string& name, const std::string& lines) {
    dir = fs::temp_directory_path() / ("toolwine-" + name + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << lines << "state " << (dir / "state").string() << "\n";
  }
  ~Scenario() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A running Service.exe; ended at the latest when the test ends.
struct Tool {
  PROCESS_INFORMATION pi{};
  Tool(const Scenario& sc, const std::wstring& args) {
    SetEnvironmentVariableA("VZSIM_SCENARIO", (sc.dir / "scenario.txt").string().c_str());
    SetEnvironmentVariableA("VZ_UNATTENDED", "0");          // real boxes, answered below
    SetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", "100");  // the scanner's waits a hundred times shorter
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = L"\"" + (Here() / "Service.exe").wstring() + L"\" " + args;
    EXPECT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Here().wstring().c_str(), &si, &pi));
  }
  ~Tool() {
    if (pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    if (pi.hProcess) WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // The exit code, or -1 when the tool has not ended within the limit.
  int Exit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(pi.hProcess, DWORD(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
  }
  bool Running() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
  std::vector<HWND> Windows() const {
    struct Ctx {
      DWORD pid;
      std::vector<HWND> found;
    } ctx{pi.dwProcessId, {}};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          auto* c = reinterpret_cast<Ctx*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == c->pid && IsWindowVisible(w)) c->found.push_back(w);
          return TRUE;
        },
        LPARAM(&ctx));
    return ctx.found;
  }
  // The first visible top-level window of the tool that has control `id`.
  HWND WaitWindowWith(int id, std::chrono::milliseconds limit = 60s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && Running()) {
      for (HWND w : Windows())
        if (GetDlgItem(w, id)) return w;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
};

std::wstring Text(HWND w) {
  wchar_t t[1024] = {};
  GetWindowTextW(w, t, 1024);
  return t;
}
std::wstring ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

constexpr int kWizardText = 1139, kConfirmYes = 1144, kConfirmNo = 1145, kAbortText = 1142, kBoxText = 0xFFFF;

// Clicks OK in the wizard and Yes in the confirmation.
void StartRun(Tool& tool) {
  HWND wizard = tool.WaitWindowWith(kWizardText);
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(ItemText(wizard, kWizardText), L"Load the Adjustment Paper and click 'OK'.");
  PostMessageW(wizard, WM_COMMAND, IDOK, 0);
  HWND confirm = tool.WaitWindowWith(kConfirmYes);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(Text(confirm), L"Confirmation");
  PostMessageW(confirm, WM_COMMAND, kConfirmYes, 0);
}

// What the tool shows after the run, box by box, until it ends: each box
// (message box or abort dialog) is answered with OK.
std::vector<std::wstring> ResultsUntilEnd(Tool& tool, std::chrono::milliseconds limit = 120s) {
  std::vector<std::wstring> shown;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && tool.Running()) {
    for (HWND w : tool.Windows()) {
      if (GetDlgItem(w, kBoxText) || GetDlgItem(w, kAbortText)) {
        shown.push_back(GetDlgItem(w, kAbortText) ? L"abort: " + ItemText(w, kAbortText) : ItemText(w, kBoxText));
        PostMessageW(w, WM_COMMAND, IDOK, 0);
        // Wait for this box to go before looking for the next.
        for (int i = 0; i < 200 && IsWindow(w) && IsWindowVisible(w); ++i) std::this_thread::sleep_for(25ms);
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return shown;
}

const std::string kGood = "model VZ-5280CII\nfirmware 3.12\nservice busy=2 port-ms=0\nsheet front=white\n";

TEST(ToolWine, WizardRunsToCompletionAndClosesOnClose) {
  Scenario sc("done", kGood);
  Tool tool(sc, L"ignore_multiple");
  StartRun(tool);
  HWND wizard = tool.WaitWindowWith(kWizardText);
  ASSERT_NE(wizard, nullptr);
  const auto end = std::chrono::steady_clock::now() + 120s;
  // The wizard shows the end in steps (text, OK hidden, Cancel relabelled);
  // wait for the last of them before looking at the whole.
  while (ItemText(wizard, IDCANCEL) != L"Close" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ItemText(wizard, kWizardText), L"Scanner Adjustment is completed.");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(wizard, IDOK)));
  EXPECT_EQ(ItemText(wizard, IDCANCEL), L"Close");
  // No run under way: shutdown and suspend are let through.
  EXPECT_EQ(SendMessageW(wizard, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(SendMessageW(wizard, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1), TRUE);
  PostMessageW(wizard, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(tool.Exit(10s), 0);
}

TEST(ToolWine, EachFaultEndsInItsMessageAndTheCancellationNotice) {
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::wstring> shown;
  };
  const std::wstring cancelled = L"Scanner Adjustment is cancelled.";
  const std::string base = "model VZ-5280CII\nfirmware 3.12\nservice busy=0 port-ms=0\n";
  const std::vector<Case> cases = {
      {"nopaper", base, {L"No page was found in the feeder.", cancelled}},
      {"jam",
       base + "sheet front=white\nfault sense key=3 asc=0x80 ascq=0 on=0x31\n",
       {L"Paper jammed in scanner; clear paper and continue.", cancelled}},
      {"cover", base + "sheet front=white\nfault cover-open on=0x31\n", {L"Scanner cover is open.", cancelled}},
      {"shading",
       base + "sheet front=white\nservice dark=400\n",
       {L"abort: Scanner Adjustment is cancelled. Please check the following.\n\n\tClean the scanner glass or "
        L"Adjustment Paper.\n\n\tLoad the Adjustment Paper with proper size.",
        cancelled}},
      {"oldmodel", "model VZ-5280C\nfirmware 3.12\nsheet front=white\n", {L"No Devices Found", cancelled}},
      // Left in its boot loader by a load that did not finish: nothing to adjust.
      {"bootloader", base + "sheet front=white\nservice boot-loader=yes\n", {L"No Devices Found", cancelled}},
      // A scanner that stays busy: the status wait gives up and the run ends as a failure.
      {"stuckbusy", "model VZ-5280CII\nfirmware 3.12\nservice busy=100000 port-ms=0\nsheet front=white\n", {cancelled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario sc(c.name, c.lines);
    Tool tool(sc, L"ignore_multiple");
    StartRun(tool);
    EXPECT_EQ(ResultsUntilEnd(tool), c.shown);
    EXPECT_EQ(tool.Exit(10s), 0);
  }
}

TEST(ToolWine, NoInTheConfirmationEndsTheTool) {
  Scenario sc("no", kGood);
  Tool tool(sc, L"ignore_multiple");
  HWND wizard = tool.WaitWindowWith(kWizardText);
  ASSERT_NE(wizard, nullptr);
  PostMessageW(wizard, WM_COMMAND, IDOK, 0);
  HWND confirm = tool.WaitWindowWith(kConfirmNo);
  ASSERT_NE(confirm, nullptr);
  PostMessageW(confirm, WM_COMMAND, kConfirmNo, 0);
  EXPECT_EQ(tool.Exit(10s), 0);
}

TEST(ToolWine, ProgressWindowEndsOnCancelWhileTheScannerIsBusy) {
  Scenario sc("cancel", "model VZ-5280CII\nfirmware 3.12\nservice busy=100000 port-ms=0\nsheet front=white\n");
  SetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", "1");
  Tool tool(sc, L"ignore_multiple");
  SetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", nullptr);
  StartRun(tool);
  HWND progress = tool.WaitWindowWith(1087);
  ASSERT_NE(progress, nullptr);
  // A shutdown query is refused while the run is under way.
  EXPECT_EQ(SendMessageW(progress, WM_QUERYENDSESSION, 0, 0), FALSE);
  // So is a suspend query.
  EXPECT_EQ(SendMessageW(progress, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1), BROADCAST_QUERY_DENY);
  std::this_thread::sleep_for(1500ms);  // into the status wait
  const auto asked = std::chrono::steady_clock::now();
  PostMessageW(progress, WM_COMMAND, IDCANCEL, 0);
  const auto shown = ResultsUntilEnd(tool, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
  EXPECT_EQ(shown, std::vector<std::wstring>{L"Scanner Adjustment is cancelled."});
  EXPECT_EQ(tool.Exit(10s), 0);
}

TEST(ToolWine, SecondInstanceSaysTheToolIsRunning) {
  Scenario sc("twice", kGood);
  Tool first(sc, L"");
  ASSERT_NE(first.WaitWindowWith(kWizardText), nullptr);
  Tool second(sc, L"lang");  // a trailing "lang" is ignored, not read past
  HWND box = second.WaitWindowWith(kBoxText, 20s);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ItemText(box, kBoxText), L"The Scanner Adjustment tool is already running.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(second.Exit(10s), 1);
  EXPECT_TRUE(first.Running());
  // With ignore_multiple a second one starts.
  Tool third(sc, L"/IGNORE_MULTIPLE");
  EXPECT_NE(third.WaitWindowWith(kWizardText, 20s), nullptr);
  // The mutex goes with the process: after the first is killed, a new one starts.
  TerminateProcess(first.pi.hProcess, 3);
  WaitForSingleObject(first.pi.hProcess, 10000);
  Tool fourth(sc, L"");
  EXPECT_NE(fourth.WaitWindowWith(kWizardText, 20s), nullptr);
}

TEST(ToolWine, LanguageFromTheCommandLineTranslatesTheWizard) {
  Scenario sc("lang", kGood);
  const fs::path loc = Here() / "Service.LOC";
  {
    std::u16string text =
        u"\xFEFF"
        u"1033=English\r\n1036=French\r\n\r\nEnglish=Load the Adjustment Paper and click 'OK'.\r\n"
        u"French=Chargez la feuille de r\u00E9glage et cliquez sur \u00ABOK\u00BB.\r\n\r\n"
        u"English=Scanner Adjustment\r\nFrench=R\u00E9glage du scanner\r\n";
    std::ofstream f(loc, std::ios::binary);
    f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
  }
  Tool tool(sc, L"ignore_multiple -lang 1036");
  HWND wizard = tool.WaitWindowWith(kWizardText);
  std::error_code ec;
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(ItemText(wizard, kWizardText), L"Chargez la feuille de r\u00E9glage et cliquez sur \u00ABOK\u00BB.");
  EXPECT_EQ(Text(wizard), L"R\u00E9glage du scanner");
  EXPECT_EQ(ItemText(wizard, IDCANCEL), L"Cancel");  // no translation: English
  PostMessageW(wizard, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(tool.Exit(10s), 0);
  fs::remove(loc, ec);
}

// A stand-in panel program's window on a thread of its own: it keeps the
// scanner hand-over requests it is sent.
struct PanelWindow {
  std::vector<std::pair<WPARAM, LPARAM>> locks;
  HWND window = nullptr;
  std::thread thread;
  std::atomic<bool> ready{false};
  DWORD threadId = 0;
  PanelWindow() {
    thread = std::thread([this] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == 0x8072) {
          reinterpret_cast<PanelWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA))->locks.emplace_back(wp, lp);
          return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
      };
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "KorvanPanel";
      RegisterClassA(&wc);
      window = CreateWindowA("KorvanPanel", "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
      SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(this));
      threadId = GetCurrentThreadId();
      ready = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      DestroyWindow(window);
    });
    while (!ready) std::this_thread::sleep_for(10ms);
  }
  ~PanelWindow() {
    PostThreadMessageA(threadId, WM_QUIT, 0, 0);
    thread.join();
  }
};

// The link library where the tool looks for it, for the length of a test:
// the build's, in place of what is installed there.
struct SharedLinkLibrary {
  vztest::PlantedFile planted{LinkPath(), Here().parent_path() / "panellink.dll"};
  static fs::path LinkPath() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return fs::path(windows).parent_path() / "Program Files" / "Zerin Electronics" / "Shared Files" / "panellink.dll";
  }
};

TEST(ToolWine, PanelLetsTheScannerGoForTheWizardAndTakesItBack) {
  Scenario sc("panel", kGood);
  SharedLinkLibrary link;
  PanelWindow panel;
  Tool tool(sc, L"ignore_multiple");
  HWND wizard = tool.WaitWindowWith(kWizardText);
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(panel.locks, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
  PostMessageW(wizard, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(tool.Exit(10s), 0);
  EXPECT_EQ(panel.locks, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}, {1, 60000}}));
}

TEST(ToolWine, RunningDriverKeepsTheToolOut) {
  Scenario sc("driver", kGood);
  SharedLinkLibrary link;
  PanelWindow panel;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"{736434CE-D583-43e8-9B8C-C9FD1583FC0F}";
  RegisterClassW(&wc);
  HWND driver = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(driver, nullptr);
  Tool tool(sc, L"ignore_multiple");
  HWND box = tool.WaitWindowWith(kBoxText, 20s);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ItemText(box, kBoxText), L"Driver in use by another program.");
  EXPECT_EQ(tool.WaitWindowWith(kWizardText, 0ms), nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(tool.Exit(10s), 1);
  EXPECT_TRUE(panel.locks.empty());  // the scanner was never asked for
  DestroyWindow(driver);
}

}  // namespace
