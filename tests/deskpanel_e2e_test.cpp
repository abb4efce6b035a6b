// The panel program deskpanel.exe under Wine beside the virtual scanner, the
// panel link library and the capture client: one instance, its count scan,
// the driver's messages and settings as the panel shows them, the operator's
// Stop ending a driver's batch, the hand-over of the scanner, a settings
// message that reaches a stalled panel late, and the driver's service window
// serving the panel and refusing anyone else.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/serviceproxy.h"
#include "isis/sdkisis.h"
#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
#include "tests/helpwindow.h"
#include "tests/layoutcheck.h"
#include "tests/panelprogram.h"
#include "tests/plantedfile.h"

namespace {

using vztest::Click;
using vztest::InstalledPanelProgram;
using vztest::PanelProcess;
using vztest::TextOf;
using vztest::WaitFor;

const int g_unattended = _putenv("VZ_UNATTENDED=1");
constexpr const char* kIni = "SETSCAN.INI";
constexpr const char* kDriverSection = "VZ5280II";  // the driver's module name
constexpr const char* kPanelSection = "VZ5280";     // the panel's message text 28

// One scanner for the program; the feeder is filled again after a batch
// that emptied it. Image READs take their time, so that a batch can be
// stopped while it runs; the tables a driver reads at its first start do not.
ScenarioFolder g_scanner(
    "vzdeskpanel-",
    "model VZ-5280CII\nconnection usb\nrefill yes\nfault slow on=0x28 value=700 count=0 image=yes\n"
    "sheet front=text back=blank size=a5 count=5\n");

int32_t Button() {
  int32_t v = -1;
  return ReadPanelBinary("Button", &v, sizeof v) ? v : -1;
}

DRVSETTING Stored() {
  DRVSETTING s{};
  ReadPanelBinary("ScanSetting", &s, sizeof s);
  return s;
}

std::string Digits(HWND dialog) {
  std::string s;
  for (int id = 1019; id <= 1023; ++id) s += TextOf(GetDlgItem(dialog, id));
  return s;
}

// The panel link library as a driver uses it, in this process.
struct Link {
  Link() : module(LoadLibraryA("panellink.dll")) {}
  ~Link() {
    if (module) FreeLibrary(module);
  }
  template <typename F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
  HMODULE module;
};

// The scanner's modes: the two scan-mode pages and the two windows.
struct Modes {
  std::array<uint8_t, 20> page32{}, page36{};
  std::array<uint8_t, 52> window0{}, window1{};
  bool operator==(const Modes&) const = default;
};
Modes ScannerModes() {
  const vzsim::ScannerState st = vzsim::Scanner::instance().snapshot();
  Modes m;
  std::memcpy(m.page32.data(), st.scanPage32, 20);
  std::memcpy(m.page36.data(), st.scanPage36, 20);
  std::memcpy(m.window0.data(), st.windows[0], 52);
  std::memcpy(m.window1.data(), st.windows[1], 52);
  return m;
}

class DeskPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { vztest::StartWithoutPanel(kIni, kPanelSection, kDriverSection); }
  void TearDown() override {
    WritePrivateProfileStringA(kPanelSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kDriverSection, nullptr, nullptr, kIni);
    DeletePanelKey();
  }
};

TEST_F(DeskPanelTest, OneInstanceAndTheStaySwitch) {
  // "/Stay" with Stay = 0 ends before any window exists.
  const uint8_t no = 0;
  WritePanelBinary("Stay", &no, 1);
  const vztest::ChildOutput stay = vztest::RunChild("deskpanel.exe /Stay", 20000);
  EXPECT_EQ(stay.exitCode, 0u);
  EXPECT_EQ(FindWindowA(kPanelWindowClass, nullptr), nullptr);

  const uint8_t yes = 1;
  WritePanelBinary("Stay", &yes, 1);
  PanelProcess first("/stay");  // the switch in any case
  ASSERT_NE(first.main(), nullptr);
  EXPECT_EQ(FindWindowA(kPanelDialogClass, nullptr), nullptr);
  // A second start shows the first one's panel and ends, leaving the
  // handshake with a driver as the running panel set it.
  ASSERT_TRUE(WaitFor([] { return Button() == 0; }, 10000));  // the first one's start is done
  const int32_t pressed = 2;
  WritePanelBinary("Button", &pressed, sizeof pressed);
  const vztest::ChildOutput second = vztest::RunChild("deskpanel.exe", 20000);
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(Button(), pressed);
  EXPECT_TRUE(WaitFor([] { return FindWindowA(kPanelDialogClass, nullptr) != nullptr; }, 10000));
  int windows = 0;
  for (HWND w = FindWindowExA(nullptr, nullptr, kPanelWindowClass, nullptr); w;
       w = FindWindowExA(nullptr, w, kPanelWindowClass, nullptr))
    ++windows;
  EXPECT_EQ(windows, 1);
  // The title names the scanner the bridge found.
  EXPECT_EQ(TextOf(FindWindowA(kPanelDialogClass, nullptr)).rfind("Marquell - STI", 0), 0u)
      << TextOf(FindWindowA(kPanelDialogClass, nullptr));
}

// The tray menu's Help opens the current scanner's help file at context 301;
// the panel's end closes both help files. Without a help system running, the
// system's own starts and shows its window.
TEST_F(DeskPanelTest, HelpOpensTheScannersHelpFileAtItsContext) {
  // The file by the scanner's model: the newer model's, and the older one's
  // on SCSI (for the panel's process only).
  const ScenarioFolder older("vzdeskpanel-help-", "model VZ-5280C\nconnection scsi\nsheet count=1\n");
  const std::pair<const ScenarioFolder*, const char*> models[] = {{nullptr, "VZ5280II.HLP"}, {&older, "VZ5280C.HLP"}};
  for (auto [scanner, expected] : models) {
    SCOPED_TRACE(expected);
    _putenv_s("VZSIM_SCENARIO", ((scanner ? *scanner : g_scanner).Dir() / "scenario.txt").string().c_str());
    PanelProcess panel("/NoSplash");
    _putenv_s("VZSIM_SCENARIO", (g_scanner.Dir() / "scenario.txt").string().c_str());
    ASSERT_NE(panel.main(), nullptr);
    const vztest::HelpWindow help;
    const auto& requests = vztest::HelpWindow::Requests();
    PostMessageA(panel.main(), WM_COMMAND, 40010, 0);
    ASSERT_TRUE(vztest::HelpWindow::PumpUntil([&] { return !requests.empty(); }, 10000));
    const vztest::HelpWindow::Request asked = requests[0];
    EXPECT_EQ(asked.command, HELP_CONTEXT);
    EXPECT_EQ(asked.context, 301);
    const std::string file = asked.file.substr(asked.file.find_last_of('\\') + 1);
    EXPECT_EQ(file, expected) << asked.file;
    DWORD_PTR ignored;
    SendMessageTimeoutA(panel.main(), WM_CLOSE_PANEL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    ASSERT_TRUE(vztest::HelpWindow::PumpUntil([&] { return requests.size() >= 3; }, 10000));
    std::vector<std::string> closed;
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].command, HELP_QUIT);
      const std::string& f = requests[i].file;
      closed.push_back(f.substr(f.find_last_of('\\') + 1));
    }
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{"VZ5280C.HLP", "VZ5280II.HLP"}));
  }
  // The system's help program, for a file that is not there.
  PanelProcess panel("/NoSplash");
  ASSERT_NE(panel.main(), nullptr);
  PostMessageA(panel.main(), WM_COMMAND, 40010, 0);
  HWND shown = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (shown = FindWindowA("MS_WINHELP", nullptr)) != nullptr; }, 20000));
  DWORD helper = 0;
  if (shown) GetWindowThreadProcessId(shown, &helper);
  EXPECT_NE(helper, GetCurrentProcessId());
  // The panel's end closes it.
  DWORD_PTR ignored;
  SendMessageTimeoutA(panel.main(), WM_CLOSE_PANEL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
  if (shown && !WaitFor([&] { return !IsWindow(shown); }, 10000)) {
    ADD_FAILURE() << "the help program stayed";
    PostMessageA(shown, WM_CLOSE, 0, 0);
  }
}

// A message file is the user's: a text whose widths no text can fill is
// formatted within its bounds. Here the bridge is missing: the panel shows
// the text and ends, as it does without one, instead of overflowing its stack.
TEST_F(DeskPanelTest, AHostileMessageFileIsFormattedWithinItsBounds) {
  vztest::PromptLog prompts(kIni);
  vztest::PanelCopy copy("vzpanel-hostile-", {"panellink.dll"}, "2000 %s %100000000d\r\n");
  ASSERT_TRUE(copy.Made());
  const vztest::ChildOutput run = vztest::RunChild("\"" + copy.Program() + "\" /NoSplash", 30000);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);
  const std::vector<std::string> boxes = prompts.Boxes("STIBRIDGE.DLL");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LT(boxes[0].size(), 600u);
}

// The panel binds the link library at each use; where it is missing, the
// box says so.
TEST_F(DeskPanelTest, AMissingLinkLibraryIsReportedInABox) {
  vztest::PromptLog prompts(kIni);
  // Neither beside the copy nor where the suite may be installed.
  const vztest::PlantedFile notInstalled(vztest::InstalledProgram("Shared Files\\panellink.dll"));
  ASSERT_TRUE(notInstalled.Planted());
  vztest::PanelCopy copy("vzpanel-nolink-", {"stibridge.dll"});
  ASSERT_TRUE(copy.Made());
  PanelProcess panel("/NoSplash", copy.Program());
  ASSERT_NE(panel.main(), nullptr);
  const std::vector<std::string> boxes = prompts.Boxes("Could not LoadLibrary(\"PANELLINK.DLL\") (126)");
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].find("Prompt [LoadLibrary]"), std::string::npos) << boxes[0];
}

// A scanner without the folio feed: the load turns a stored folio side into
// simplex, and a driver's settings message, which works on the stored block,
// keeps that (the block it saves is simplex).
TEST_F(DeskPanelTest, ADriversSettingKeepsTheFixupsOfTheLoad) {
  DRVSETTING stored{};
  stored.Resolution = 200;
  stored.Duplex = 3;
  stored.Brightness = 100;
  stored.Contrast = 4;
  stored.SamplesPerPixel = stored.BitsPerSample = 1;
  WritePanelBinary(kValueScanSettingOld, &stored, sizeof stored);
  // The older model on SCSI, for the panel's process only.
  const ScenarioFolder older("vzdeskpanel-older-", "model VZ-5280C\nconnection scsi\nsheet count=1\n");
  PanelProcess panel("/NoSplash");
  _putenv_s("VZSIM_SCENARIO", (g_scanner.Dir() / "scenario.txt").string().c_str());
  ASSERT_NE(panel.main(), nullptr);
  // Its start is done once it has read and fixed up the block.
  ASSERT_TRUE(WaitFor([] { return Button() == 0; }, 10000));
  DWORD_PTR ignored;
  ASSERT_NE(
      SendMessageTimeoutA(panel.main(), WM_SEND_SETTING, DRVSET_BRIGHTNESS, 150, SMTO_ABORTIFHUNG, 10000, &ignored), 0);
  DRVSETTING after{};
  ASSERT_TRUE(ReadPanelBinary(kValueScanSettingOld, &after, sizeof after));
  EXPECT_EQ(after.Brightness, 150);
  EXPECT_EQ(after.Duplex, 0);
}

// The panel's own texts as a message file, with text 1 (the dialog font)
// replaced.
std::string MessageFileWithFont(const std::string& font) {
  std::string file;
  HMODULE texts = LoadLibraryExA("deskpanel.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!texts) return file;
  for (int id = 0; id <= 2100; ++id) {
    char text[256] = {};
    const int n = LoadStringA(texts, UINT(id), text, sizeof text);
    if (id == 1)
      file += "1 " + font + "\r\n";
    else if (n > 0)
      file += std::to_string(id) + " " + std::string(text, size_t(n)) + "\r\n";
  }
  FreeLibrary(texts);
  return file;
}

// A message file naming a larger font: the panel's layout grows with the
// font, and every control's text fits, its longest texts too.
TEST_F(DeskPanelTest, ALargerFontGrowsThePanelSoEveryTextFits) {
  constexpr int kPoints = 14;
  vztest::PanelCopy copy("vzpanel-font-", {"stibridge.dll", "panellink.dll"},
                         MessageFileWithFont("Tahoma/" + std::to_string(kPoints)));
  ASSERT_TRUE(copy.Made());
  PanelProcess panel("/NoSplash", copy.Program());
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  const std::pair<uint32_t, int32_t> longest[] = {
      {DRVSET_MODEEX, 1}, {DRVSET_RESOLUTION, 300}, {DRVSET_SCANNINGSPEED, 1}, {DRVSET_BRIGHTNESS, 255}};
  for (auto [bit, value] : longest) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(panel.main(), WM_SEND_SETTING, bit, value, SMTO_ABORTIFHUNG, 10000, &ignored);
  }
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1040)), "Advanced Text Enhancement");
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1041)), "300 dpi (High Speed)");
  HDC screen = GetDC(nullptr);
  const int height = MulDiv(kPoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  // The panel's font, made here as the panel makes it: its own handle is the panel's.
  HFONT font = CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Tahoma");
  for (const std::string& fault : vztest::LayoutFaults(dialog, font)) ADD_FAILURE() << fault;
  DeleteObject(font);
}

TEST_F(DeskPanelTest, CountScanCountsTheBatchAndLeavesTheScannersModes) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  const Modes before = ScannerModes();
  Click(dialog, 1018);  // Count only
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 1018), BM_GETCHECK, 0, 0), BST_CHECKED);
  Click(dialog, 1000);  // Start
  EXPECT_TRUE(WaitFor([] { return Button() == 3; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return Button() == 0; }, 60000)) << Digits(dialog);
  EXPECT_EQ(Digits(dialog), "00005");
  EXPECT_TRUE(ScannerModes() == before);
  // The counter's reset.
  Click(dialog, 1024);
  EXPECT_EQ(Digits(dialog), "00000");
}

TEST_F(DeskPanelTest, DriverMessagesShowInThePanel) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  Link link;
  ASSERT_NE(link.module, nullptr);
  auto registerDriver = link.Fn<int32_t (*)()>("RegisterDriver");
  auto unregisterDriver = link.Fn<int32_t (*)(int32_t)>("UnregisterDriver");
  auto status = link.Fn<int32_t (*)(int32_t, int32_t, int32_t)>("SendDriverStatus");
  auto count = link.Fn<int32_t (*)(int32_t, int32_t)>("SetPanelCount");
  auto setting = link.Fn<int32_t (*)(int32_t, const DRVSETTING*)>("SendSettingToPanel");
  auto stop = link.Fn<int32_t (*)()>("StopScan");
  const int32_t h = registerDriver();
  ASSERT_NE(h, 0);

  DRVSETTING s{};
  s.Mask = int32_t(DRVSET_MODEEX | DRVSET_BRIGHTNESS | DRVSET_RESOLUTION | DRVSET_USERGAMMA);
  s.ModeEx = 3;
  s.Brightness = 200;
  s.Resolution = 300;
  setting(h, &s);
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1040)), "256-level Gray");
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1041)), "300 dpi");
  EXPECT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(dialog, 1014)) == "200"; }, 3000));
  EXPECT_EQ(Stored().Brightness, 200);
  EXPECT_EQ(Stored().BitsPerSample, 8);

  struct Step {
    int32_t type, value;
    int32_t button;  // Button afterwards
    bool sideEnabled, countOnlyEnabled;
  };
  const Step steps[] = {{1, 0, 1, false, false}, {2, 1, 0, true, true},   {2, 0, 0, false, true},
                        {0, 0, 0, true, true},   {5, 0, 0, false, false}, {0, 0, 0, true, true}};
  for (const Step& st : steps) {
    status(h, st.type, st.value);
    EXPECT_EQ(Button(), st.button) << st.type;
    // The panel updates its windows once the driver's message is answered.
    EXPECT_TRUE(WaitFor([&] { return (IsWindowEnabled(GetDlgItem(dialog, 1039)) != 0) == st.sideEnabled; }, 3000))
        << st.type << "/" << st.value;
    EXPECT_TRUE(WaitFor([&] { return (IsWindowEnabled(GetDlgItem(dialog, 1018)) != 0) == st.countOnlyEnabled; }, 3000))
        << st.type;
  }
  // Stop while the driver scans.
  status(h, 1, 0);
  stop();
  EXPECT_EQ(Button(), 2);
  status(h, 0, 0);

  struct Count {
    int32_t sent;
    const char* shown;
  };
  const Count counts[] = {{99998, "99998"}, {-1, "99999"}, {-1, "00000"},
                          {99999, "99999"}, {-1, "00000"}, {123456, "23456"}};
  for (const Count& c : counts) {
    count(h, c.sent);
    EXPECT_TRUE(WaitFor([&] { return Digits(dialog) == c.shown; }, 3000)) << c.sent << ": " << Digits(dialog);
  }
  EXPECT_EQ(unregisterDriver(h), 0);
}

// The panel's GUI thread stalls for 6 s while a driver sends its settings:
// the panel link gives the first field up after 5 s, merges and stores the
// block itself; the late field must land on that block, not replace it with
// the panel's older copy.
TEST_F(DeskPanelTest, ALateSettingsMessageLandsOnTheStoredBlock) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  Link link;
  const int32_t h = link.Fn<int32_t (*)()>("RegisterDriver")();
  ASSERT_NE(h, 0);
  auto setting = link.Fn<int32_t (*)(int32_t, const DRVSETTING*)>("SendSettingToPanel");
  auto count = link.Fn<int32_t (*)(int32_t, int32_t)>("SetPanelCount");
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, panel.threadId());
  ASSERT_NE(thread, nullptr);
  DRVSETTING s{};
  s.Mask = int32_t(DRVSET_MODEEX | DRVSET_RESOLUTION | DRVSET_BRIGHTNESS | DRVSET_CONTRAST);
  s.ModeEx = 3;
  s.Resolution = 300;
  s.Brightness = 77;
  s.Contrast = 6;
  ASSERT_NE(SuspendThread(thread), DWORD(-1));
  const ULONGLONG begin = GetTickCount64();
  setting(h, &s);  // the first field waits out the link's 5 s
  const ULONGLONG waited = GetTickCount64() - begin;
  Sleep(DWORD(waited < 6000 ? 6000 - waited : 0));
  ResumeThread(thread);
  CloseHandle(thread);
  EXPECT_GE(waited, 4500u);
  // A message sent now is handled after the late one.
  count(h, 7);
  const DRVSETTING stored = Stored();
  EXPECT_EQ(stored.ModeEx, 3);
  EXPECT_EQ(stored.Resolution, 300);
  EXPECT_EQ(stored.Brightness, 77);
  EXPECT_EQ(stored.Contrast, 6);
  link.Fn<int32_t (*)(int32_t)>("UnregisterDriver")(h);
}

// A driver scanning beside the open panel: the panel lets go of the scanner
// when the driver starts, shows the driver's status, its Stop ends the batch
// with -4526 without losing a sheet, and once the driver has gone the panel
// has the scanner back and counts the sheets left.
TEST_F(DeskPanelTest, DriverScanWithThePanelOpen) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  const std::string folder = (g_scanner.Dir() / "scan").string();
  std::atomic<bool> done{false};
  vztest::ChildOutput scan;
  std::thread client([&] {
    scan = vztest::RunChild("pixcap.exe VZ5280II.dll open start timeout 60 scan " + folder + " end close", 120000);
    done = true;
  });
  // The driver scans a sheet (it is idle between sheets): the panel shows
  // it, and the operator presses Stop.
  bool stopped = false;
  const ULONGLONG end = GetTickCount64() + 60000;
  while (!stopped && !done && GetTickCount64() < end) {
    if (IsWindowEnabled(GetDlgItem(dialog, 1039))) {
      Sleep(5);
      continue;
    }
    // Count only is off while a driver scans. The panel switches the two
    // windows one after the other: the second may follow a moment later.
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(GetDlgItem(dialog, 1018)); }, 3000));
    Click(dialog, 1001);
    stopped = Button() == 2;
  }
  EXPECT_TRUE(stopped);
  client.join();
  std::string out = scan.output;
  std::erase(out, '\r');
  EXPECT_NE(out.find("(-4526)"), std::string::npos) << out;
  // No sheet lost: every sheet taken in reached the application.
  const size_t at = out.find(" sides of ");
  ASSERT_NE(at, std::string::npos) << out;
  const int sheets = std::atoi(out.c_str() + at + 10);
  EXPECT_LT(sheets, 5) << out;
  EXPECT_EQ(vzsim::Scanner::instance().snapshot().nextSheet, uint32_t(sheets)) << out;
  // The driver has gone: the panel takes the scanner back and counts the rest.
  ASSERT_TRUE(WaitFor([] { return FindWindowA("{736434CE-D583-43e8-9B8C-C9FD1583FC0F}", nullptr) == nullptr; }, 20000));
  Sleep(1500);
  Click(dialog, 1024);
  Click(dialog, 1018);
  Click(dialog, 1000);
  ASSERT_TRUE(WaitFor([] { return Button() == 0; }, 60000));
  EXPECT_EQ(Digits(dialog), "0000" + std::to_string(5 - sheets)) << out;
}

// A driver as the panel sees it while it runs: its mutex and a window of the
// service window's class, on a thread of its own. The window notes each SCSI
// request the panel sends it (operation code and byte 2) and refuses it, as a
// driver does that has not finished its start. A request that comes while the
// driver's thread waits for the panel to answer one of its messages is held
// until that wait is over: a panel that made the request from inside that
// message keeps the driver waiting until its send gives up.
class ServiceWindowStandIn {
 public:
  ServiceWindowStandIn() : m_mutex(CreateMutexA(nullptr, FALSE, "VZ5280Cdriver_mutex")) {
    m_thread = std::thread([this] { Run(); });
    WaitFor([this] { return m_window.load() != nullptr || m_failed.load(); }, 10000);
  }
  ~ServiceWindowStandIn() {
    if (HWND w = m_window.load()) PostMessageA(w, WM_CLOSE, 0, 0);
    m_thread.join();
    if (m_mutex) CloseHandle(m_mutex);
  }
  bool Ready() const { return m_mutex && m_window.load(); }
  // One of the driver's messages to the panel, sent as the panel link sends
  // it; true when the panel answered it.
  bool DriverSend(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    m_inSend = true;
    DWORD_PTR ignored = 0;
    const bool answered =
        SendMessageTimeoutA(panel, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    m_inSend = false;
    return answered;
  }
  size_t Count(uint8_t op, uint8_t byte2) {
    std::lock_guard g(m_lock);
    return size_t(std::count(m_requests.begin(), m_requests.end(), std::pair{op, byte2}));
  }
  // Serving: every request is carried out as good, without moving data, and
  // an image READ ends its sheet at once. The data buffer of each READ of
  // more than 512 bytes is looked at first: whether the read buffer's mark
  // is at offset 256.
  std::atomic<bool> serve{false};
  std::atomic<int> readsMarked{0}, readsUnmarked{0};

 private:
  void Run() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &ServiceWindowStandIn::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = vz::kServiceWindowClass;
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, vz::kServiceWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) {
      m_failed = true;
      return;
    }
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_window = w;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    UnregisterClassA(vz::kServiceWindowClass, wc.hInstance);
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ServiceWindowStandIn*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (m == WM_DESTROY) PostQuitMessage(0);
    if (self == nullptr || m != vz::WM_EXEC_SCSICOMMAND) return DefWindowProcA(w, m, wp, lp);
    WaitFor([self] { return !self->m_inSend.load(); }, 20000);
    // The request block and its command bytes live in the panel's memory.
    uint8_t cdb[3] = {};
    if (HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, DWORD(wp))) {
      vz::ScsiProxyRequest block{};
      SIZE_T done = 0;
      if (ReadProcessMemory(process, reinterpret_cast<LPCVOID>(lp), &block, sizeof block, &done))
        ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t(block.cdbAddress)), cdb, sizeof cdb, &done);
      CloseHandle(process);
    }
    {
      std::lock_guard g(self->m_lock);
      self->m_requests.emplace_back(cdb[0], cdb[2]);
    }
    return self->serve ? self->Serve(DWORD(wp), lp) : 0;
  }
  LRESULT Serve(DWORD pid, LPARAM at) {
    HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, pid);
    if (!process) return 0;
    vz::ScsiProxyRequest block{};
    uint8_t cdb[10] = {};
    SIZE_T done = 0;
    bool ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(at), &block, sizeof block, &done) &&
              ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t(block.cdbAddress)), cdb,
                                std::min<size_t>(block.cdbLength, sizeof cdb), &done);
    uint8_t mark = 0;
    if (ok && cdb[0] == 0x28 && block.dataLength > 512 &&
        ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t(block.dataAddress) + 256), &mark, 1, &done))
      ++(mark == 'j' ? readsMarked : readsUnmarked);
    block.status = 0;
    if (cdb[0] == 0x28 && cdb[2] == 0) {
      // Nothing was transferred: the sense's incorrect-length bit and the residue.
      block.status = 1;
      block.sense[0] = 0x70;
      block.sense[2] = 0x20;
      for (int i = 0; i < 4; ++i) block.sense[3 + i] = uint8_t(block.dataLength >> (24 - 8 * i));
    }
    ok = ok && WriteProcessMemory(process, reinterpret_cast<LPVOID>(at), &block, sizeof block, &done);
    CloseHandle(process);
    return ok ? 1 : 0;
  }

  HANDLE m_mutex;
  std::thread m_thread;
  std::atomic<HWND> m_window{nullptr};
  std::atomic<bool> m_failed{false}, m_inSend{false};
  std::mutex m_lock;
  std::vector<std::pair<uint8_t, uint8_t>> m_requests;
};

// The read buffer's marks are in the buffer the data come into: a driver
// carrying the panel's count scan finds them in its READ's buffer.
TEST_F(DeskPanelTest, ReadBufferMarksReachTheBufferTheDataComeInto) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  ServiceWindowStandIn driver;
  ASSERT_TRUE(driver.Ready());
  driver.serve = true;
  Click(dialog, 1018);  // Count only
  Click(dialog, 1000);  // Start
  EXPECT_TRUE(WaitFor([&] { return driver.readsMarked + driver.readsUnmarked >= 2; }, 20000));
  EXPECT_GT(driver.readsMarked.load(), 0);
  EXPECT_EQ(driver.readsUnmarked.load(), 0);
  Click(dialog, 1001);  // Stop
  EXPECT_TRUE(WaitFor([] { return Button() == 0; }, 20000));
}

void WritePanelValue(const char* name, DWORD type, const void* data, DWORD size) {
  RegSetKeyValueA(HKEY_CURRENT_USER, kPanelKey, name, type, data, size);
}

// A driver registers before its service window exists, after a driver
// whose going left the scanner marked as an older model: once its window is
// there, the settings it sends are filed under the value it reads back.
TEST_F(DeskPanelTest, SettingsOfADriverWhoseWindowCameAfterItsRegistrationReachItsValue) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  Link link;
  auto registerDriver = link.Fn<int32_t (*)()>("RegisterDriver");
  auto unregisterDriver = link.Fn<int32_t (*)(int32_t)>("UnregisterDriver");
  auto setting = link.Fn<int32_t (*)(int32_t, const DRVSETTING*)>("SendSettingToPanel");
  const int32_t first = registerDriver();
  ASSERT_NE(first, 0);
  unregisterDriver(first);
  DRVSETTING old{};
  // The panel looks for the driver's mutex once a second up to ten times,
  // then searches the scanners again: on a busy machine that takes a while.
  ASSERT_TRUE(WaitFor([&] { return ReadPanelBinary("ScanSettingOld", &old, sizeof old); }, 60000))
      << "the panel did not take the scanner back as an older model";

  const int32_t h = registerDriver();
  ASSERT_NE(h, 0);
  {
    ServiceWindowStandIn service;
    ASSERT_TRUE(service.Ready());
    DRVSETTING s{};
    s.Mask = int32_t(DRVSET_BRIGHTNESS | DRVSET_CONTRAST);
    s.Brightness = 77;
    s.Contrast = 6;
    setting(h, &s);
    const DRVSETTING stored = Stored();
    EXPECT_EQ(stored.Brightness, 77);
    EXPECT_EQ(stored.Contrast, 6);
  }
  unregisterDriver(h);
}

// At a driver's start the panel looks for the driver's scanner through the
// driver's service window. The driver's three device messages are answered
// without waiting for that search, and the search still runs, down to the
// read of the scanner's service data.
TEST_F(DeskPanelTest, TheScannerSearchAtADriverStartDoesNotHoldTheDriver) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  ASSERT_NE(panel.OpenDialog(), nullptr);
  Link link;
  ASSERT_NE(link.module, nullptr);
  auto registerDriver = link.Fn<int32_t (*)()>("RegisterDriver");
  auto unregisterDriver = link.Fn<int32_t (*)(int32_t)>("UnregisterDriver");
  auto lockSti = link.Fn<int32_t (*)(int32_t, int32_t)>("LockSTI");
  const int32_t h = registerDriver();
  ASSERT_NE(h, 0);
  {
    ServiceWindowStandIn service;
    ASSERT_TRUE(service.Ready());
    lockSti(0, 0);
    // The device values the panel link writes before its messages.
    const DWORD haId = 0, target = 5, layer = 16, iface = 1, transfer = 0x10000;
    const char name[] = "ZERIN VZ-5280CII";
    WritePanelValue(kValueHaId, REG_DWORD, &haId, sizeof haId);
    WritePanelValue(kValueTargetId, REG_DWORD, &target, sizeof target);
    WritePanelValue(kValueLayer, REG_DWORD, &layer, sizeof layer);
    WritePanelValue(kValueInterface, REG_DWORD, &iface, sizeof iface);
    WritePanelValue(kValueDeviceName, REG_SZ, name, sizeof name);
    WritePanelValue(kValueDeviceInternalName, REG_SZ, "", 1);
    WritePanelValue(kValueMaxTransferSize, REG_DWORD, &transfer, sizeof transfer);
    // The driver's start, in its order.
    EXPECT_TRUE(service.DriverSend(panel.main(), WM_SET_SIMULATIONMODE, 0, 0));
    EXPECT_TRUE(service.DriverSend(panel.main(), WM_SEND_SCSIID, haId, target));
    EXPECT_TRUE(service.DriverSend(panel.main(), WM_SEND_INTERFACE, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return service.Count(0x28, 0x8C) > 0; }, 60000))
        << "no search through the service window";
    // Each search ends with the service data; a TEST UNIT READY the driver
    // refused is not tried again.
    EXPECT_TRUE(WaitFor([&] { return service.Count(0x00, 0x00) == service.Count(0x28, 0x8C); }, 10000))
        << service.Count(0x00, 0x00) << " TEST UNIT READY for " << service.Count(0x28, 0x8C) << " searches";
  }
  lockSti(1, 60000);
  EXPECT_EQ(unregisterDriver(h), 0);
}

// A driver started right after another driver's batch ended, with the
// panel open beside them: the first driver's end gives the scanner back to
// the panel, the second's start takes it again, and is not refused as busy.
TEST_F(DeskPanelTest, ADriverStartedRightAfterAnotherIsNotRefused) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  ASSERT_NE(panel.OpenDialog(), nullptr);
  const std::string folder = (g_scanner.Dir() / "again").string();
  vztest::ChildOutput run = vztest::RunChild(
      "pixcap.exe VZ5280II.dll open start timeout 60 scan " + folder + " end open start end close", 120000);
  std::string out = run.output;
  std::erase(out, '\r');
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  size_t starts = 0;
  for (size_t at = out.find("> start"); at != std::string::npos; at = out.find("> start", at + 1)) ++starts;
  EXPECT_EQ(starts, 2u) << out;
  EXPECT_NE(out.find(" sides of "), std::string::npos) << out;
}

// A program that asks the panel to let go of the scanner right after a
// driver's end, while the panel still waits for that driver's process to go
// (the adjustment tool started when a capture client ended), keeps the
// scanner: the take-back that ends the wait leaves it free, and the panel has
// it again once the program gives it back.
TEST_F(DeskPanelTest, AReleaseAskedWhileADriversEndIsAwaitedKeepsTheScannerFree) {
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  Link link;
  ASSERT_NE(link.module, nullptr);
  auto registerDriver = link.Fn<int32_t (*)()>("RegisterDriver");
  auto unregisterDriver = link.Fn<int32_t (*)(int32_t)>("UnregisterDriver");
  auto lockSti = link.Fn<int32_t (*)(int32_t, int32_t)>("LockSTI");
  auto heldByAnother = [] {
    vzsim::Scanner& scanner = vzsim::Scanner::instance();
    if (!scanner.lockDevice()) return true;
    scanner.unlockDevice();
    return false;
  };
  ASSERT_TRUE(WaitFor(heldByAnother, 20000)) << "the panel has not taken the scanner at its start";
  const int32_t h = registerDriver();
  ASSERT_NE(h, 0);
  HANDLE driverProcess = CreateMutexA(nullptr, FALSE, "VZ5280Cdriver_mutex");
  ASSERT_NE(driverProcess, nullptr);
  lockSti(0, 0);      // the driver's start
  lockSti(1, 60000);  // its end
  unregisterDriver(h);
  lockSti(0, 0);  // the other program's start
  EXPECT_FALSE(heldByAnother());
  // The panel saves the settings block when its wait for the driver's end is over.
  auto settingsSaved = [] {
    DRVSETTING s{};
    return ReadPanelBinary("ScanSetting", &s, sizeof s) || ReadPanelBinary("ScanSettingOld", &s, sizeof s);
  };
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kPanelKey, "ScanSetting");
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kPanelKey, "ScanSettingOld");
  ASSERT_FALSE(settingsSaved());
  CloseHandle(driverProcess);
  ASSERT_TRUE(WaitFor(settingsSaved, 30000)) << "the panel's wait for the driver's end did not end";
  EXPECT_FALSE(heldByAnother()) << "the panel took the scanner from the program that asked for it";
  lockSti(1, 60000);  // the other program's end
  EXPECT_TRUE(heldByAnother()) << "the panel did not take the scanner back";
}

// A driver started in this process holds the scanner: the panel reaches
// it only through the driver's service window, which serves the registered
// panel program and refuses any other process.
TEST_F(DeskPanelTest, TheServiceWindowServesOnlyThePanel) {
  const InstalledPanelProgram installed;
  ASSERT_TRUE(installed.Installed());
  PanelProcess panel("", installed.Program());
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  HMODULE module = LoadLibraryA("VZ5280II.dll");
  ASSERT_NE(module, nullptr);
  auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  ASSERT_NE(entry, nullptr);
  SDKDriverLink link{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  const uintptr_t handle = link.hDriver;
  ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  ASSERT_NE(FindWindowA("{736434CE-D583-43e8-9B8C-C9FD1583FC0F}", nullptr), nullptr);
  // The panel's count scan through the driver.
  Click(dialog, 1024);
  Click(dialog, 1018);
  Click(dialog, 1000);
  EXPECT_TRUE(WaitFor([] { return Button() == 3; }, 5000));
  EXPECT_TRUE(WaitFor([] { return Button() == 0; }, 60000));
  EXPECT_EQ(Digits(dialog), "00005");
  // Another program is refused.
  std::string peer = vztest::RunChild("servicepeer.exe inquiry", 60000).output;
  std::erase(peer, '\r');
  EXPECT_NE(peer.find("inquiry answer=0 "), std::string::npos) << peer;
  // A second driver goes while this one still runs: the panel waits for the
  // running driver's end off its window's thread and keeps answering.
  Link panelLink;
  const int32_t h = panelLink.Fn<int32_t (*)()>("RegisterDriver")();
  ASSERT_NE(h, 0);
  const ULONGLONG before = GetTickCount64();
  panelLink.Fn<int32_t (*)(int32_t)>("UnregisterDriver")(h);
  DWORD_PTR ignored;
  EXPECT_NE(SendMessageTimeoutA(panel.main(), WM_SET_PANELCOUNT, 42, 0, SMTO_ABORTIFHUNG, 3000, &ignored), 0);
  EXPECT_LT(GetTickCount64() - before, 2000u);
  EXPECT_TRUE(WaitFor([&] { return Digits(dialog) == "00042"; }, 3000)) << Digits(dialog);
  EXPECT_EQ(entry(handle, PIX_DRV_EDRIVER, 0, nullptr), 0);
  FreeLibrary(module);
}

// The panel feed: the driver waits for the operator's Start while the
// feeder is empty; Start after the sheet has come starts it, Stop ends the
// wait once the feeder is empty again, as an empty feeder ends a batch.
TEST_F(DeskPanelTest, StartAfterAManualFeedWaitStartsTheScan) {
  ScenarioFolder late("vzdeskpanel-late-",
                      "model VZ-5280CII\nconnection usb\n"
                      "sheet front=text size=a5 count=1\narrival sheet=1 at-ms=1500\n");
  PanelProcess panel;
  ASSERT_NE(panel.main(), nullptr);
  HWND dialog = panel.OpenDialog();
  ASSERT_NE(dialog, nullptr);
  auto waiting = [] {
    int32_t v = 0;
    return ReadPanelBinary("DriverStatus", &v, sizeof v) && (v & 0xFFFF) == 2;
  };
  vztest::ChildOutput scan;
  std::thread client([&] {
    scan = vztest::RunChild("pixcap.exe VZ5280II.dll open start set-long 0x1061 2 timeout 60 scan " +
                                (late.Dir() / "scan").string() + " end close",
                            120000);
  });
  // The driver waits for Start; the sheet comes meanwhile.
  EXPECT_TRUE(WaitFor(waiting, 30000));
  Sleep(2500);
  const ULONGLONG pressed = GetTickCount64();
  Click(dialog, 1000);
  EXPECT_EQ(Button(), 1);
  // The sheet is scanned, then the driver waits again and Stop ends it.
  EXPECT_TRUE(WaitFor([&] { return GetTickCount64() - pressed > 1000 && waiting(); }, 30000));
  Click(dialog, 1001);
  client.join();
  std::string out = scan.output;
  std::erase(out, '\r');
  // The batch ends on Stop as on an empty feeder, without an error.
  EXPECT_FALSE(scan.timedOut) << out;
  EXPECT_NE(out.find("scanned 1 sides of 1 sheets"), std::string::npos) << out;
  EXPECT_EQ(out.find(" error "), std::string::npos) << out;
  _putenv_s("VZSIM_SCENARIO", (g_scanner.Dir() / "scenario.txt").string().c_str());
}

}  // namespace
