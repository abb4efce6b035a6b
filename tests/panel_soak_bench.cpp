// The installed panel program's soak beside drivers (a program, run on a
// real display by scripts/on-display):
//   panel_soak_bench.exe [ROUNDS]   (default 100)
// Each round: a driver's batch in the capture client; the panel's own count
// scan; a driver's settings dialog opened and its mode changed (the driver
// tells the panel each change); a driver killed in the middle of a batch.
// After each round the panel must answer at once and, left alone, come to
// use less than a tenth of a processor over a second within ten seconds;
// the program fails at the first round where it does not. The test command runs two rounds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "isis/sdkisis.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/dialogtour.h"
#include "tests/panelprogram.h"

namespace {

using vztest::WaitFor;

constexpr int kCountOnly = 1018, kStart = 1000;
constexpr int kModeCombo = 1018, kPageSizeCombo = 1028;
constexpr double kIdleLimit = 0.10;  // of one processor

ScenarioFolder g_scanner("vzpanelsoak-",
                         "model VZ-5280CII\nconnection usb\nrefill yes\nread-delay-us 20000\n"
                         "sheet front=text back=blank size=a5 count=3\n");

std::string InstalledDriver() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\RUDUDED\\VZ5280II.dll";
}

int32_t Button() {
  int32_t v = -1;
  ReadPanelBinary(kValueButton, &v, sizeof v);
  return v;
}

// A file's whole text (also for the Linux /proc files, which tell no size).
std::string ReadAll(const std::string& path) {
  std::string text;
  HANDLE f =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(f);
  return text;
}

// One variable of a Linux process's environment ("NAME=value"), or empty.
std::string EnvironmentEntry(const std::string& environFile, const std::string& name) {
  const std::string all = ReadAll(environFile);
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.rfind(name + "=", 0) == 0) return entry;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Wine answers no processor times for another process; the Linux process
// that runs the panel program (its name, and this Wine prefix in its
// environment, where only this panel runs) tells them in /proc.
std::string PanelStatFile() {
  const std::string prefix = EnvironmentEntry("Z:\\proc\\self\\environ", "WINEPREFIX");
  if (prefix.empty()) return {};
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::string stat;
  do {
    if (found.cFileName[0] < '0' || found.cFileName[0] > '9') continue;
    const std::string dir = std::string("Z:\\proc\\") + found.cFileName;
    if (ReadAll(dir + "\\comm").rfind("deskpanel.exe", 0) == 0 &&
        EnvironmentEntry(dir + "\\environ", "WINEPREFIX") == prefix)
      stat = dir + "\\stat";
  } while (stat.empty() && FindNextFileA(search, &found));
  FindClose(search);
  return stat;
}

// The processor time of the process of a /proc stat file, in seconds.
double CpuSeconds(const std::string& statFile) {
  const std::string text = ReadAll(statFile);
  // The fields after the name in parentheses; user and system time are the
  // 14th and 15th of the line, in ticks of 1/100 s.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) !=
      2)
    return -1;
  return (user + system) / 100.0;
}

// The panel's share of a processor over one second of nothing to do; -1
// when it cannot be measured.
double IdleLoad(const std::string& statFile) {
  const double before = CpuSeconds(statFile);
  const ULONGLONG t0 = GetTickCount64();
  Sleep(1000);
  const double after = CpuSeconds(statFile);
  if (before < 0 || after < 0) return -1;
  return (after - before) / ((GetTickCount64() - t0) / 1000.0);
}

bool Answers(HWND main) {
  DWORD_PTR ignored;
  return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
}

// The panel's count scan over the sheets in the feeder.
bool CountScan(HWND panelDialog) {
  if (SendDlgItemMessageA(panelDialog, kCountOnly, BM_GETCHECK, 0, 0) != BST_CHECKED)
    vztest::Click(panelDialog, kCountOnly);
  vztest::Click(panelDialog, kStart);
  return WaitFor([] { return Button() == 3; }, 10000) && WaitFor([] { return Button() == 0; }, 60000);
}

// A driver in this process: its settings dialog, the mode changed twice.
// Empty when it went so, else what failed.
std::string SettingsDialog() {
  HMODULE module = LoadLibraryA(InstalledDriver().c_str());
  if (!module) return "driver not loaded";
  auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  SDKDriverLink link{entry, 0, 0, 0};
  std::string failed;
  if (!entry || entry(0, PIX_DRV_NDRIVER, 0, &link) != 0) {
    failed = "no driver instance";
  } else {
    if (const int32_t started = entry(link.hDriver, PIX_DRV_SDRIVER, 0, nullptr); started != 0) {
      failed = "driver start answered " + std::to_string(started);
    } else {
      const DWORD self = GetCurrentThreadId();
      bool shown = false;
      std::thread person([&] {
        if (HWND dialog = dialogtour::WaitDialog(self, kPageSizeCombo)) {
          shown = true;
          for (int index : {3, 0}) dialogtour::PickCombo(dialog, kModeCombo, index);
          PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
      });
      const int32_t answer = entry(link.hDriver, PIX_DRV_SET_DIALOG, 0, nullptr);
      person.join();
      if (!shown) failed = "settings dialog not shown (answer " + std::to_string(answer) + ")";
    }
    entry(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
  }
  FreeLibrary(module);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  _putenv("VZ_UNATTENDED=1");
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 100;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  vztest::StartWithoutPanel("SETSCAN.INI", "VZ5280", "VZ5280II");
  const vztest::InstalledPanelProgram installed;
  if (!installed.Installed()) {
    std::printf("panel soak: the suite is not installed (scripts/install)\n");
    return 1;
  }
  vztest::PanelProcess panel("/NoSplash", installed.Program());
  if (!panel.main()) {
    std::printf("panel soak: the panel program did not start\n");
    return 1;
  }
  const std::string statFile = PanelStatFile();
  if (statFile.empty() || CpuSeconds(statFile) < 0) {
    std::printf("panel soak: the panel's processor time cannot be read\n");
    return 1;
  }
  HWND panelDialog = panel.OpenDialog();
  const std::string scan = "pixcap.exe \"" + InstalledDriver() + "\" open start timeout 60 scan " +
                           (g_scanner.Dir() / "pages").string() + " end close";
  int failed = 0;
  double worst = 0;
  const ULONGLONG t0 = GetTickCount64();
  for (int round = 1; round <= rounds && !failed; ++round) {
    std::string what;
    const vztest::ChildOutput batch = vztest::RunChild(scan, 120000);
    if (batch.output.find("scanned ") == std::string::npos) what += " batch failed;";
    if (!panelDialog || !IsWindow(panelDialog)) panelDialog = panel.OpenDialog();
    if (!CountScan(panelDialog)) what += " count scan did not end;";
    if (const std::string failed = SettingsDialog(); !failed.empty()) what += " " + failed + ";";
    // A driver that ends in the middle of its batch, without its end.
    vztest::RunChild(scan, 1500);
    const bool answers = Answers(panel.main());
    // What the round left may keep the panel busy for a moment (a driver
    // gone without its end is noticed late); a panel that spins never
    // calms down.
    double load = answers ? IdleLoad(statFile) : 1;
    for (int second = 1; answers && load > kIdleLimit && second < 10; ++second) load = IdleLoad(statFile);
    worst = std::max(worst, load);
    std::printf("round %3d: panel %s, idle load %.3f;%s\n", round, answers ? "answers" : "DOES NOT ANSWER", load,
                what.c_str());
    if (!answers || load < 0 || load > kIdleLimit || !what.empty()) failed = round;
  }
  std::printf("panel soak: %d rounds in %.0f s, worst idle load %.3f of a processor (limit %.2f): %s\n",
              failed ? failed : rounds, (GetTickCount64() - t0) / 1000.0, worst, kIdleLimit,
              failed ? "FAILED" : "steady");
  return failed ? 1 : 0;
}
