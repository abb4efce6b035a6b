// The command set over an ASPI connection under Wine: the driver's device
// and command layer, the stand-in WNASPI32.DLL, and the virtual scanner
// behind it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scsi/scannercmdset.h"
#include "scsi/sdkscannerdev.h"
#include "simscanner/calibration.h"
#include "simscanner/tests/scenariofolder.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

// One scenario for the whole program, set before the transport DLLs load.
const ScenarioFolder g_scenario("vzcmdset-wine-",
                                "model VZ-5280CII\nfirmware DE12\nconnection both\nscsi 0 4\n"
                                "counters 31337 1 1 1\nfeatures 0xB4\n");
// Bound after g_scenario, since objects in one file are built in the order of their definitions.
const fs::path& g_dir = g_scenario.Dir();

// Joins the real device layer to the command set, which takes this class as its template argument.
// m_bDevInitialized stays false until Connect has opened the device.
class WineDriver : public SDKScannerDeviceC, public CScannerCommandSetT<WineDriver> {
 public:
  int32_t m_nDialogNumber = 150;
  bool m_bStarted = true;
  bool m_bDevInitialized = false;
  char m_szModuleName[16] = "VZ5280II";
  int tableReads = 0;

  using SDKScannerDeviceC::ExecRead;
  // Counts calibration table reads by the name of their CDB, then passes the read on unchanged.
  // The using line above keeps the other ExecRead overloads visible, which this override would
  // otherwise hide.
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    const std::string name = cdb.GetName();
    if (name == "ReadContrastCDB" || name == "ReadBrightnessCDB" || name == "ReadSliceCDB") ++tableReads;
    SDKScannerDeviceC::ExecRead(cdb, buffer, length);
  }
  bool GetString(int32_t, char* text) {
    text[0] = 0;
    return false;
  }
  // The flag is set last, so an Open that throws leaves the driver marked as not initialized.
  void Connect(const char* connection) {
    Initialize(0);
    Open(connection);
    m_bDevInitialized = true;
  }
  // Destructors are noexcept by default, so an exception leaving Close or Uninitialize would end
  // the test program; it is swallowed here.
  ~WineDriver() override {
    try {
      Close();
      Uninitialize();
    } catch (...) {
    }
  }

 protected:
  fs::path GetCalibrationFile() override { return g_dir / "GAMMA.DAT"; }
  std::span<const uint8_t> DeviceInquiryData() override {
    return IsAspiConnection() ? SDKScsiC::GetInquiryData() : std::span<const uint8_t>{};
  }
};

TEST(CommandSetOverAspi, DeviceInformationAndCalibrationFromTheScanner) {
  {
    // The inner block destroys this driver, and so closes its connection, before the second one
    // opens the same address.
    WineDriver driver;
    driver.Connect("SCSI 4");
    driver.CheckScannerModel();
    // Dialog number 150 gives a second value of 3 for a plain revision too, so the flag is what
    // shows that "DE12" was read.
    EXPECT_EQ(driver.m_bRevisionDE, 1);
    EXPECT_EQ(driver.m_nColorDuplexSecond, 3);
    driver.GetExtendedInquiry();
    EXPECT_EQ(driver.m_ExtendedInquiry[28], 0xB4);
    EXPECT_EQ(driver.GetTotalScanningCount(), 31337u);

    driver.LoadBrightnessContrastData();
    // 7 levels of 12 contrast slots make 84 reads; the brightness and slice tables make up the
    // other 10.
    EXPECT_EQ(driver.tableReads, 94);
    for (int level = 1; level <= 7; ++level)
      for (int slot = 0; slot < 12; ++slot)
        ASSERT_EQ((**driver.GetContrastTableSlot(level, slot))[200], vzsim::factoryContrast(level, slot, 200))
            << level << " " << slot;
    EXPECT_EQ((**driver.GetBrightnessTableSlot(6))[10], vzsim::factoryBrightness(6, 10));
    EXPECT_EQ((**driver.GetSliceTableSlot(1))[99], vzsim::factorySlice(1, 99));
    // 24320 is 256 + 94 * 256: the header and one 256-byte block for each table read.
    EXPECT_EQ(fs::file_size(g_dir / "GAMMA.DAT"), 24320u);
  }
  // The next start finds the cache valid and reads no table.
  WineDriver again;
  again.Connect("SCSI 4");
  again.CheckScannerModel();
  again.LoadBrightnessContrastData();
  EXPECT_EQ(again.tableReads, 0);
  EXPECT_EQ((**again.GetContrastTableSlot(3, 7))[0], vzsim::factoryContrast(3, 7, 0));
}

}  // namespace
}  // namespace vz
