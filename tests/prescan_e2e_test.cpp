// The panel's prescan under Wine: the installed panel program beside the
// virtual scanner and the driver in the capture client. The operator's Start
// hands the brightness left in the prescan back and the driver scans its
// page from the prescanned sheet, Stop
// ends the batch with the driver's no-page error and no page, and a panel
// that goes away during the prescan ends it the same way at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
#include "simscanner/tests/scenariofolder.h"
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
                         "sheet front=text back=text size=a5 count=2\n");

class PrescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vztest::StartWithoutPanel(kIni, kPanelSection, kDriverSection);
    ASSERT_TRUE(installed_.Installed());
    panel_ = std::make_unique<PanelProcess>("/NoSplash", installed_.Program());
    ASSERT_NE(panel_->main(), nullptr);
    const int32_t on = 1;
    WritePanelBinary(kValuePrescan, &on, sizeof on);
  }
  void TearDown() override {
    panel_.reset();
    WritePrivateProfileStringA(kPanelSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kDriverSection, nullptr, nullptr, kIni);
    DeletePanelKey();
  }

  // Scans a batch in grey at brightness 100 in the capture client while
  // `operate` acts on the prescan dialog; the client's output.
  std::string ScanWithPrescan(const std::function<void(HWND)>& operate) {
    const std::string folder = (g_scanner.Dir() / ("scan" + std::to_string(++runs_))).string();
    vztest::ChildOutput scan;
    std::atomic<bool> done{false};
    std::thread client([&] {
      scan = vztest::RunChild("pixcap.exe VZ5280II.dll open start set-long 0x502 100 timeout 120 scan " + folder +
                                  " get-long 0x502 end close",
                              240000);
      done = true;
    });
    HWND dialog = nullptr;
    EXPECT_TRUE(
        WaitFor([&] { return done || (dialog = FindWindowA(kPrescanDialogClass, nullptr)) != nullptr; }, 60000));
    if (dialog) operate(dialog);
    client.join();
    std::string out = scan.output;
    std::erase(out, '\r');
    return out;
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

TEST_F(PrescanTest, StartScansTheBatchWithTheBrightnessLeftInThePrescan) {
  const std::string out = ScanWithPrescan([](HWND dialog) {
    ASSERT_TRUE(SheetShown(dialog));
    DWORD_PTR ignored;
    EXPECT_NE(SendMessageTimeoutA(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 200),
                                  LPARAM(GetDlgItem(dialog, kBrightnessBar)), SMTO_ABORTIFHUNG, 10000, &ignored),
              0);
    EXPECT_EQ(vztest::TextOf(GetDlgItem(dialog, 1014)), "200");
    vztest::Click(dialog, kStart);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, 10000));
  });
  EXPECT_EQ(PrescanResult(), PRESCAN_OK);
  // The settings block the driver takes back holds the operator's value.
  DRVSETTING block{};
  ASSERT_TRUE(ReadPanelBinary(kValueScanSetting, &block, sizeof block));
  EXPECT_EQ(block.Brightness, 200);
  // The prescanned sheet comes out as the driver's own page: its line art
  // at the sheet's length (A5 at 200 dpi), not the prescan's grey lines.
  EXPECT_NE(out.find("side 1 sheet 1 front 1700x1654 line art 200 dpi"), std::string::npos) << out;
  EXPECT_EQ(out.find(" error "), std::string::npos) << out;
}

TEST_F(PrescanTest, StopEndsTheBatchWithoutAPage) {
  const std::string out = ScanWithPrescan([](HWND dialog) {
    ASSERT_TRUE(SheetShown(dialog));
    vztest::Click(dialog, kStop);
  });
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
  });
  const ULONGLONG after = GetTickCount64() - closed;
  EXPECT_NE(out.find("(-4401)"), std::string::npos) << out;
  EXPECT_NE(out.find("scanned 0 sides"), std::string::npos) << out;
  // The link notices the panel gone within its polls; the client then ends.
  EXPECT_LT(after, 20000u);
}

}  // namespace
