// The suite as scripts/install leaves it in the prefix: the installed panel
// program, driver and adjustment tool beside each other against the virtual
// scanner. The panel's prescan for a driver's batch and the tool's wizard
// both complete beside the running panel; a panel started from anywhere
// else is told that it is not the installed one; and when the panel holds
// the scanner and cannot be asked to let it go, the tool says so.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/panelprogram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vztest::PanelProcess;
using vztest::WaitFor;

constexpr const char* kIni = "SETSCAN.INI";
constexpr int kBrightnessBar = 1013, kStart = 1000;
constexpr int kWizardText = 1139, kConfirmYes = 1144, kBoxText = 0xFFFF;

ScenarioFolder g_scanner("vzinstalled-",
                         "model VZ-5280CII\nfirmware 3.12\nconnection usb\nrefill yes\n"
                         "service busy=2 port-ms=0\nsheet front=white count=2\n");

// Every visible top-level window of a process.
std::vector<HWND> WindowsOf(DWORD pid) {
  struct Ctx {
    DWORD pid;
    std::vector<HWND> found;
  } ctx{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == c->pid && IsWindowVisible(w)) c->found.push_back(w);
        return TRUE;
      },
      LPARAM(&ctx));
  return ctx.found;
}

// The first visible window of the process with control `id`, waited for.
HWND WindowWith(DWORD pid, int id, DWORD millis) {
  HWND found = nullptr;
  WaitFor(
      [&] {
        for (HWND w : WindowsOf(pid))
          if (GetDlgItem(w, id)) return (found = w) != nullptr;
        return false;
      },
      millis);
  return found;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t t[1024] = {};
  GetWindowTextW(GetDlgItem(dialog, id), t, 1024);
  return t;
}

// The installed adjustment tool, driven as a technician clicks through it.
class InstalledTool {
 public:
  InstalledTool() {
    SetEnvironmentVariableA("VZ_UNATTENDED", "0");          // real boxes, answered by the test
    SetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", "100");  // the scanner's waits a hundred times shorter
    std::wstring line = L"\"" + vztest::InstalledProgram("Scanner Adjustment\\Service.exe").wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
    SetEnvironmentVariableA("VZ_SVC_WAIT_DIVISOR", nullptr);
  }
  ~InstalledTool() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  bool Started() const { return started_; }
  DWORD Pid() const { return pi_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

  // OK in the wizard and Yes in the confirmation.
  void StartRun() {
    HWND wizard = WindowWith(Pid(), kWizardText, 60000);
    ASSERT_NE(wizard, nullptr);
    PostMessageW(wizard, WM_COMMAND, IDOK, 0);
    HWND confirm = WindowWith(Pid(), kConfirmYes, 30000);
    ASSERT_NE(confirm, nullptr);
    PostMessageW(confirm, WM_COMMAND, kConfirmYes, 0);
  }

  // The wizard's end: its text once it offers Close, or the texts of the
  // boxes it shows (each answered with OK) until the tool ends.
  std::vector<std::wstring> Outcome(DWORD millis) {
    std::vector<std::wstring> shown;
    WaitFor(
        [&] {
          for (HWND w : WindowsOf(Pid())) {
            if (GetDlgItem(w, kWizardText) && ItemText(w, IDCANCEL) == L"Close") {
              shown.push_back(ItemText(w, kWizardText));
              PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
              return true;
            }
            if (GetDlgItem(w, kBoxText)) {
              shown.push_back(ItemText(w, kBoxText));
              PostMessageW(w, WM_COMMAND, IDOK, 0);
              WaitFor([&] { return !IsWindowVisible(w); }, 5000);
            }
          }
          return !Running();
        },
        millis);
    return shown;
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

class InstalledSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    vztest::StartWithoutPanel(kIni, "VZ5280", "VZ5280II");
    ASSERT_TRUE(fs::exists(vztest::InstalledProgram("Marquell\\deskpanel.exe"))) << "run scripts/install";
  }
  void TearDown() override {
    SetEnvironmentVariableA("VZ_UNATTENDED", nullptr);
    WritePrivateProfileStringA("VZ5280", nullptr, nullptr, kIni);
    WritePrivateProfileStringA("VZ5280II", nullptr, nullptr, kIni);
    DeletePanelKey();
  }

  // A batch of the installed driver in the capture client with Prescan
  // ticked; `operate` acts on the panel while the batch runs.
  vztest::ChildOutput ScanWithPrescan(const std::function<void()>& operate) {
    const int32_t on = 1;
    WritePanelBinary(kValuePrescan, &on, sizeof on);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string folder = (g_scanner.Dir() / ("scan" + std::to_string(++runs_))).string();
    vztest::ChildOutput scan;
    std::atomic<bool> done{false};
    std::thread client([&] {
      scan = vztest::RunChild("pixcap.exe \"" + std::string(windows) +
                                  "\\RUDUDED\\VZ5280II.dll\" open start timeout 60 scan " + folder + " end close",
                              180000);
      done = true;
    });
    operate();
    client.join();
    std::erase(scan.output, '\r');
    return scan;
  }

  int runs_ = 0;
};

TEST_F(InstalledSuite, ThePrescanAndTheWizardCompleteBesideTheRunningPanel) {
  PanelProcess panel("/NoSplash", vztest::InstalledProgram("Marquell\\deskpanel.exe").string());
  ASSERT_NE(panel.main(), nullptr);
  const vztest::ChildOutput batch = ScanWithPrescan([] {
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindWindowA(kPrescanDialogClass, nullptr)) != nullptr; }, 60000));
    // The prescanned sheet is shown: the bars are live again.
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(dialog, kBrightnessBar)) != 0; }, 60000));
    vztest::Click(dialog, kStart);
  });
  EXPECT_NE(batch.output.find("scanned 2 sides of 2 sheets"), std::string::npos) << batch.output;
  EXPECT_EQ(batch.output.find(" error "), std::string::npos) << batch.output;

  // The tool beside the same panel: the panel lets the scanner go and the
  // run completes.
  InstalledTool tool;
  ASSERT_TRUE(tool.Started());
  tool.StartRun();
  EXPECT_EQ(tool.Outcome(60000), std::vector<std::wstring>{L"Scanner Adjustment is completed."});
  EXPECT_TRUE(WaitFor([&] { return !tool.Running(); }, 10000));
  // The panel has the scanner back and still answers.
  DWORD_PTR ignored;
  EXPECT_NE(SendMessageTimeoutA(panel.main(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
}

TEST_F(InstalledSuite, APanelStartedElsewhereIsToldItIsNotTheInstalledOne) {
  SetEnvironmentVariableA("VZ_UNATTENDED", "0");  // the panel shows its boxes
  PanelProcess panel("/NoSplash", "deskpanel.exe");
  SetEnvironmentVariableA("VZ_UNATTENDED", nullptr);
  ASSERT_NE(panel.main(), nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(panel.main(), &pid);
  std::wstring said;
  const vztest::ChildOutput batch = ScanWithPrescan([&] {
    HWND box = WindowWith(pid, kBoxText, 60000);
    ASSERT_NE(box, nullptr);
    said = ItemText(box, kBoxText);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  EXPECT_NE(said.find(L"this panel is not the installed one"), std::wstring::npos) << said;
  const std::wstring folder = vztest::InstalledProgram("Marquell").wstring();
  EXPECT_NE(said.find(folder), std::wstring::npos) << said;
  EXPECT_EQ(said.find(L"cables"), std::wstring::npos) << said;
  EXPECT_FALSE(batch.timedOut);
}

TEST_F(InstalledSuite, TheToolSaysWhenThePanelHoldsTheScannerAndCannotLetItGo) {
  PanelProcess panel("/NoSplash", vztest::InstalledProgram("Marquell\\deskpanel.exe").string());
  ASSERT_NE(panel.main(), nullptr);
  // The panel has taken the scanner (its start ends before its first
  // message is answered) and stops answering.
  DWORD_PTR ignored;
  ASSERT_NE(SendMessageTimeoutA(panel.main(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20000, &ignored), 0);
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, panel.threadId());
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(SuspendThread(thread), DWORD(-1));
  std::vector<std::wstring> shown;
  {
    InstalledTool tool;
    ASSERT_TRUE(tool.Started());
    shown = tool.Outcome(60000);
  }
  ResumeThread(thread);
  CloseHandle(thread);
  EXPECT_EQ(shown, std::vector<std::wstring>{L"The scanner is held by the panel program, which could not be asked to "
                                             L"let it go. Close the panel program and start the adjustment again."});
}

}  // namespace
