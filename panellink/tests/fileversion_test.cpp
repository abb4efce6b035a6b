// The older driver module's version text picks its settings block size,
// compared as numbers.
#include "panellink/fileversion.h"

#include <gtest/gtest.h>

#include <string>

#include "panellink/drvsetting.h"

namespace {

TEST(FileVersionTest, SizeFollowsTheVersionAsNumbers) {
  const struct {
    const char* text;
    size_t size;
  } cases[] = {
      {"1, 4, 9, 9", kSettingSize132},
      {"0, 9", kSettingSize132},
      {"1, 5", kSettingSize140},
      {"1, 6, 0, 0", kSettingSize140},
      {"1.6.0.0", kSettingSize140},
      {"1, 7, 0, 0", kSettingSize148},
      // As text "1, 10" sorts below "1, 5"; as a version it is newer.
      {"1, 10, 0, 0", kSettingSize148},
      {"2, 0", kSettingSize148},
      {" 1,6", kSettingSize140},
      {"1, 6, 0, 0 beta", kSettingSize140},
      // Unreadable texts keep the size of the older module's newest block.
      {"", kSettingSize148},
      {"abc", kSettingSize148},
      {"99999999999, 1", kSettingSize148},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingSizeForOldModule(c.text), c.size) << '"' << c.text << '"';
}

TEST(FileVersionTest, ParsesFieldsAndComparesMissingAsZero) {
  EXPECT_EQ(ParseFileVersion("1, 10, 0, 3"), (std::vector<uint32_t>{1, 10, 0, 3}));
  EXPECT_EQ(ParseFileVersion("4294967295"), (std::vector<uint32_t>{4294967295u}));
  EXPECT_FALSE(ParseFileVersion("4294967296"));
  EXPECT_EQ(CompareFileVersion({1, 7}, {1, 7, 0, 0}), 0);
  EXPECT_LT(CompareFileVersion({1, 7}, {1, 7, 0, 1}), 0);
  EXPECT_GT(CompareFileVersion({1, 10}, {1, 9, 99}), 0);
}

}  // namespace
