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
#include <vector>

#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"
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

}  // namespace
