// The command set through the driver's command layer against the virtual
// scanner: every block must be answered as the scanner answers it, the
// tables must land in their slots, and the scanner's errors must arrive as
// the driver's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "scsi/calibloader.h"
#include "scsi/cmdport.h"
#include "scsi/scannerops.h"
#include "scsi/sdkcmdlayer.h"
#include "scsi/tests/simdevice.h"
#include "simscanner/calibration.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

// The command layer on top of the simulated device, with its log lines kept in a vector so that a
// test can search them. The string lookup answers with empty text and false.
class SimDriver : public SDKCommandLayerT<SimDevice> {
 public:
  bool logOn = false;
  std::vector<std::string> log;
  bool IsDriverLogOn() const override { return logOn; }
  void WriteLogFile(const char* text) override { log.emplace_back(text); }
  bool GetString(int32_t, char* text) {
    text[0] = 0;
    return false;
  }
};

// DeviceInformation reads 1.05, 4321, 16800 and 0xF4 back, so they change together with its
// checks. The text ends with a newline so that a test can append lines; an appended firmware line
// takes the place of this one.
const char* const kScenario =
    "model VZ-5280CII\nfirmware 1.05\ncounters 4321 20 20 3\nautolength 16800\nfeatures 0xF4\n";

class SimScannerCmdSet : public ::testing::Test {
 protected:
  // Replaces the scanner and destroys the previous one. The driver holds a plain pointer, so it
  // has to be set again each time; the port stays bound to the same driver.
  void Connect(const std::string& scenarioText) {
    m_scanner =
        std::make_unique<vzsim::Scanner>(vzsim::parseScenario(scenarioText, "cmdset"), vzsim::makeMemoryStore());
    m_driver.scanner = m_scanner.get();
  }
  SimScannerCmdSet() {
    Connect(kScenario);
    std::random_device rd;
    // The random suffix keeps runs at the same time from sharing a calibration cache.
    m_folder = fs::temp_directory_path() / ("vzcmdset_sim_" + std::to_string(rd()));
    fs::create_directories(m_folder);
  }
  ~SimScannerCmdSet() override {
    std::error_code ec;
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    fs::remove_all(m_folder, ec);
  }
  std::string Version() {
    std::uint8_t inquiry[kInquiryDataSize] = {};
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(ExecInquiry(m_port, inquiry), 0);
    return ScannerVersionText(inquiry);
  }

  // Members are destroyed in reverse order, so the scanner outlives the driver that points to it,
  // and the driver outlives the port that refers to it.
  std::unique_ptr<vzsim::Scanner> m_scanner;
  SimDriver m_driver;
  CommandLayerPort<SimDriver> m_port{m_driver};
  fs::path m_folder;
};

TEST_F(SimScannerCmdSet, DeviceInformation) {
  EXPECT_EQ(Version(), "ZERIN VZ-5280CII Version 1.05");

  ExtendedInquiry ext{};
  ASSERT_EQ(GetExtendedInquiry(m_port, ext), 0);
  EXPECT_EQ(ext[28], 0xF4);  // bit 0x40 reported, the default setting 0 keeps it

  m_driver.logOn = true;
  EXPECT_EQ(GetTotalScanningCount(m_port, true, true), 4321u);
  EXPECT_EQ(ReadAutoLength(m_port, true), 16800u);
  // The trace names each block.
  auto traced = [&](const char* name) {
    return std::any_of(m_driver.log.begin(), m_driver.log.end(),
                       [&](const std::string& l) { return l.rfind(name, 0) == 0; });
  };
  EXPECT_TRUE(traced("GetServiceDataCDB"));
  EXPECT_TRUE(traced("ModeSelectCDB"));
}

TEST_F(SimScannerCmdSet, GammaTableReachesTheSelectedSlot) {
  std::vector<long> values(256);
  // A falling ramp differs from an identity table at every index, so a table left at identity
  // cannot pass.
  for (int i = 0; i < 256; ++i) values[i] = 255 - i;
  ASSERT_EQ(SendGammaWorker(m_port, values, 7), 0);
  const vzsim::ScannerState state = m_scanner->snapshot();
  EXPECT_TRUE(state.gammaDefined[7]);
  EXPECT_EQ(state.gamma[7][0], 255);
  EXPECT_EQ(state.gamma[7][255], 0);
  EXPECT_FALSE(state.gammaDefined[1]);
}

TEST_F(SimScannerCmdSet, CalibrationTablesArriveInTheirSlotsAndAreCached) {
  const std::string version = Version();
  const fs::path file = CalibrationFilePath(m_folder);
  CommandCalibrationReader reader(m_port);

  CalibrationData first(150);
  m_driver.reads = 0;
  ASSERT_EQ(first.LoadBrightnessContrastData(reader, file, version), 0);
  // One READ per table: 7 levels x 12 slots of contrast, 8 brightness and 2 slice tables make 94.
  EXPECT_EQ(m_driver.reads, 94);
  EXPECT_EQ(fs::file_size(file), 24320u);

  const CalibrationTables& t = first.Tables();
  for (int level = 1; level <= 7; ++level)
    for (int slot = 0; slot < 12; ++slot)
      for (int i : {0, 77, 128, 255})
        ASSERT_EQ((**t.GetContrastTableSlot(level, slot))[i], vzsim::factoryContrast(level, slot, i))
            << "level " << level << " slot " << slot << " i " << i;
  for (int code = 0; code < 8; ++code)
    for (int i : {0, 100, 255})
      ASSERT_EQ((**t.GetBrightnessTableSlot(code))[i], vzsim::factoryBrightness(code, i)) << code;
  for (int side = 0; side < 2; ++side)
    for (int i : {0, 200}) ASSERT_EQ((**t.GetSliceTableSlot(side))[i], vzsim::factorySlice(side, i)) << side;

  // The next start takes every table from the cache and asks the scanner nothing.
  CalibrationData second(150);
  // The count runs on across loads, so it is cleared before each one that is checked.
  m_driver.reads = 0;
  ASSERT_EQ(second.LoadBrightnessContrastData(reader, file, version), 0);
  EXPECT_EQ(m_driver.reads, 0);
  EXPECT_EQ(**second.Tables().GetContrastTableSlot(5, 9), **t.GetContrastTableSlot(5, 9));
  EXPECT_EQ(**second.Tables().GetSliceTableSlot(1), **t.GetSliceTableSlot(1));

  // Another firmware revision does not take the cached tables.
  Connect(std::string(kScenario) + "firmware 1.06\n");
  const std::string newVersion = Version();
  ASSERT_NE(newVersion, version);
  CalibrationData third(150);
  m_driver.reads = 0;
  ASSERT_EQ(third.LoadBrightnessContrastData(reader, file, newVersion), 0);
  EXPECT_EQ(m_driver.reads, 94);
}

// A contrast table that cannot be read is replaced by identity and the load still returns 0, while
// a failed slice table ends it with the error. The fault counts only READ commands, so the inquiry
// in Version does not use it up: levels 1 to 3 take 36 READs, slots 0 and 1 of level 4 two more,
// and the 39th fails.
TEST_F(SimScannerCmdSet, ScannerErrorsDuringTheTableReads) {
  // The 39th READ is level 4, front colour 2 on model 150: a hardware error.
  Connect(std::string(kScenario) + "fault sense key=4 asc=0x80 ascq=1 on=0x28 after=38 count=1\n");
  const std::string version = Version();
  const fs::path file = CalibrationFilePath(m_folder);
  CommandCalibrationReader reader(m_port);
  m_driver.logOn = true;

  CalibrationData data(150);
  ASSERT_EQ(
      data.LoadBrightnessContrastData(reader, file, version, [&](const std::string& s) { m_driver.log.push_back(s); }),
      0);
  const CalibrationTable& failed = **data.Tables().GetContrastTableSlot(4, 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(failed[i], i);
  EXPECT_NE(
      std::find(m_driver.log.begin(), m_driver.log.end(), "ReadContrast error -4703; nColor=2, bFront=1, nContrast=4"),
      m_driver.log.end());
  // A load with a replaced table leaves no cache file. The slice case below needs this too: with a
  // valid cache it would send no READ and never meet its fault.
  EXPECT_FALSE(fs::exists(file));

  // A threshold table that cannot be read fails the load.
  Connect(std::string(kScenario) + "fault sense key=3 asc=0x80 ascq=2 on=0x28 after=93 count=1\n");
  // 84 contrast and 8 brightness tables come first, so the fault after 93 READs hits the second
  // slice table, the last of the load.
  CalibrationData slice(150);
  EXPECT_EQ(slice.LoadBrightnessContrastData(reader, file, version), -4702);
  EXPECT_FALSE(slice.IsLoaded());
}

}  // namespace
}  // namespace vz
