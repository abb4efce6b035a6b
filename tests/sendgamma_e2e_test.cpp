// A gamma table sent through PixMain reaches the virtual scanner behind the
// ASPI stand-in as a SEND(10) into the slot the driver selects.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "isis/sdkisis.h"
#include "isis/tests/isistest.h"
#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/driverdll.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
constexpr uint16_t TAG_GAMMA_TABLE1 = 0x568;

// The scanner of this program, with its state in a folder of its own; set
// before the driver (and the transport it loads) is loaded.
const ScenarioFolder g_scenario("vzsendgamma-", "model VZ-5280CII\nconnection scsi\nscsi 0 4\n");
const int g_unattended = _putenv("VZ_UNATTENDED=1");

class SendGammaTest : public DriverDllTest {
 protected:
  void SetUp() override {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
  }
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  // Fills the first gamma table tag with `length` values, value i = 255 - i.
  void FillTable(int32_t length) {
    ASSERT_EQ(Send(PIX_TAG_SET_LENGTH, Tag(TAG_GAMMA_TABLE1), reinterpret_cast<void*>(intptr_t{length})), 0);
    for (int32_t i = 0; i < length; ++i)
      ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_GAMMA_TABLE1, static_cast<uint16_t>(i)),
                     reinterpret_cast<void*>(intptr_t{255 - i})),
                0)
          << i;
  }
};

TEST_F(SendGammaTest, RedTableLandsInTheRedSlot) {
  FillTable(256);
  ASSERT_EQ(Send(PIX_DRV_SENDGAMMA, Tag(TAG_GAMMA_TABLE1), nullptr), 0);
  // The red table selects GammaColor 3: front side, colour 3, i.e. transfer
  // identification 0x8300.
  const vzsim::ScannerState state = vzsim::Scanner::instance().snapshot();
  ASSERT_TRUE(state.gammaDefined[3]);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(state.gamma[3][i], 255 - i) << i;
  for (int slot = 0; slot < 12; ++slot)
    if (slot != 3) {
      EXPECT_FALSE(state.gammaDefined[slot]) << slot;
    }
}

TEST_F(SendGammaTest, TableOfAnotherLengthIsRefusedAndNothingIsSent) {
  const vzsim::ScannerState before = vzsim::Scanner::instance().snapshot();
  FillTable(255);
  // Answered in the widened form, with the error word the application set.
  ASSERT_EQ(Send(PIX_DRV_SET_ERROR, 5, nullptr), 0);
  EXPECT_EQ(static_cast<uint32_t>(Send(PIX_DRV_SENDGAMMA, Tag(TAG_GAMMA_TABLE1), nullptr)), 0xEE6B0005u);
  const vzsim::ScannerState after = vzsim::Scanner::instance().snapshot();
  EXPECT_EQ(0, std::memcmp(before.gammaDefined, after.gammaDefined, sizeof after.gammaDefined));
  EXPECT_EQ(0, std::memcmp(before.gamma, after.gamma, sizeof after.gamma));
}

}  // namespace
