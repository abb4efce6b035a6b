// A configured scanner that another program holds: the start answers the
// device's own error, not "not configured". Its own program, since the
// virtual scanner reads its scenario once per process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/childoutput.h"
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

  // The instance that did not start refuses every scan request as not
  // started, and sends no gamma table.
  struct Request {
    const char* name;
    uint32_t message;
    uintptr_t lParam1;
  };
  int32_t out[64] = {};
  for (const Request& r :
       {Request{"page loaded", PIX_DRV_STACK, 1}, Request{"page start", PIX_DRV_SPAGE, 0},
        Request{"page data", PIX_DRV_DATA, sizeof out}, Request{"gamma", PIX_DRV_SENDGAMMA, TAG_GAMMA_TABLE1}}) {
    const int32_t answer = entry(handle, r.message, r.lParam1, out);
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(answer) >> 16), PIX_ERR_NOTSTARTED)
        << r.name << " " << std::hex << answer;
  }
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
  auto set = [&](const char* text) { return entry(handle, PIX_TAG_SET_ASCII, TAG_CONFIG_1, const_cast<char*>(text)); };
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

// A configured ASPI scanner whose INQUIRY at start fails: the start answers
// the scanner's own error, as over Still Image, and a scanner that is not
// there answers the device's not-found code. Each row starts the driver in
// a process of its own with the row's scenario.
constexpr const char* kStartRowScenario = "VZ_START_ROW_SCENARIO";

TEST(StartErrorChild, DISABLED_StartOnce) {
  const char* row = getenv(kStartRowScenario);
  ASSERT_NE(row, nullptr);
  _putenv_s("VZSIM_SCENARIO", row);
  const DriverSection section{"Zerin VZ-5280CII", "SCSI 4"};
  HMODULE module = LoadLibraryA("VZ5280II.dll");
  ASSERT_NE(module, nullptr);
  const auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  ASSERT_NE(entry, nullptr);
  SDKDriverLink link{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  const int32_t result = entry(link.hDriver, PIX_DRV_SDRIVER, 0, nullptr);
  std::printf("START code=%d\n", static_cast<int16_t>(static_cast<uint32_t>(result) >> 16));
  std::fflush(stdout);
  entry(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(module);
}

TEST(StartErrorOverAspi, TheInquirysOwnErrorIsTheStartsAnswer) {
  struct Row {
    const char* name;
    const char* lines;
    int32_t code;
  };
  const Row rows[] = {
      {"busy", "fault busy on=0x12 count=0\n", PIX_ERR_DEVICEBUSY},
      {"hardware-error", "fault hardware-error on=0x12 count=0\n", -4431},
      {"reservation-conflict", "fault reservation-conflict on=0x12 count=0\n", -4579},
      {"hung", "aspi-timeout-ms 2000\nfault hang on=0x12 count=0\n", PIX_ERR_CMDABORTED},
      // No scanner at all (a scenario the virtual scanner refuses leaves it
      // unplugged): the configured one is not there, not unconfigured.
      {"not-there", "no such directive\n", PIX_ERR_NODEVICE},
      // The scanner left in its boot loader names itself otherwise: the
      // configured scanner is not there either.
      {"boot-loader", "service boot-loader=yes\n", PIX_ERR_NODEVICE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path dir = g_scenario.Dir() / "aspi" / row.name;
    std::filesystem::create_directories(dir / "state");
    std::ofstream(dir / "scenario.txt") << "model VZ-5280CII\nconnection scsi\nscsi 0 4\n"
                                        << row.lines << "state " << (dir / "state").string() << "\n";
    _putenv_s(kStartRowScenario, (dir / "scenario.txt").string().c_str());
    const vztest::ChildOutput child = vztest::RunChild(vztest::SelfCommand("StartErrorChild.* "), 60000);
    int code = 1;
    const size_t at = child.output.find("START ");
    ASSERT_NE(at, std::string::npos) << child.output;
    ASSERT_EQ(std::sscanf(child.output.c_str() + at, "START code=%d", &code), 1) << child.output;
    EXPECT_EQ(code, row.code) << child.output;
  }
}

}  // namespace
