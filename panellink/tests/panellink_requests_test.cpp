// The operator's requests through the DLL: the button wait, the prescan
// request, the count-only and Separator boxes, the help path and the
// service data read from the virtual scanner.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "panellinktest.h"
#include "simscanner/tests/scenariofolder.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Presses a button as the panel does: after the wait has reset Button to 0.
std::thread PressAfterReset(int32_t button) {
  return std::thread([button] {
    for (int i = 0; i < 200 && PanelInt(kValueButton) != 0; ++i) Sleep(10);
    Sleep(150);
    WritePanelBinary(kValueButton, &button, sizeof button);
  });
}

using ButtonTest = PanelLinkTest;

TEST_F(ButtonTest, WaitEndsOnTheButtonTheTimeOutOrAMissingPanel) {
  const int32_t h = Handle();
  const int32_t stale = 9;
  {
    TestPanel panel;
    for (int32_t button : {1, 2, 3}) {
      WritePanelBinary(kValueButton, &stale, sizeof stale);
      std::thread press = PressAfterReset(button);
      EXPECT_EQ(WaitForPanelButton(h, 5000), button);
      press.join();
      EXPECT_EQ(GetPanelStatusInfo(), button);
    }
    // Counted in sleeps of 100 ms: three of them for 250 ms.
    const auto start = Clock::now();
    EXPECT_EQ(WaitForPanelButton(h, 250), -2);
    EXPECT_GE(MillisSince(start), 290);
    EXPECT_EQ(PanelInt(kValueButton), 0);
    EXPECT_EQ(SetPanelStatusInfo(2), 0);
    EXPECT_EQ(GetPanelStatusInfo(), 2);
  }
  // No panel: the value is not read, the wait ends after one sleep.
  EXPECT_EQ(GetPanelStatusInfo(), 0);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForPanelButton(h, -1), -1);
  EXPECT_LT(MillisSince(start), 1000);
}

using PrescanTest = PanelLinkTest;

// A panel that runs the prescan dialog in its handler and, after `millis`,
// writes the operator's outcome.
TestPanel::Options PrescanPanel(int32_t outcome, DWORD millis) {
  TestPanel::Options options;
  options.onMessage = [outcome, millis](TestPanel& panel, const PanelMessage& m) {
    if (m.message != WM_PRESCAN_DIALOG) return;
    panel.OpenWindow(kPrescanDialogClass);
    Sleep(millis);
    WritePanelBinary(kValuePrescanResult, &outcome, sizeof outcome);
  };
  return options;
}

TEST_F(PrescanTest, OutcomesOfThePrescanRequest) {
  const int32_t h = Handle();
  EXPECT_EQ(PrescanDialog(h, 0, 0), PRESCAN_PANELNOTFOUND);
  EXPECT_EQ(IsPrescanChecked(h), -2);
  {
    TestPanel panel(PrescanPanel(PRESCAN_OK, 300));
    panel.ClearMessages();
    // Asked only if the box is checked, and it is not: nothing is sent.
    const int32_t unchecked = 0;
    WritePanelBinary(kValuePrescan, &unchecked, sizeof unchecked);
    EXPECT_EQ(IsPrescanChecked(h), 0);
    EXPECT_EQ(PrescanDialog(h, 0, 1), PRESCAN_NOTCHECKED);
    EXPECT_TRUE(panel.Messages().empty());

    const int32_t checked = 1;
    WritePanelBinary(kValuePrescan, &checked, sizeof checked);
    EXPECT_EQ(IsPrescanChecked(h), 1);
    EXPECT_EQ(PrescanDialog(h, 0x55, 1), PRESCAN_OK);
    EXPECT_EQ(panel.Messages(), (std::vector<PanelMessage>{{WM_PRESCAN_DIALOG, 0x55, 1}}));
    EXPECT_EQ(PanelInt(kValuePrescanResult), PRESCAN_OK);
  }
  {
    TestPanel panel(PrescanPanel(PRESCAN_CANCEL, 0));
    EXPECT_EQ(PrescanDialog(h, 0, 0), PRESCAN_CANCEL);
  }
  {
    TestPanel panel(PrescanPanel(-1, 0));
    EXPECT_EQ(PrescanDialog(h, 0, 0), -1);
  }
}

// The panel's modal dialog outlasts the message's time-out; the request
// goes on polling until the outcome is written.
TEST_F(PrescanTest, ADialogLongerThanTheSendTimeOutStillGivesItsOutcome) {
  const int32_t h = Handle();
  TestPanel panel(PrescanPanel(PRESCAN_OK, 6000));
  const auto start = Clock::now();
  EXPECT_EQ(PrescanDialog(h, 0, 0), PRESCAN_OK);
  EXPECT_GE(MillisSince(start), 5900);
}

TEST_F(PrescanTest, PanelEndingOrDriverCancellingEndsThePendingRequest) {
  const int32_t h = Handle();
  {
    TestPanel::Options options;
    options.onMessage = [](TestPanel& panel, const PanelMessage& m) {
      if (m.message == WM_PRESCAN_DIALOG) panel.DestroyMainWindow();
    };
    TestPanel panel(options);
    EXPECT_EQ(PrescanDialog(h, 0, 0), PRESCAN_CANCEL);
    EXPECT_EQ(PanelInt(kValuePrescanResult), PRESCAN_PENDING);  // left as it was
  }
  {
    TestPanel panel;  // never writes an outcome
    std::atomic<bool> cancel{false};
    ASSERT_EQ(SetPanelCancelCheck(
                  h, [](void* c) -> int32_t { return static_cast<std::atomic<bool>*>(c)->load(); }, &cancel),
              0);
    std::thread driver([&] {
      Sleep(400);
      cancel = true;
    });
    const auto start = Clock::now();
    EXPECT_EQ(PrescanDialog(h, 0, 0), PRESCAN_CANCEL);
    EXPECT_LT(MillisSince(start), 3000);
    driver.join();
    EXPECT_EQ(SetPanelCancelCheck(h, nullptr, nullptr), 0);
  }
}

using BoxesTest = PanelLinkTest;

TEST_F(BoxesTest, SeparatorAndCountOnlyAreReadOnlyWithThePanelDialog) {
  const uint8_t on = 1;
  WritePanelBinary(kValueSeparator, &on, 1);
  WritePanelBinary(kValueCountOnly, &on, 1);
  {
    TestPanel panel;  // main window only, no panel dialog
    EXPECT_EQ(GetSeparatorStatus(), 0);
    EXPECT_EQ(GetCountOnlyStatus(), 0);
    EXPECT_TRUE(panel.Messages().empty());
  }
  uint8_t separator = 0xAA;
  ASSERT_TRUE(ReadPanelBinary(kValueSeparator, &separator, 1));
  EXPECT_EQ(separator, 1);  // left alone

  TestPanel::Options options;
  options.withDialog = true;
  TestPanel panel(options);
  EXPECT_EQ(GetCountOnlyStatus(), 1);
  EXPECT_EQ(GetSeparatorStatus(), 1);
  ASSERT_TRUE(ReadPanelBinary(kValueSeparator, &separator, 1));
  EXPECT_EQ(separator, 0);  // taken and cleared, and the panel told
  EXPECT_EQ(panel.Messages(), (std::vector<PanelMessage>{{WM_GET_SEPARATORSTATUS, 0, 0}}));
  EXPECT_EQ(GetSeparatorStatus(), 0);
}

// Help files under the programs folder of the prefix, and the language in
// SETSCAN.INI; both put back afterwards.
class HelpPathTest : public PanelLinkTest {
 protected:
  void SetUp() override {
    PanelLinkTest::SetUp();
    GetPrivateProfileStringA("Options", "iLanguage", "", savedLanguage_, sizeof savedLanguage_, "SETSCAN.INI");
    char programs[MAX_PATH] = {};
    DWORD size = sizeof programs;
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                           RRF_RT_REG_SZ, nullptr, programs, &size),
              ERROR_SUCCESS);
    help_ = std::filesystem::path(programs) / "Zerin Electronics" / "Help";
  }
  void TearDown() override {
    std::error_code ec;
    for (const char* f : {"0407", "0007", "0009"}) {
      std::filesystem::remove(help_ / f / kFile, ec);
      std::filesystem::remove(help_ / f, ec);  // only when empty
    }
    WritePrivateProfileStringA("Options", "iLanguage", savedLanguage_[0] ? savedLanguage_ : nullptr, "SETSCAN.INI");
    PanelLinkTest::TearDown();
  }
  std::string Place(const char* folder) {
    std::filesystem::create_directories(help_ / folder);
    const auto path = help_ / folder / kFile;
    std::ofstream(path) << "help";
    return path.string();
  }
  static constexpr const char* kFile = "vzlinktest.hlp";
  std::filesystem::path help_;
  char savedLanguage_[32] = {};
};

TEST_F(HelpPathTest, LanguageFolderThenPrimaryThenEnglishThenTheBareName) {
  WritePrivateProfileStringA("Options", "iLanguage", "1031", "SETSCAN.INI");  // 0x0407
  EXPECT_EQ(GetDriverLangID(), 0x0407);
  char out[260];
  EXPECT_EQ(GetDriverHelpPath(out, kFile), int32_t(std::strlen(kFile)));
  EXPECT_STREQ(out, kFile);

  const std::string english = Place("0009");
  EXPECT_EQ(GetDriverHelpPath(out, kFile), int32_t(english.size()));
  EXPECT_STREQ(out, english.c_str());
  const std::string primary = Place("0007");
  GetDriverHelpPath(out, kFile);
  EXPECT_STREQ(out, primary.c_str());
  const std::string full = Place("0407");
  GetDriverHelpPath(out, kFile);
  EXPECT_STREQ(out, full.c_str());
  // Without an output only the length is answered.
  EXPECT_EQ(GetDriverHelpPath(nullptr, kFile), int32_t(full.size()));

  // A file name that would overflow a path gives the name, cut to fit.
  const std::string huge(600, 'h');
  EXPECT_EQ(GetDriverHelpPath(out, huge.c_str()), 259);
  EXPECT_EQ(std::strlen(out), 259u);
  EXPECT_EQ(GetDriverHelpPath(out, nullptr), 0);
}

using ServiceDataTest = PanelLinkTest;

TEST_F(ServiceDataTest, ReadsTheFourNumbersOfTheScanner) {
  const ScenarioFolder scenario("vzlinksvc-", "connection scsi\nscsi 0 4\noffset 200\ncounters 2147483649 20 21 3\n");
  const uint8_t address[3] = {0, 4, 0};
  uint32_t n1 = 9, n2 = 9, n3 = 9, n4 = 9;
  EXPECT_EQ(ScannerReadServiceData(address, &n1, &n2, &n3, &n4), 1);
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(n2, 2147483649u);
  EXPECT_EQ(n3, 20u);
  EXPECT_EQ(n4, 21u);
  // Outputs may be left out.
  EXPECT_EQ(ScannerReadServiceData(address, nullptr, &n2, nullptr, nullptr), 1);
  EXPECT_EQ(n2, 2147483649u);

  // Nobody at the address: the request fails and the numbers are zero.
  const uint8_t nobody[3] = {0, 6, 0};
  n1 = 9;
  EXPECT_EQ(ScannerReadServiceData(nobody, &n1, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(n1, 0u);
  EXPECT_EQ(ScannerReadServiceData(nullptr, &n1, nullptr, nullptr, nullptr), 0);
}

TEST_F(ServiceDataTest, AReadThatNeverCompletesIsAbortedWithinItsBound) {
  const ScenarioFolder scenario("vzlinksvchang-", "connection scsi\nscsi 0 4\nfault hang on=0x28 count=0\n");
  const uint8_t address[3] = {0, 4, 0};
  uint32_t n1 = 9;
  const auto start = Clock::now();
  EXPECT_EQ(ScannerReadServiceData(address, &n1, nullptr, nullptr, nullptr), 2);  // aborted
  EXPECT_LT(MillisSince(start), 15000);
  EXPECT_EQ(n1, 0u);
}

}  // namespace
