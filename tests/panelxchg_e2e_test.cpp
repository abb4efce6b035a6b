// The driver's settings exchange with a test panel in this process, through
// PixMain and the real panel link library: changed tags reach the panel, the
// panel's settings come back into the tags fitted to their choices and
// without echo, and nothing changes without a panel.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "panellink/drvsetting.h"
#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"

namespace {

const int g_unattended = _putenv("VZ_UNATTENDED=1");
constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";

int32_t Tag(uint16_t tag) { return static_cast<int32_t>(tag); }
void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }

// A started driver on the simulated connection, with the panel key emptied.
class PanelExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeletePanelKey();
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", "Zerin VZ-5280CII", kIni);
    WritePrivateProfileStringA(kSection, "Connection", "None", kIni);
  }
  void Start() {
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    ASSERT_NE(entry, nullptr);
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  }
  void TearDown() override {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    DeletePanelKey();
    std::error_code ec;
    std::filesystem::remove(Profile(), ec);
  }

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  long GetLong(uint16_t tag) {
    int32_t v = 0;
    EXPECT_EQ(Send(PIX_TAG_GET_LONG, Tag(tag), &v), 0);
    return v;
  }
  long XResolution() {
    int32_t r[2] = {0, 1};
    EXPECT_EQ(Send(PIX_TAG_GET_RATIONAL, Tag(TAG_XRESOLUTION), r), 0);
    return r[1] ? r[0] / r[1] : 0;
  }
  static std::string Profile() { return (std::filesystem::temp_directory_path() / "vzpanelxchg.ini").string(); }
  // Saving the settings to a file first takes the panel's settings in.
  void SaveProfile() { EXPECT_EQ(Send(PIX_TAG_SAVE_FILE, 0, Profile().data()), 0); }

  // The panel's stored block: the driver's current settings, with changes.
  static void StorePanelBlock(const DRVSETTING& block) { WritePanelBinary(kValueScanSetting, &block, sizeof block); }

  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
};

std::vector<PanelMessage> Settings(const std::vector<PanelMessage>& all) {
  std::vector<PanelMessage> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [](const PanelMessage& m) { return m.message == WM_SEND_SETTING || m.message == WM_SEND_SETTINGEX; });
  return out;
}

bool Has(const std::vector<PanelMessage>& all, uint32_t message, intptr_t bit, intptr_t value) {
  return std::find(all.begin(), all.end(), PanelMessage{message, bit, value}) != all.end();
}

bool HasBit(const std::vector<PanelMessage>& all, uint32_t message, intptr_t bit) {
  return std::any_of(all.begin(), all.end(), [&](const PanelMessage& m) { return m.message == message && m.wParam == bit; });
}

TEST_F(PanelExchangeTest, ChangedTagsReachThePanel) {
  TestPanel panel;
  Start();
  // The start announces every field, the second group too.
  const auto atStart = Settings(panel.Messages());
  EXPECT_TRUE(Has(atStart, WM_SEND_SETTING, DRVSET_UNITDIVISOR, 1200));
  EXPECT_TRUE(HasBit(atStart, WM_SEND_SETTING, DRVSET_RESOLUTION));
  EXPECT_TRUE(HasBit(atStart, WM_SEND_SETTINGEX, DRVSET_TEXTENHANCE_BRIGHTNESS));

  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BRIGHTNESS), Value(140)), 0);
  EXPECT_TRUE(Has(Settings(panel.Messages()), WM_SEND_SETTING, DRVSET_BRIGHTNESS, 140));

  panel.ClearMessages();
  int32_t resolution[2] = {300, 1};
  ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), resolution), 0);
  const auto afterResolution = Settings(panel.Messages());
  EXPECT_TRUE(Has(afterResolution, WM_SEND_SETTING, DRVSET_RESOLUTION, 300));
  EXPECT_TRUE(HasBit(afterResolution, WM_SEND_SETTING, DRVSET_PAGEWIDTH));
  EXPECT_TRUE(HasBit(afterResolution, WM_SEND_SETTING, DRVSET_PAGELENGTH));

  // Grey: the bits go, the dither never does.
  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BITSPERSAMPLE), Value(8)), 0);
  const auto grey = Settings(panel.Messages());
  EXPECT_TRUE(Has(grey, WM_SEND_SETTING, DRVSET_BITSPERSAMPLE, 8));
  EXPECT_FALSE(HasBit(grey, WM_SEND_SETTING, DRVSET_DITHER));
  // A change of a tag alone never sends the side.
  EXPECT_FALSE(HasBit(grey, WM_SEND_SETTING, DRVSET_DUPLEX));
}

TEST_F(PanelExchangeTest, ThePanelsSettingsComeBackFittedAndWithoutEcho) {
  TestPanel panel;
  Start();
  DRVSETTING block = InitPanelSetting();
  block.Resolution = 300;
  block.Brightness = 999;       // beyond the tag's range: its highest value
  block.BrightnessAuto = 0;
  block.BitsPerSample = 8;       // grey, as the panel's mode says
  block.SamplesPerPixel = 1;
  block.ModeEx = 3;
  StorePanelBlock(block);
  panel.ClearMessages();
  SaveProfile();
  EXPECT_EQ(XResolution(), 300);
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), 255);
  EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), 8);
  // Taking the panel's settings in sends none of them back.
  EXPECT_TRUE(Settings(panel.Messages()).empty());

  // Values no choice holds leave the tags as they are.
  block.Resolution = 12345;
  block.BitsPerSample = 7;
  block.Brightness = 60;
  StorePanelBlock(block);
  SaveProfile();
  EXPECT_EQ(XResolution(), 300);
  EXPECT_EQ(GetLong(TAG_BITSPERSAMPLE), 8);
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), 60);

  // After the exchange the driver's own changes reach the panel again.
  panel.ClearMessages();
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BRIGHTNESS), Value(90)), 0);
  EXPECT_TRUE(Has(Settings(panel.Messages()), WM_SEND_SETTING, DRVSET_BRIGHTNESS, 90));
}

TEST_F(PanelExchangeTest, WithoutAPanelTheTagsStay) {
  Start();
  const long brightness = GetLong(TAG_BRIGHTNESS);
  DRVSETTING block = InitPanelSetting();
  block.Brightness = brightness == 10 ? 20 : 10;
  StorePanelBlock(block);
  SaveProfile();
  EXPECT_EQ(GetLong(TAG_BRIGHTNESS), brightness);
}

}  // namespace
