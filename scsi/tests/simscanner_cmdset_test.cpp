// The command set against the virtual scanner: every block must be answered
// as the scanner answers it, and the tables must land in their slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "scsi/calibloader.h"
#include "scsi/scannerops.h"
#include "simscanner/calibration.h"
#include "simscanner/scanner.h"
#include "simscanner/state_store.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

// Carries each block straight to the virtual scanner. A command that does not
// end GOOD gives -4561 (check condition); the sense is not needed here.
class SimPort : public ScannerCommandPort {
 public:
  explicit SimPort(vzsim::Scanner& scanner) : m_scanner(scanner) {}

  int32_t ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    ++reads;
    return Status(m_scanner.execute(cdb.Bytes(), vzsim::Direction::In,
                                    {static_cast<std::uint8_t*>(buffer), length}));
  }
  int32_t ExecWrite(SDKCmdC& cdb, SDKCmdC& data) override {
    ++writes;
    return Status(m_scanner.execute(cdb.Bytes(), vzsim::Direction::Out, data.Bytes()));
  }
  bool IsSimulated() const override { return false; }
  void LogText(const char*) override {}
  int32_t ReadIniInt(const char*, int32_t fallback) override { return fallback; }
  void ShowErrorBox(int32_t code) override { boxes.push_back(code); }

  int reads = 0;
  int writes = 0;
  std::vector<int32_t> boxes;

 private:
  static int32_t Status(const vzsim::ScsiResult& r) {
    return r.outcome == vzsim::Outcome::Done && r.status == 0 ? 0 : -4561;
  }
  vzsim::Scanner& m_scanner;
};

class SimScannerCmdSet : public ::testing::Test {
 protected:
  SimScannerCmdSet()
      : m_scanner(vzsim::parseScenario("model VZ-5280CII\nfirmware 1.05\ncounters 4321 20 20 3\n"
                                       "autolength 16800\nfeatures 0xF4\n",
                                       "cmdset"),
                  vzsim::makeMemoryStore()),
        m_port(m_scanner) {
    std::random_device rd;
    m_folder = fs::temp_directory_path() / ("vzcmdset_sim_" + std::to_string(rd()));
    fs::create_directories(m_folder);
  }
  ~SimScannerCmdSet() override {
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }

  vzsim::Scanner m_scanner;
  SimPort m_port;
  fs::path m_folder;
};

TEST_F(SimScannerCmdSet, DeviceInformation) {
  std::uint8_t inquiry[kInquiryDataSize] = {};
  ASSERT_EQ(ExecInquiry(m_port, inquiry), 0);
  EXPECT_EQ(ScannerVersionText(inquiry), "ZERIN VZ-5280CII Version 1.05");

  ExtendedInquiry ext{};
  ASSERT_EQ(GetExtendedInquiry(m_port, ext), 0);
  EXPECT_EQ(ext[28], 0xF4);  // bit 0x40 reported, default setting 0 keeps it

  EXPECT_EQ(GetTotalScanningCount(m_port, true, true), 4321u);
  EXPECT_EQ(ReadAutoLength(m_port, true), 16800u);
}

TEST_F(SimScannerCmdSet, GammaTableReachesTheSelectedSlot) {
  std::vector<long> values(256);
  for (int i = 0; i < 256; ++i) values[i] = 255 - i;
  ASSERT_EQ(SendGammaWorker(m_port, values, 7), 0);
  EXPECT_TRUE(m_port.boxes.empty());
  const vzsim::ScannerState state = m_scanner.snapshot();
  EXPECT_TRUE(state.gammaDefined[7]);
  EXPECT_EQ(state.gamma[7][0], 255);
  EXPECT_EQ(state.gamma[7][255], 0);
  EXPECT_FALSE(state.gammaDefined[1]);
}

TEST_F(SimScannerCmdSet, CalibrationTablesArriveInTheirSlotsAndAreCached) {
  std::uint8_t inquiry[kInquiryDataSize] = {};
  ASSERT_EQ(ExecInquiry(m_port, inquiry), 0);
  const std::string version = ScannerVersionText(inquiry);
  const fs::path file = CalibrationFilePath(m_folder);

  CommandCalibrationReader reader(m_port);
  CalibrationData first(150);
  m_port.reads = 0;
  ASSERT_EQ(first.LoadBrightnessContrastData(reader, file, version), 0);
  EXPECT_EQ(m_port.reads, 94);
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
    for (int i : {0, 200})
      ASSERT_EQ((**t.GetSliceTableSlot(side))[i], vzsim::factorySlice(side, i)) << side;

  // The next start takes every table from the cache and asks the scanner nothing.
  CalibrationData second(150);
  m_port.reads = 0;
  ASSERT_EQ(second.LoadBrightnessContrastData(reader, file, version), 0);
  EXPECT_EQ(m_port.reads, 0);
  EXPECT_EQ(**second.Tables().GetContrastTableSlot(5, 9), **t.GetContrastTableSlot(5, 9));
  EXPECT_EQ(**second.Tables().GetSliceTableSlot(1), **t.GetSliceTableSlot(1));
}

}  // namespace
}  // namespace vz
