// The settings block through the DLL: every block size and both calling
// forms, the merge order at the panel, and the registry copy kept when no
// panel runs or the panel hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "panellinktest.h"

namespace {

DRVSETTING ReadStored(const char* name) {
  DRVSETTING s{};
  s.Resolution = -1;
  ReadPanelBinary(name, &s, sizeof s);
  return s;
}

using SettingTest = PanelLinkTest;

TEST_F(SettingTest, NoPanelNoStoredBlockKeepsTheDefaultsWithTheCarriedField) {
  DRVSETTING block{};
  block.Mask = int32_t(DRVSET_RESOLUTION);
  block.Resolution = 400;
  block.Brightness = 1;  // not carried
  EXPECT_EQ(SendSettingToPanel(Handle(), &block), 0);
  DRVSETTING expected = InitPanelSetting();
  expected.Resolution = 400;
  const DRVSETTING stored = ReadStored(kValueScanSetting);
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
  EXPECT_FALSE(PanelValueExists(kValueScanSettingOld));

  // A second change merges into what is stored.
  block.Mask = int32_t(DRVSET_BRIGHTNESS);
  block.Brightness = 200;
  SendSettingToPanel(Handle(), &block);
  DRVSETTING back{};
  EXPECT_EQ(GetPanelSetting(Handle(), &back), 0);
  EXPECT_EQ(back.Resolution, 400);
  EXPECT_EQ(back.Brightness, 200);
  EXPECT_EQ(back.Mask, 0);
  EXPECT_EQ(SendSettingToPanel(Handle(), nullptr), 0);
  EXPECT_EQ(GetPanelSetting(Handle(), nullptr), 0);
}

// The stored block is read and written where others clear and write it too:
// a key deleted and made again from outside is the one the library reads
// and writes next.
TEST_F(SettingTest, TheStoredBlockFollowsAKeyDeletedAndMadeAgainFromOutside) {
  DRVSETTING block{};
  block.Mask = int32_t(DRVSET_RESOLUTION);
  block.Resolution = 400;
  SendSettingToPanel(Handle(), &block);
  ASSERT_EQ(ReadStored(kValueScanSetting).Resolution, 400);

  DeletePanelKey();
  const DRVSETTING defaults = InitPanelSetting();
  DRVSETTING back{};
  GetPanelSetting(Handle(), &back);
  EXPECT_EQ(std::memcmp(&back, &defaults, sizeof back), 0) << "read from the deleted key";

  DRVSETTING outside = InitPanelSetting();
  outside.Resolution = 150;
  DeletePanelKey();
  WritePanelBinary(kValueScanSetting, &outside, sizeof outside);
  GetPanelSetting(Handle(), &back);
  EXPECT_EQ(back.Resolution, 150);

  DeletePanelKey();
  block.Mask = int32_t(DRVSET_BRIGHTNESS);
  block.Brightness = 222;
  SendSettingToPanel(Handle(), &block);
  const DRVSETTING stored = ReadStored(kValueScanSetting);
  EXPECT_EQ(stored.Brightness, 222) << "written to the deleted key";
  EXPECT_EQ(stored.Resolution, defaults.Resolution);
}

TEST_F(SettingTest, PanelGetsAllFieldsInOrderAndTheLibraryStoresNothing) {
  TestPanel panel;
  const int32_t h = Handle();
  panel.ClearMessages();
  DrvSettingWords w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = int32_t(i * 10);
  w[0] = int32_t(DRVSET_ALL);
  w[kMask2Word] = int32_t(DRVSET_ALL2);
  const DRVSETTING block = FromWords(w);
  EXPECT_EQ(SendSettingToPanel(h, &block), 0);
  const auto got = panel.Messages();
  ASSERT_EQ(got.size(), 37u);
  std::vector<uint32_t> firstOrder;
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(got[i].message, WM_SEND_SETTING);
    const uint32_t bit = uint32_t(got[i].wParam);
    firstOrder.push_back(bit);
    EXPECT_EQ(got[i].lParam, (__builtin_ctz(bit) + 1) * 10) << std::hex << bit;
  }
  EXPECT_EQ(std::vector<uint32_t>(firstOrder.begin(), firstOrder.begin() + 5),
            (std::vector<uint32_t>{0x00800000, 0x00000800, 0x00001000, 0x00000001, 0x00000002}));
  EXPECT_EQ(firstOrder[13], 0x00000400u);
  EXPECT_EQ(firstOrder[14], 0x00002000u);
  EXPECT_EQ(firstOrder[23], 0x00400000u);
  EXPECT_EQ(firstOrder[24], 0x01000000u);
  EXPECT_EQ(firstOrder[31], 0x80000000u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(got[32 + k], (PanelMessage{WM_SEND_SETTINGEX, intptr_t(1) << k, intptr_t(340 + 10 * k)}));
  }
  EXPECT_FALSE(PanelValueExists(kValueScanSetting));
}

// A panel that stores each field it takes, as the panel program does: a
// block sent again unchanged does not reach it, a changed field does; a
// change the operator makes in the panel, or a driver's registration (the
// panel starts from its defaults), has the whole block sent again.
TEST_F(SettingTest, APanelIsNotSentWhatItHoldsAlready) {
  TestPanel::Options options;
  options.onMessage = [](TestPanel&, const PanelMessage& m) {
    const size_t first = m.message == WM_SEND_SETTING ? 1 : m.message == WM_SEND_SETTINGEX ? kSecondGroupFirstWord : 0;
    if (first == 0) return;
    DRVSETTING held = InitPanelSetting();
    ReadPanelBinary(kValueScanSetting, &held, sizeof held);
    DrvSettingWords w = ToWords(held);
    w[first + size_t(__builtin_ctz(uint32_t(m.wParam)))] = int32_t(m.lParam);
    held = FromWords(w);
    WritePanelBinary(kValueScanSetting, &held, sizeof held);
  };
  TestPanel panel(options);
  const int32_t h = Handle();
  DrvSettingWords w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = int32_t(i * 10);
  w[0] = int32_t(DRVSET_ALL);
  w[kMask2Word] = int32_t(DRVSET_ALL2);
  DRVSETTING block = FromWords(w);
  auto sent = [&] {
    panel.ClearMessages();
    EXPECT_EQ(SendSettingToPanel(h, &block), 0);
    return panel.Messages();
  };
  EXPECT_EQ(sent().size(), 37u);
  EXPECT_TRUE(sent().empty());
  block.Brightness = 201;
  EXPECT_EQ(sent(), (std::vector<PanelMessage>{{WM_SEND_SETTING, intptr_t(DRVSET_BRIGHTNESS), 201}}));

  DRVSETTING changed = ReadStored(kValueScanSetting);
  changed.Contrast = 3;
  WritePanelBinary(kValueScanSetting, &changed, sizeof changed);
  EXPECT_EQ(sent().size(), 37u);
  EXPECT_TRUE(sent().empty());

  const int32_t other = RegisterDriver();
  ASSERT_NE(other, 0);
  EXPECT_EQ(sent().size(), 37u);
  UnregisterDriver(other);
}

// The panel's main window does not answer within the time-out: the send is
// given up, no further field is sent to the hung panel, and the merged block
// is saved so the driver reads its own settings back.
TEST_F(SettingTest, AHungPanelTimesOutAndTheBlockIsSaved) {
  TestPanel::Options options;
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  options.onMessage = [release](TestPanel&, const PanelMessage& m) {
    if (m.message == WM_SEND_SETTING) WaitForSingleObject(release, 8000);
  };
  TestPanel panel(options);
  const int32_t h = Handle();
  DRVSETTING block{};
  block.Mask = int32_t(DRVSET_RESOLUTION | DRVSET_BRIGHTNESS | DRVSET_MODEEX);
  block.Mask2 = int32_t(DRVSET_CROP);
  block.Resolution = 600;
  block.Brightness = 99;
  block.ModeEx = 3;
  block.Crop = 0x10001;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendSettingToPanel(h, &block), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::milliseconds(7500));
  const DRVSETTING stored = ReadStored(kValueScanSetting);
  EXPECT_EQ(stored.Resolution, 600);
  EXPECT_EQ(stored.Brightness, 99);
  EXPECT_EQ(stored.ModeEx, 3);
  EXPECT_EQ(stored.Crop, 0x10001);
  SetEvent(release);
  panel.Close();
  // Only the first field was offered to the hung panel.
  const auto got = panel.Messages();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got.back(), (PanelMessage{WM_SEND_SETTING, intptr_t(DRVSET_MODEEX), 3}));
  CloseHandle(release);
}

// An older driver module loaded in the process, by version.
class OldModule {
 public:
  explicit OldModule(const char* version) {
    const std::string path = "oldmodule\\" + std::string(version) + "\\VZ5280.PXN";
    module_ = LoadLibraryA(path.c_str());
  }
  ~OldModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_ = nullptr;
};

// A block of `size` bytes that ends where an inaccessible page begins: a
// read beyond it faults.
class GuardedBlock {
 public:
  GuardedBlock(const DRVSETTING& whole, size_t size) {
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + 4096, 4096, PAGE_NOACCESS, &old);
    block_ = base_ + 4096 - size;
    std::memcpy(block_, &whole, size);
  }
  ~GuardedBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
  const DRVSETTING* get() const { return reinterpret_cast<const DRVSETTING*>(block_); }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* block_ = nullptr;
};

template <size_t Size>
struct ByValueBlock {
  int32_t words[Size / 4];
};

// The older module passes its block by value: the callee gets the address
// of the caller's copy of exactly that many bytes.
template <size_t Size>
int32_t SendByValue(int32_t handle, const DRVSETTING& whole) {
  ByValueBlock<Size> block;
  std::memcpy(&block, &whole, Size);
  auto send = reinterpret_cast<int32_t (*)(int32_t, ByValueBlock<Size>)>(
      GetProcAddress(GetModuleHandleA("panellink.dll"), "SendSettingToPanel"));
  return send(handle, block);
}

TEST_F(SettingTest, EveryBlockSizeInItsCallingForm) {
  const struct {
    const char* version;  // older module loaded, or none
    size_t size;
    bool byValue;
    const char* value;
  } cases[] = {
      {nullptr, kSettingSizeFull, false, kValueScanSetting},
      {"1_10", kSettingSize148, false, kValueScanSettingOld},
      {"1_6", kSettingSize140, true, kValueScanSettingOld},
      {"1_4", kSettingSize132, true, kValueScanSettingOld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    DeletePanelKey();
    std::unique_ptr<OldModule> old;
    if (c.version != nullptr) {
      old = std::make_unique<OldModule>(c.version);
      ASSERT_TRUE(old->loaded());
    }
    // Registering computes the size again for the module now loaded.
    const int32_t h = RegisterDriver();
    ASSERT_NE(h, 0);
    DrvSettingWords w{};
    for (size_t i = 1; i < w.size(); ++i) w[i] = int32_t(500 + i);
    w[0] = int32_t(DRVSET_ALL);
    w[kMask2Word] = int32_t(DRVSET_ALL2);
    const DRVSETTING whole = FromWords(w);
    int32_t r = -99;
    GuardedBlock guarded(whole, c.size);
    if (!c.byValue)
      r = SendSettingToPanel(h, guarded.get());
    else if (c.size == kSettingSize140)
      r = SendByValue<kSettingSize140>(h, whole);
    else
      r = SendByValue<kSettingSize132>(h, whole);
    EXPECT_EQ(r, 0);

    // Stored under the module's value: the fields the block holds, the
    // library defaults (zero) behind it.
    EXPECT_EQ(PanelValueExists(kValueScanSetting), c.value == kValueScanSetting);
    const auto stored = ToWords(ReadStored(c.value));
    const auto defaults = ToWords(InitPanelSetting());
    for (size_t i = 1; i < kSettingWords; ++i) {
      if (i == kMask2Word) continue;
      EXPECT_EQ(stored[i], i * 4 < c.size ? int32_t(500 + i) : defaults[i]) << "word " << i;
    }
    // Read back: exactly the module's number of bytes.
    std::vector<uint8_t> out(kSettingSizeFull, 0xEE);
    EXPECT_EQ(GetPanelSetting(h, reinterpret_cast<DRVSETTING*>(out.data())), 0);
    const DRVSETTING back = ReadStored(c.value);
    EXPECT_EQ(std::memcmp(out.data(), &back, c.size), 0);
    EXPECT_TRUE(std::all_of(out.begin() + c.size, out.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(UnregisterDriver(h), -1);
  }
}

}  // namespace
