// Merging a driver's settings block into the stored block and the order in
// which its fields reach the panel.
#include "panellink/settingmerge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "panellink/drvsetting.h"

namespace {

struct Sent {
  SettingGroup group;
  uint32_t bit;
  int32_t value;
  bool operator==(const Sent&) const = default;
};

// Word i holds 1000 + i, so every forwarded value names its word.
DRVSETTING Numbered(uint32_t mask, uint32_t mask2) {
  DrvSettingWords w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = int32_t(1000 + i);
  w[0] = int32_t(mask);
  w[kMask2Word] = int32_t(mask2);
  return FromWords(w);
}

TEST(SettingMergeTest, EveryFieldReachesThePanelInItsOrder) {
  const uint32_t first[] = {0x00800000, 0x00000800, 0x00001000, 0x00000001, 0x00000002, 0x00000004, 0x00000008,
                            0x00000010, 0x00000020, 0x00000040, 0x00000080, 0x00000100, 0x00000200, 0x00000400,
                            0x00002000, 0x00004000, 0x00008000, 0x00010000, 0x00020000, 0x00040000, 0x00080000,
                            0x00100000, 0x00200000, 0x00400000, 0x01000000, 0x02000000, 0x04000000, 0x08000000,
                            0x10000000, 0x20000000, 0x40000000, 0x80000000};
  std::vector<Sent> expected;
  for (uint32_t bit : first) expected.push_back({SettingGroup::First, bit, 1000 + 1 + __builtin_ctz(bit)});
  for (uint32_t k = 0; k < 5; ++k) expected.push_back({SettingGroup::Second, 1u << k, int32_t(1034 + k)});

  DRVSETTING stored = InitPanelSetting();
  stored.Mask = 0x55;
  std::vector<Sent> sent;
  const auto r = MergeSetting(stored, Numbered(DRVSET_ALL, DRVSET_ALL2), [&](SettingGroup g, uint32_t bit, int32_t v) {
    sent.push_back({g, bit, v});
    return true;
  });
  ASSERT_EQ(sent.size(), 37u);
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(r.sent, 37);
  EXPECT_TRUE(r.allDelivered);
  // Every field taken, the stored masks left as they were.
  const auto words = ToWords(stored);
  EXPECT_EQ(words[0], 0x55);
  EXPECT_EQ(words[kMask2Word], 0);
  EXPECT_EQ(words[1], 1001);
  EXPECT_EQ(words[32], 1032);
  EXPECT_EQ(words[38], 1038);
}

TEST(SettingMergeTest, OnlyCarriedFieldsChangeTheDefaults) {
  DRVSETTING incoming{};
  incoming.Mask = int32_t(DRVSET_RESOLUTION);
  incoming.Resolution = 400;
  incoming.Brightness = 7;  // not carried
  DRVSETTING stored = InitPanelSetting();
  MergeSetting(stored, incoming, {});

  DRVSETTING expected = InitPanelSetting();
  expected.Resolution = 400;
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
  EXPECT_EQ(stored.Mask, 0);
  EXPECT_EQ(stored.Brightness, 128);
  EXPECT_EQ(stored.ImageWidth, 2480);
  EXPECT_EQ(stored.BitsPerSample, 8);
}

// Each block size read from a buffer of exactly that many bytes (the
// sanitizer catches a read beyond it): fields beyond the block are neither
// sent nor stored, even when the block's masks name them.
TEST(SettingMergeTest, ShortBlocksCarryOnlyWhatTheyHold) {
  const struct {
    size_t size;
    int firstGroupSends, secondGroupSends;
    int32_t resolution, originalLength, crop, emphasis, textBrightness;
  } cases[] = {
      {2, 0, 0, 77, 77, 77, 77, 77},  // not even the whole mask
      {8, 1, 0, 1001, 77, 77, 77, 77},
      {100, 24, 0, 1001, 77, 77, 77, 77},
      {kSettingSize132, 32, 0, 1001, 1032, 77, 77, 77},
      {134, 32, 0, 1001, 1032, 77, 77, 77},  // half the second mask
      {kSettingSize140, 32, 1, 1001, 1032, 1034, 77, 77},
      {kSettingSize148, 32, 3, 1001, 1032, 1034, 1035, 77},
      {kSettingSizeFull, 32, 5, 1001, 1032, 1034, 1035, 1038},
  };
  for (const auto& c : cases) {
    const DRVSETTING whole = Numbered(DRVSET_ALL, DRVSET_ALL2);
    std::vector<uint8_t> caller(c.size);
    std::memcpy(caller.data(), &whole, c.size);
    const DRVSETTING in = IncomingSetting(caller.data(), caller.size());
    DRVSETTING stored = InitPanelSetting();
    // Kept unless carried.
    stored.Resolution = stored.OriginalImageLength = stored.Crop = stored.ColorEmphasis = stored.TextEnhanceBrightness =
        77;
    int first = 0, second = 0;
    MergeSetting(stored, in, [&](SettingGroup g, uint32_t, int32_t) {
      (g == SettingGroup::First ? first : second)++;
      return true;
    });
    EXPECT_EQ(first, c.firstGroupSends) << c.size;
    EXPECT_EQ(second, c.secondGroupSends) << c.size;
    EXPECT_EQ(stored.Resolution, c.resolution) << c.size;
    EXPECT_EQ(stored.OriginalImageLength, c.originalLength) << c.size;
    EXPECT_EQ(stored.Crop, c.crop) << c.size;
    EXPECT_EQ(stored.ColorEmphasis, c.emphasis) << c.size;
    EXPECT_EQ(stored.TextEnhanceBrightness, c.textBrightness) << c.size;
  }
  // A 132-byte block never carries a second group, even with garbage where
  // its mask would stand in a longer block.
  std::vector<uint8_t> garbage(kSettingSizeFull, 0xFF);
  const DRVSETTING in = IncomingSetting(garbage.data(), kSettingSize132);
  EXPECT_EQ(in.Mask2, 0);
  EXPECT_EQ(in.Crop, 0);
  EXPECT_EQ(IncomingSetting(nullptr, kSettingSizeFull).Mask, 0);
}

TEST(SettingMergeTest, AHungPanelStopsTheSendsButNotTheMerge) {
  DRVSETTING stored = InitPanelSetting();
  int calls = 0;
  const auto r = MergeSetting(stored, Numbered(DRVSET_ALL, DRVSET_ALL2), [&](SettingGroup, uint32_t, int32_t) {
    return ++calls < 3;  // the third send times out
  });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(r.sent, 3);
  EXPECT_FALSE(r.allDelivered);
  EXPECT_EQ(stored.Resolution, 1001);
  EXPECT_EQ(stored.OriginalImageLength, 1032);
  EXPECT_EQ(stored.TextEnhanceBrightness, 1038);
}

}  // namespace
