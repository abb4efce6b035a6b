// The panel's prescan under Wine: the installed panel program beside the
// virtual scanner and the driver in the capture client. The operator's Start
// hands the brightness left in the prescan to the driver, which scans the
// prescanned sheet and every sheet after it with it; Stop ends the batch
// with the driver's no-page error and no page, and a panel that goes away
// during the prescan ends it the same way at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/TextEnhanced.h"
#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/bilevelfile.h"
#include "tests/childoutput.h"
#include "tests/panelprogram.h"

namespace {

using vztest::InstalledPanelProgram;
using vztest::PanelProcess;
using vztest::WaitFor;

const int g_unattended = _putenv("VZ_UNATTENDED=1");
constexpr const char* kIni = "SETSCAN.INI";
constexpr const char* kDriverSection = "VZ5280II";
constexpr const char* kPanelSection = "VZ5280";
constexpr int kBrightnessBar = 1013, kStart = 1000, kStop = 1001;

ScenarioFolder g_scanner("vzprescan-",
                         "model VZ-5280CII\nconnection usb\nrefill yes\n"
                         "sheet front=photo back=text size=a5 count=2\n");

class PrescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vztest::StartWithoutPanel(kIni, kPanelSection, kDriverSection);
    ASSERT_TRUE(installed_.Installed());
    panel_ = std::make_unique<PanelProcess>("/NoSplash", installed_.Program());
    ASSERT_NE(panel_->main(), nullptr);
  }
  void TearDown() override {
    panel_.reset();
    WritePrivateProfileStringA(kPanelSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kDriverSection, nullptr, nullptr, kIni);
    DeletePanelKey();
  }

  struct Batch {
    std::string output;  // the capture client's
    std::string folder;  // its side files
  };

  // Scans a batch of line art at brightness 100 in the capture client while
  // `operate` acts on the prescan dialog.
  Batch ScanWithPrescan(const std::function<void(HWND)>& operate) {
    // Each prescan clears the panel's Prescan option.
    const int32_t on = 1;
    WritePanelBinary(kValuePrescan, &on, sizeof on);
    Batch batch;
    batch.folder = (g_scanner.Dir() / ("scan" + std::to_string(++runs_))).string();
    vztest::ChildOutput scan;
    std::atomic<bool> done{false};
    std::thread client([&] {
      scan = vztest::RunChild(
          "pixcap.exe VZ5280II.dll open start set-long 0x502 100 timeout 120 scan " + batch.folder + " end close",
          240000);
      done = true;
    });
    HWND dialog = nullptr;
    EXPECT_TRUE(
        WaitFor([&] { return done || (dialog = FindWindowA(kPrescanDialogClass, nullptr)) != nullptr; }, 60000));
    EXPECT_NE(dialog, nullptr) << "no prescan dialog";
    if (dialog) operate(dialog);
    client.join();
    batch.output = scan.output;
    std::erase(batch.output, '\r');
    return batch;
  }

  InstalledPanelProgram installed_;
  std::unique_ptr<PanelProcess> panel_;
  int runs_ = 0;
};

// The prescan's sheet is in and shown: the bars are live again.
bool SheetShown(HWND dialog) {
  return WaitFor([&] { return IsWindowEnabled(GetDlgItem(dialog, kBrightnessBar)) != 0; }, 60000);
}

int32_t PrescanResult() {
  int32_t v = 0;
  return ReadPanelBinary(kValuePrescanResult, &v, sizeof v) ? v : -99;
}

// Start in the prescan dialog with the brightness bar at `brightness`.
std::function<void(HWND)> StartAt(int brightness) {
  return [brightness](HWND dialog) {
    ASSERT_TRUE(SheetShown(dialog));
    DWORD_PTR ignored;
    EXPECT_NE(SendMessageTimeoutA(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, brightness),
                                  LPARAM(GetDlgItem(dialog, kBrightnessBar)), SMTO_ABORTIFHUNG, 10000, &ignored),
              0);
    EXPECT_EQ(vztest::TextOf(GetDlgItem(dialog, 1014)), std::to_string(brightness));
    vztest::Click(dialog, kStart);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, 10000));
  };
}

TEST_F(PrescanTest, StartScansEverySheetWithTheBrightnessLeftInThePrescan) {
  const char* const kSides[] = {"0001-sheet001-front.tif", "0002-sheet002-front.tif"};
  // The same batch started at the batch's own brightness, then at a
  // brighter one: the second differs from the first only by the operator's
  // change in the prescan.
  std::vector<uint64_t> black[2];
  for (int run = 0; run < 2; ++run) {
    const int brightness = run == 0 ? 100 : 200;
    SCOPED_TRACE(brightness);
    const Batch batch = ScanWithPrescan(StartAt(brightness));
    EXPECT_EQ(PrescanResult(), PRESCAN_OK);
    // The settings block the driver takes back holds the operator's value.
    DRVSETTING block{};
    ASSERT_TRUE(ReadPanelBinary(kValueScanSetting, &block, sizeof block));
    EXPECT_EQ(block.Brightness, brightness);
    // Both sheets come out as the driver's own pages, the prescanned one
    // too: line art at the sheet's length (A5 at 200 dpi), not the
    // prescan's grey lines.
    const std::string& out = batch.output;
    EXPECT_NE(out.find("side 1 sheet 1 front 1700x1654 line art 200 dpi"), std::string::npos) << out;
    EXPECT_NE(out.find("side 2 sheet 2 front 1700x1654 line art 200 dpi"), std::string::npos) << out;
    EXPECT_NE(out.find("scanned 2 sides of 2 sheets"), std::string::npos) << out;
    EXPECT_EQ(out.find(" error "), std::string::npos) << out;
    for (const char* side : kSides) {
      const std::optional<uint64_t> count = vztest::BlackPixels(batch.folder + "\\" + side);
      ASSERT_TRUE(count.has_value()) << side;
      EXPECT_GT(*count, 1000u) << side;  // a picture, not a blank page
      black[run].push_back(*count);
    }
  }
  // The operator's brightness reaches the pages themselves: the prescanned
  // sheet (binarised by the driver from the prescan's grey) and the next one
  // (by the scanner) both come out clearly lighter than at brightness 100.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_LT(double(black[1][i]), 0.9 * double(black[0][i]))
        << kSides[i] << ": " << black[1][i] << " black at 200, " << black[0][i] << " at 100";
}

TEST_F(PrescanTest, StopEndsTheBatchWithoutAPage) {
  const std::string out = ScanWithPrescan([](HWND dialog) {
                            ASSERT_TRUE(SheetShown(dialog));
                            vztest::Click(dialog, kStop);
                          }).output;
  EXPECT_EQ(PrescanResult(), PRESCAN_CANCEL);
  EXPECT_NE(out.find("(-4401)"), std::string::npos) << out;
  EXPECT_NE(out.find("scanned 0 sides"), std::string::npos) << out;
}

TEST_F(PrescanTest, APanelClosedDuringThePrescanEndsTheBatchAtOnce) {
  ULONGLONG closed = 0;
  const std::string out = ScanWithPrescan([&](HWND dialog) {
                            ASSERT_TRUE(SheetShown(dialog));
                            closed = GetTickCount64();
                            PostMessageA(panel_->main(), WM_CLOSE_PANEL, 0, 0);
                          }).output;
  const ULONGLONG after = GetTickCount64() - closed;
  EXPECT_NE(out.find("(-4401)"), std::string::npos) << out;
  EXPECT_NE(out.find("scanned 0 sides"), std::string::npos) << out;
  // The link notices the panel gone within its polls; the client then ends.
  EXPECT_LT(after, 20000u);
}

// The prescan dialog of this panel (one that an ended panel left may still
// be on its way out).
HWND PrescanDialogOf(const PanelProcess& panel) {
  for (HWND w = FindWindowExA(nullptr, nullptr, kPrescanDialogClass, nullptr); w;
       w = FindWindowExA(nullptr, w, kPrescanDialogClass, nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == panel.threadId()) return w;
  return nullptr;
}

// The panel's own prescan, asked for as a driver asks (no driver runs): the
// panel scans through the bridge. Returns the dialog once its sheet shows.
HWND PrescanShown(const PanelProcess& panel) {
  // A sheet in the scanner for it: an earlier batch may have taken the last
  // one; the feeder is found empty and filled again, as at a batch's end.
  vzsim::Scanner& scanner = vzsim::Scanner::instance();
  const uint8_t load[10] = {0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}, unload[10] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (scanner.execute(load, vzsim::Direction::None, {}).status != 0) {
    scanner.execute(unload, vzsim::Direction::None, {});
    scanner.execute(load, vzsim::Direction::None, {});
  }
  PostMessageA(panel.main(), WM_PRESCAN_DIALOG, 0, 0);
  HWND dialog = nullptr;
  if (!WaitFor([&] { return (dialog = PrescanDialogOf(panel)) != nullptr; }, 20000)) return nullptr;
  return SheetShown(dialog) ? dialog : nullptr;
}

HWND CaptureOf(const PanelProcess& panel) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(panel.threadId(), &info) ? info.hwndCapture : nullptr;
}

// A point of the dialog's client area in the middle of a control.
LPARAM Middle(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ScreenToClient(dialog, &at);
  return MAKELPARAM(at.x, at.y);
}

// Over the sheet's image the dialog holds the mouse (it shows the zoom
// cursor); elsewhere it lets it go. Memory that runs out while the sheet is
// rendered again after a bar's change is told once in a box; the dialog
// keeps its preview and goes on, and so does the panel.
TEST_F(PrescanTest, TheMouseOverTheImageAndMemoryRunningOut) {
  panel_.reset();
  vztest::PromptLog prompts(kIni);
  _putenv_s("VZ_PANEL_RENDER_NOMEM", "2");  // the first render finds memory, every later one none
  panel_ = std::make_unique<PanelProcess>("/NoSplash", installed_.Program());
  _putenv_s("VZ_PANEL_RENDER_NOMEM", "");
  ASSERT_NE(panel_->main(), nullptr);
  HWND dialog = PrescanShown(*panel_);
  ASSERT_NE(dialog, nullptr);

  DWORD_PTR ignored;
  SendMessageTimeoutA(dialog, WM_MOUSEMOVE, 0, Middle(dialog, 1029), SMTO_ABORTIFHUNG, 10000, &ignored);
  EXPECT_EQ(CaptureOf(*panel_), dialog);
  SendMessageTimeoutA(dialog, WM_MOUSEMOVE, 0, Middle(dialog, 1025), SMTO_ABORTIFHUNG, 10000, &ignored);
  EXPECT_EQ(CaptureOf(*panel_), nullptr);

  for (const int brightness : {90, 160, 200}) {
    EXPECT_NE(SendMessageTimeoutA(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, brightness),
                                  LPARAM(GetDlgItem(dialog, kBrightnessBar)), SMTO_ABORTIFHUNG, 10000, &ignored),
              0);
  }
  EXPECT_EQ(prompts.Boxes("Not enough memory.").size(), 1u);
  EXPECT_TRUE(IsWindow(dialog));
  vztest::Click(dialog, kStop);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, 10000));
  EXPECT_EQ(PrescanResult(), PRESCAN_CANCEL);
  EXPECT_FALSE(panel_->Ended());
}

// The text-enhancement parameters, edited from a text-enhanced prescan,
// are stored only where the set's key exists: the panel never makes it.
TEST_F(PrescanTest, TheTextEnhancementParametersAreStoredOnlyInAnExistingSet) {
  const std::string front = std::string(vzdev::kEngineParameterKey) + "\\Front";
  RegDeleteTreeA(HKEY_CURRENT_USER, vzdev::kEngineParameterKey);
  WritePrivateProfileStringA(kPanelSection, "TextEnhancedParam", "1", kIni);
  // Text enhanced by the engine, as a driver sets it.
  DWORD_PTR ignored;
  for (auto [message, bit, value] :
       {std::tuple{WM_SEND_SETTING, DRVSET_MODEEX, 1}, std::tuple{WM_SEND_SETTINGEX, DRVSET_TEXTENHANCE_MODE, 0}})
    SendMessageTimeoutA(panel_->main(), message, bit, value, SMTO_ABORTIFHUNG, 10000, &ignored);
  const auto edit = [&](const char* value) {
    // The dialog's own; the parameter dialog opens on a right click beside
    // the image.
    PostMessageA(panel_->main(), WM_PRESCAN_DIALOG, 0, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = PrescanDialogOf(*panel_)) != nullptr; }, 20000));
    PostMessageA(dialog, WM_RBUTTONDOWN, 0, Middle(dialog, 1025));
    HWND param = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (param = FindWindowA(nullptr, "Text Enhanced parameter")) != nullptr; }, 10000));
    SetDlgItemTextA(param, 1058, value);
    vztest::Click(param, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(param); }, 10000));
    // Stop ends the dialog once the scanner is done with the sheet.
    EXPECT_TRUE(WaitFor(
        [&] {
          vztest::Click(dialog, kStop);
          return !IsWindow(dialog);
        },
        60000));
  };
  edit("2.25");
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, front.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  if (k) RegCloseKey(k);
  // With the set there, the value lands in it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, front.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  edit("2.5");
  char stored[32] = {};
  DWORD size = sizeof stored;
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, front.c_str(), "Param8", RRF_RT_REG_SZ, nullptr, stored, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(stored, "2.5");
  RegDeleteTreeA(HKEY_CURRENT_USER, vzdev::kEngineParameterKey);
}

// The scanner the panel finds through the bridge has its colour capability
// read: a colour prescan on this scanner, which has it, sets the block's
// edge emphasis (a scanner without it gets 2).
TEST_F(PrescanTest, TheBridgesScannerHasItsColourCapabilityRead) {
  DWORD_PTR ignored;
  for (auto [bit, value] : {std::pair{DRVSET_MODEEX, 4}, std::pair{DRVSET_SAMPLESPERPIXEL, 3},
                            std::pair{DRVSET_BITSPERSAMPLE, 8}, std::pair{DRVSET_EDGEEMPHASIS, 5}})
    SendMessageTimeoutA(panel_->main(), WM_SEND_SETTING, bit, value, SMTO_ABORTIFHUNG, 10000, &ignored);
  const auto edge = [] { return vzsim::Scanner::instance().snapshot().scanPage36[7]; };
  PostMessageA(panel_->main(), WM_PRESCAN_DIALOG, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return edge() == 5; }, 20000)) << int(edge());
}

}  // namespace
