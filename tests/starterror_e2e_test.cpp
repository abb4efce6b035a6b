// A configured scanner that another program holds: the start answers the
// device's own error, not "not configured". Its own program, since the
// virtual scanner reads its scenario once per process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/driverdll.h"

namespace {

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr int32_t kNotConfigured = -4536;

const ScenarioFolder g_scenario("vzstarterror-", "model VZ-5280CII\nconnection usb\nfault held\n");
const int g_unattended = _putenv("VZ_UNATTENDED=1");

class HeldScanner : public DriverDllTest {
 protected:
  const DriverSection section{"Zerin VZ-5280CII", "STI - 0000"};
};

TEST_F(HeldScanner, StartAnswersTheDevicesErrorAndKeepsTheConfiguration) {
  SDKDriverLink link{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  handle = link.hDriver;
  const int32_t result = entry(handle, PIX_DRV_SDRIVER, 0, nullptr);
  const int16_t code = static_cast<int16_t>(static_cast<uint32_t>(result) >> 16);
  EXPECT_LT(result, 0);
  EXPECT_NE(code, kNotConfigured) << std::hex << result;
  EXPECT_EQ(code, PIX_ERR_DEVICEBUSY) << std::hex << result;
  char connection[64] = {};
  GetPrivateProfileStringA(kSection, "Connection", "", connection, sizeof connection, kIni);
  EXPECT_STREQ(connection, "STI - 0000");
}

// The device list a set of Config_1 is checked against names the held
// scanner too: a user may configure a scanner another program holds now.
// A text that names no device is still refused and writes nothing.
TEST_F(HeldScanner, ConfigurationTakesTheHeldScannerAndRefusesAnUnknownOne) {
  WritePrivateProfileStringA(kSection, "Connection", "None", kIni);
  SDKDriverLink link{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  handle = link.hDriver;
  ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  auto set = [&](const char* text) {
    return entry(handle, PIX_TAG_SET_ASCII, TAG_CONFIG_1, const_cast<char*>(text));
  };
  auto connection = [] {
    char text[64] = {};
    GetPrivateProfileStringA(kSection, "Connection", "", text, sizeof text, kIni);
    return std::string(text);
  };
  const int32_t unknown = set("Zerin VZ-5280CII on STI - 0bad");
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(unknown) >> 16), PIX_ERR_PARAM) << std::hex << unknown;
  EXPECT_EQ(connection(), "None");
  EXPECT_EQ(set("Zerin VZ-5280CII on STI - 0000"), 0);
  EXPECT_EQ(connection(), "STI - 0000");
}

}  // namespace
