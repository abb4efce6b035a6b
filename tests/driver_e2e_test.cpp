// The driver DLL as an application meets it: loaded by name, driven through
// PixMain, and through the capture client.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/captureclient.h"
#include "tests/driverdll.h"
#include "tests/makerfolders.h"
#include "tests/plantedfile.h"

namespace {

TEST_F(DriverDllTest, PixMainIsExportedByNameAtOrdinalOne) {
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))), reinterpret_cast<void*>(entry));
}

TEST_F(DriverDllTest, AnInstanceOpensStartsAnswersAndCloses) {
  SDKDriverLink link{entry, 3, 0, 4};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  const uintptr_t handle = link.hDriver;
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  char text[128] = {};
  EXPECT_EQ(entry(handle, PIX_DRV_GET_STRING, static_cast<uint32_t>(PIX_ERR_COUNTONLY), text), 0);
  EXPECT_STREQ(text, "Count-only mode selected.  Please turn count-only mode off and try again.");
  int32_t loaded = -1;
  // Not asked about the feeder (flags 0): the driver cannot tell.
  EXPECT_EQ(entry(handle, PIX_DRV_STACK, 0, &loaded), 0);
  EXPECT_EQ(loaded, PIX_DRV_STACKUNKNOWN);
  EXPECT_EQ(entry(handle, PIX_DRV_SET_ERROR, 9, nullptr), 0);
  int32_t value = 0;
  EXPECT_EQ(static_cast<uint32_t>(entry(handle, PIX_TAG_GET_LONG, 0x7FFE, &value)), 0xEE6A0009u);
  EXPECT_EQ(entry(handle, PIX_DRV_EDRIVER, 0, nullptr), 0);
}

TEST_F(DriverDllTest, TwoInstancesAreIndependent) {
  SDKDriverLink a{entry, 0, 0, 0}, b{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &a), 0);
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &b), 0);
  EXPECT_NE(a.hDriver, b.hDriver);
  EXPECT_EQ(entry(a.hDriver, PIX_DRV_SET_ERROR, 1, nullptr), 0);
  EXPECT_EQ(entry(b.hDriver, PIX_DRV_SET_ERROR, 2, nullptr), 0);
  int32_t value = 0;
  EXPECT_EQ(static_cast<uint32_t>(entry(a.hDriver, PIX_TAG_GET_LONG, 0x7FFE, &value)) & 0xFFFF, 1u);
  EXPECT_EQ(static_cast<uint32_t>(entry(b.hDriver, PIX_TAG_GET_LONG, 0x7FFE, &value)) & 0xFFFF, 2u);
  EXPECT_EQ(entry(a.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_EQ(entry(b.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
}

TEST(CaptureClientTest, DrivesTheDriverThroughASession) {
  const ClientRun run = RunClient("VZ5280II.dll open module start ?get-long 0x7FFE string -4464 msg 0x606 end close");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  for (const char* expected :
       {"> open\r\n  handle made", "  module VZ5280II", "> start\r\n  result 0",
        "error 0xEE6A0000 (-4502) The driver does not support this tag.",
        "\"This application does not support batch separation.\"", "> end\r\n  result 0", "  unloaded"})
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
}

TEST(CaptureClientTest, FailsWhenAStepThatMustSucceedFails) {
  const ClientRun failing = RunClient("VZ5280II.dll open get-long 0x7FFE end");
  EXPECT_EQ(failing.exitCode, 1u) << failing.output;
  EXPECT_NE(failing.output.find("> end"), std::string::npos);  // the later steps still run
  EXPECT_EQ(RunClient("NOSUCH.dll open").exitCode, 2u);
  EXPECT_EQ(RunClient("VZ5280II.dll bogus").exitCode, 1u);
}

// The capture client copied into a folder of its own and run from there,
// the driver named by its full path, the ISIS runtime found on the path as
// on a system that has it installed.
class ClientElsewhere : public ::testing::Test {
 protected:
  void SetUp() override {
    char bin[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof bin, bin);
    m_bin = bin;
    m_app = m_scanner.Dir() / "app";
    std::filesystem::create_directories(m_app);
    std::filesystem::copy_file(m_bin / "pixcap.exe", m_app / "pixcap.exe");
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
    _putenv_s("PATH", (m_bin.string() + ";" + m_path).c_str());
  }
  void TearDown() override { _putenv_s("PATH", m_path.c_str()); }
  ClientRun Run(const std::filesystem::path& driver, const std::string& steps) {
    return RunProgram("\"" + (m_app / "pixcap.exe").string() + "\" \"" + driver.string() + "\" " + steps, 120000);
  }

  const ScenarioFolder m_scanner{"vzclientelsewhere-",
                                 "model VZ-5280CII\nconnection usb\nsheet front=text size=letter count=2\n"};
  const DriverSection m_section{"Zerin VZ-5280CII", "STI - 0000"};
  std::filesystem::path m_bin, m_app;
  std::string m_path;
};

// Text enhancement works with the libraries the driver ships beside itself.
TEST_F(ClientElsewhere, ScansTextEnhancedWithTheLibrariesBesideTheDriver) {
  const std::filesystem::path out = m_scanner.Dir() / "out";
  const ClientRun run =
      Run(m_bin / "VZ5280II.dll",
          "open start set-long 0x514 3 set-ascii 0x500 \"Text Enhanced\" scan \"" + out.string() + "\" end close");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("scanned 2 sides of 2 sheets"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("line art"), std::string::npos) << run.output;
}

// A driver without either text-enhancement library refuses the mode when
// it is set, naming the libraries; the batch that does not ask for it scans.
TEST_F(ClientElsewhere, TextEnhancedWithoutItsLibrariesIsRefusedWhenSet) {
  // An installed suite has them in the maker's shared folder.
  const vztest::SetAsideFile cvlib(vztest::MakerSharedFolder() / "cvlib32.dll");
  const vztest::SetAsideFile table(vztest::MakerSharedFolder() / "TableOut_Ex.dll");
  ASSERT_TRUE(cvlib.Empty() && table.Empty());
  const std::filesystem::path alone = m_scanner.Dir() / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(m_bin / "VZ5280II.dll", alone / "VZ5280II.dll");
  const std::filesystem::path out = m_scanner.Dir() / "out-alone";
  const ClientRun run =
      Run(alone / "VZ5280II.dll",
          "open start set-long 0x514 3 ?set-ascii 0x500 \"Text Enhanced\" scan \"" + out.string() + "\" end close");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("(-4761) Text enhancement is not available: neither CVLIB32.DLL nor TABLEOUT_EX.DLL"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("scanned 2 sides of 2 sheets"), std::string::npos) << run.output;
}

}  // namespace
