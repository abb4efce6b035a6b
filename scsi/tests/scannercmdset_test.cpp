// The driver-level command-set operations on a driver made of the command
// layer and the virtual scanner.
#include "scsi/scannercmdset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "isis/sdkprompt.h"
#include "isis/tests/isistest.h"
#include "scsi/sdkcmdlayer.h"
#include "scsi/tests/simdevice.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

// Puts the command layer over a simulated device and adds the command set under test. Both state
// flags start as false, which keeps the command set from sending anything until the fixture's Open
// sets them.
class TestScannerDriver : public SDKCommandLayerT<SimDevice>, public CScannerCommandSetT<TestScannerDriver> {
 public:
  int32_t m_nDialogNumber = 150;
  bool m_bStarted = false;
  bool m_bDevInitialized = false;
  char m_szModuleName[16] = "VZ5280II";
  fs::path cacheFile;
  std::vector<std::string> log;

  bool IsDriverLogOn() const override { return true; }
  void WriteLogFile(const char* text) override { log.emplace_back(text); }
  bool GetString(int32_t, char* text) {
    text[0] = 0;
    return false;
  }
  void SetSimulated(bool on) { m_bSimulated = on; }
  // While this is empty, the command set sends an INQUIRY of its own.
  std::vector<uint8_t> deviceInquiry;  // what an ASPI open keeps

 protected:
  fs::path GetCalibrationFile() override { return cacheFile; }
  std::span<const uint8_t> DeviceInquiryData() override { return deviceInquiry; }
};

// Gives each test a scanner, a driver and a randomly named folder, so a calibration cache left by
// one test cannot be found by another.
class ScannerCommandSet : public ::testing::Test {
 protected:
  ScannerCommandSet() {
    std::random_device rd;
    m_folder = fs::temp_directory_path() / ("vzcmdset_drv_" + std::to_string(rd()));
    fs::create_directories(m_folder);
    Connect("firmware 1.05\n");
    m_driver.cacheFile = m_folder / "GAMMA.DAT";
  }
  ~ScannerCommandSet() override {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  // Replaces the scanner and keeps the driver with its flags and tables, as if another device had
  // been plugged in. The driver's raw pointer must be renewed here, because the assignment
  // destroys the old scanner. The extra text is appended as scenario lines.
  void Connect(const std::string& extra) {
    m_scanner = std::make_unique<vzsim::Scanner>(
        vzsim::parseScenario("model VZ-5280CII\ncounters 777 1 1 1\n" + extra, "drv"), vzsim::makeMemoryStore());
    m_driver.scanner = m_scanner.get();
  }
  // Sends nothing; it sets the two flags that tell the command set a device is there.
  void Open() {
    m_driver.m_bStarted = true;
    m_driver.m_bDevInitialized = true;
  }

  fs::path m_folder;
  std::unique_ptr<vzsim::Scanner> m_scanner;
  // Declared after m_scanner and so destroyed before it, while the scanner it points to still
  // exists.
  TestScannerDriver m_driver;
};

TEST_F(ScannerCommandSet, NothingIsSentBeforeTheDeviceIsOpen) {
  EXPECT_EQ(m_driver.GetTotalScanningCount(), 0u);
  EXPECT_EQ(m_driver.ReadAutoLength(), 0u);
  m_driver.m_nDialogNumber = 151;
  m_driver.CheckScannerModel();
  // With no INQUIRY data there is no "DE" revision, so model 151 gets 1.
  EXPECT_EQ(m_driver.m_nColorDuplexSecond, 1);
  EXPECT_EQ(m_driver.commands, 0);

  Open();
  EXPECT_EQ(m_driver.GetTotalScanningCount(), 777u);
}

TEST_F(ScannerCommandSet, ModelCheckReadsTheInquiryOfTheOpenDevice) {
  Connect("firmware DE12\n");
  m_driver.m_nDialogNumber = 151;
  m_driver.CheckScannerModel();  // at NewDriver: no device yet
  EXPECT_EQ(m_driver.m_bRevisionDE, 0);
  EXPECT_EQ(m_driver.m_nColorDuplexSecond, 1);

  Open();
  m_driver.CheckScannerModel();  // at StartDriver: the scanner's revision counts
  EXPECT_EQ(m_driver.m_bRevisionDE, 1);
  EXPECT_EQ(m_driver.m_nColorDuplexSecond, 3);
  EXPECT_EQ(m_driver.GetCheckedInquiryData().size(), 36u);

  // Data the device layer kept at open is used as it is.
  m_driver.deviceInquiry.assign(36, ' ');
  std::memcpy(&m_driver.deviceInquiry[32], "1.05", 4);
  const int sent = m_driver.commands;
  m_driver.CheckScannerModel();
  EXPECT_EQ(m_driver.commands, sent);
  EXPECT_EQ(m_driver.m_bRevisionDE, 0);
  EXPECT_EQ(m_driver.m_nColorDuplexSecond, 1);
}

TEST_F(ScannerCommandSet, CommandErrorsAreThrown) {
  // The fault hits the first two INQUIRY commands. The two calls expected to fail use it up, and
  // the third one succeeds.
  Connect("fault sense key=5 asc=0x24 ascq=0 on=0x12 count=2\n");
  Open();
  // A marker value: it must survive the failed read, which shows that the stored block is replaced
  // only on success.
  m_driver.m_ExtendedInquiry[28] = 0x11;
  EXPECT_EQ(CodeOf([&] { m_driver.GetExtendedInquiry(); }), -4706);
  EXPECT_EQ(m_driver.m_ExtendedInquiry[28], 0x11);
  uint8_t inquiry[36];
  EXPECT_EQ(CodeOf([&] { m_driver.ExecInquiry(inquiry); }), -4706);
  EXPECT_EQ(CodeOf([&] { m_driver.GetExtendedInquiry(); }), 0);
  EXPECT_EQ(m_driver.m_ExtendedInquiry[28], 0xF4);

  // A table needs 256 values; with 255 the call throws before the scanner's answer could matter.
  EXPECT_EQ(CodeOf([&] { m_driver.SendGammaTable(std::vector<long>(255, 0), 0); }), PIX_ERR_PARAM);
  EXPECT_EQ(m_driver.SendGammaTable(std::vector<long>(256, 9), 11), 0);
  EXPECT_EQ(m_scanner->snapshot().gamma[11][0], 9);
  // Index 11 was stored in slot 11, but 12 lands in slot 6.
  EXPECT_EQ(m_driver.SendGammaTable(std::vector<long>(256, 7), 12), 0);  // colour 0 of the back side
  EXPECT_EQ(m_scanner->snapshot().gamma[6][0], 7);
}

#ifdef _WIN32
// A gamma table the scanner refuses is told in a box over the application's
// active window.
TEST_F(ScannerCommandSet, AFailedGammaSendIsShownOverTheActiveWindow) {
  HWND window = CreateWindowExA(0, "STATIC", "application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetActiveWindow(window);
  if (GetActiveWindow() != window) {
    DestroyWindow(window);
    GTEST_SKIP() << "no window can be made active here";
  }
  std::vector<SDKPromptRequest> boxes;
  // The handler refers to the local boxes vector, so the previous one has to be put back before
  // the test ends.
  const SDKPromptHandler previous = SDKSetPromptHandler([&](const SDKPromptRequest& r) {
    boxes.push_back(r);
    return SDK_ANSWER_OK;
  });
  Connect("fault sense key=3 asc=0x80 ascq=2 on=0x2A\n");
  Open();
  // A refusal by the scanner is shown and returned as a code, unlike the wrong table size, which
  // is thrown.
  EXPECT_EQ(m_driver.SendGammaTable(std::vector<long>(256, 1), 0), -4702);
  // Restored ahead of the ASSERT below, since a failing ASSERT leaves the test at once.
  SDKSetPromptHandler(previous);
  DestroyWindow(window);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, window);
}
#endif

TEST_F(ScannerCommandSet, CalibrationTablesLoadOnceAndComeBackFromTheCache) {
  Open();
  m_driver.LoadBrightnessContrastData();
  m_driver.LoadBrightnessContrastData();
  EXPECT_EQ(m_driver.reads, 95);  // the INQUIRY for the version text, then every table once
  EXPECT_TRUE(m_driver.IsCalibrationLoaded());
  EXPECT_EQ(fs::file_size(m_driver.cacheFile), 24320u);
  ASSERT_NE(m_driver.GetContrastTableSlot(2, 0), nullptr);
  // Slice tables exist for levels 0 and 1. Past them the slot pointer itself is null, whereas a
  // freed table, as checked further down, has a valid slot with nothing in it.
  EXPECT_EQ(m_driver.GetSliceTableSlot(2), nullptr);

  m_driver.FreeBrightnessContrastData();
  EXPECT_FALSE(m_driver.IsCalibrationLoaded());
  EXPECT_EQ(m_driver.GetSliceTableSlot(0)->get(), nullptr);
  // Counting starts again, so the zero below also proves that the version text is not asked for a
  // second time.
  m_driver.reads = 0;
  m_driver.LoadBrightnessContrastData();
  EXPECT_EQ(m_driver.reads, 0);
  EXPECT_NE(m_driver.GetSliceTableSlot(0)->get(), nullptr);
}

TEST_F(ScannerCommandSet, CacheIsKeyedByTheScannerOrTheSimulatedConnection) {
  // The simulated connection has its own key: a real scanner never takes its tables.
  m_driver.SetSimulated(true);
  // The device is not open at this point, so these tables are produced without a scanner.
  m_driver.LoadBrightnessContrastData();
  std::string header(256, '\0');
  {
    std::ifstream in(m_driver.cacheFile, std::ios::binary);
    in.read(header.data(), 256);
  }
  // The key is text ended by a null within the 256-byte header; c_str() cuts off the rest before
  // the comparison.
  EXPECT_EQ(std::string(header.c_str()), "VZ5280II simulation mode");
  m_driver.FreeBrightnessContrastData();

  m_driver.SetSimulated(false);
  Open();
  m_driver.reads = 0;
  m_driver.LoadBrightnessContrastData();
  // The file still holds the simulated key, which does not match this scanner, so every table is
  // read anew.
  EXPECT_EQ(m_driver.reads, 95);  // the INQUIRY for the version text, then every table
  m_driver.FreeBrightnessContrastData();

  // A scanner whose version cannot be read keeps no cache at all.
  fs::remove(m_driver.cacheFile);
  // The old cache is already deleted, so a file found at the end could have come only from this
  // load.
  Connect("fault sense key=5 asc=0x24 ascq=0 on=0x12 count=0\n");
  m_driver.CheckScannerModel();  // the INQUIRY fails: no data
  m_driver.LoadBrightnessContrastData();
  EXPECT_TRUE(m_driver.IsCalibrationLoaded());
  EXPECT_FALSE(fs::exists(m_driver.cacheFile));
}

TEST_F(ScannerCommandSet, ThresholdErrorIsThrownAndTheNextLoadStartsOver) {
  // The fault lets 93 READ commands pass and fails the 94th, the last table of a full load. With a
  // count of 1 it is gone for the second attempt.
  Connect("fault sense key=3 asc=0x80 ascq=2 on=0x28 after=93 count=1\n");
  Open();
  EXPECT_EQ(CodeOf([&] { m_driver.LoadBrightnessContrastData(); }), -4702);
  // Although 93 tables arrived, a load that broke off does not count as loaded, so the next call
  // does not settle for a partial set.
  EXPECT_FALSE(m_driver.IsCalibrationLoaded());
  EXPECT_EQ(CodeOf([&] { m_driver.LoadBrightnessContrastData(); }), 0);
  EXPECT_TRUE(m_driver.IsCalibrationLoaded());
}

}  // namespace
}  // namespace vz
