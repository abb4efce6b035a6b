// The driver's combined device opened straight by its Still Image name after
// Initialize, with no device listing first, and read with raw CDBs through
// the stand-in STI.DLL and the virtual scanner behind it (USB only).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "isis/tests/isistest.h"
#include "scsi/sdkscannerdev.h"
#include "scsi/tests/greypage.h"
#include "simscanner/tests/scenariofolder.h"

namespace {

namespace fs = std::filesystem;

// One scenario for the whole program, named before STI.DLL is loaded.
const ScenarioFolder g_scenario("vzsim-stiopen-",
                                "connection usb\npower-on-reset no\n"
                                "sheet front=text back=text size=a6 count=2\n");

class Driver : public SDKScannerDeviceC {
 protected:
  bool ShiftAndCtrlHeld() override { return false; }
};

TEST(StillImageOpenByName, RawInquiryAndPageReadAfterInitialize) {
  Driver driver;
  driver.Initialize(0);
  driver.Open("STI - 0000");
  ASSERT_FALSE(driver.IsAspiConnection());
  ASSERT_TRUE(driver.IsStiDeviceOpen());

  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  std::vector<uint8_t> data(36, 0xEE);
  ASSERT_EQ(CodeOf([&] { driver.ExecRead(inquiry, data.data(), 36); }), 0);
  EXPECT_EQ(data[0], 6) << "scanner device type";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[8]), 5), "ZERIN");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[16]), 10), "VZ-5280CII");

  ASSERT_EQ(CodeOf([&] { StartGreyPage(driver); }), 0);

  constexpr uint32_t kPiece = 32768;
  std::vector<uint8_t> buffer(kPiece);
  const uint8_t read[10] = {0x28, 0, 0x00, 0, 0, 0, 0, kPiece >> 8, 0, 0};
  size_t total = 0;
  int32_t code = 0;
  for (int i = 0; i < 100 && code == 0; ++i) {
    code = CodeOf([&] { driver.ExecRead(read, buffer.data(), kPiece); });
    total += code == 0 ? kPiece : kPiece - driver.GetLastResidue();
  }
  EXPECT_EQ(code, -4700) << "the page ends with a short read";
  EXPECT_EQ(total, size_t{2016} * 400);
  driver.CloseStiDevice();
}

}  // namespace
