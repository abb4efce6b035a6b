/*
 * Checks how facts about the host program and its settings section become a set of on/off
 * switches. Compute feeds ComputeHostSwitches a map in place of the section and can collect the
 * members it reports. OnSwitches flattens the result, so comparing whole lists catches a switch
 * that is on unexpectedly as well as one that is missing. Other tests cover finding a host's index
 * from its file name and the keys of the switches.
 */
#include "device/hostswitches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using vz::HostSwitch;

vz::HostSwitches Compute(const vz::HostFacts& facts, std::map<std::string, int> section = {},
                         std::vector<std::string>* logged = nullptr) {
  return vz::ComputeHostSwitches(
      facts,
      [&](const char* key, int fallback) {
        // A key absent from the map yields the fallback ComputeHostSwitches passed in, so an empty
        // section shows the built-in defaults alone.
        auto it = section.find(key);
        return it == section.end() ? fallback : it->second;
      },
      [&](const char* member) {
        if (logged) logged->push_back(member);
      });
}

// The list comes out in enum order, and expected lists must have the same order to compare equal.
std::vector<HostSwitch> OnSwitches(const vz::HostSwitches& sw) {
  std::vector<HostSwitch> on;
  for (int i = 0; i < vz::kHostSwitchCount; ++i)
    if (sw.on[i]) on.push_back(static_cast<HostSwitch>(i));
  return on;
}

TEST(HostSwitches, UnknownHostHasOnlyBlankSkipInPageLoaded) {
  std::vector<std::string> logged;
  const auto sw = Compute({}, {}, &logged);
  EXPECT_EQ(OnSwitches(sw), std::vector<HostSwitch>{HostSwitch::BlankSkipInPageLoaded});
  EXPECT_EQ(logged, std::vector<std::string>{"m_bBlankSkipInPageLoaded"});
}

TEST(HostSwitches, SectionKeysWinOverEveryDefault) {
  vz::HostFacts facts;
  facts.appIndex = 18;  // TrickDither by default
  // Zero turns a default off, and 7 turns a switch on as well as 1 would. The last key belongs to
  // IgnoreScanAheadWhetherBlankSkip.
  const auto sw = Compute(facts, {{"BlankSkipInPageLoaded", 0}, {"TrickDither", 0}, {"IgnoreScanAhead", 7}});
  EXPECT_EQ(OnSwitches(sw), std::vector<HostSwitch>{HostSwitch::IgnoreScanAheadWhetherBlankSkip});
}

struct IndexCase {
  int index;
  bool twainRead;
  std::string version;
  // What is on besides BlankSkipInPageLoaded, which the loop adds to every row.
  std::vector<HostSwitch> extra;
};

TEST(HostSwitches, IndexDefaults) {
  using S = HostSwitch;
  const std::vector<IndexCase> cases = {
      {1, false, "", {S::TrickScanTypeAutoIsScanPage}},
      {4, false, "", {S::TrickScanTypeAutoIsScanPage}},
      {13, false, "", {S::TrickResolution}},
      {14,
       false,
       "",
       {S::TrickResolution, S::TrickScanAheadPages, S::TrickSetImageSizePlusMargin,
        S::IgnoreScanAheadWhetherBlankSkip}},
      {16, false, "", {}},
      {16, true, "", {S::TrickGetXYPosition, S::TwainScanModeDisabled, S::CatchBatchStartError}},
      {19, false, "", {S::TagTextEnhancedDisabled}},
      {20, false, "5.2", {}},
      {20, false, "6.0.1", {S::IgnoreManualFeedBeforeDialog}},
      {2, false, "", {}},
  };
  for (const IndexCase& c : cases) {
    vz::HostFacts facts;
    facts.appIndex = c.index;
    // Index 16 gets its three extra switches only when this is set; without it the row expects
    // none.
    facts.areAppSwitchesRead = c.twainRead;
    facts.hostVersion = c.version;
    auto expected = c.extra;
    expected.push_back(S::BlankSkipInPageLoaded);
    // Rows list their switches in free order; sorting by enum value matches what OnSwitches
    // returns.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OnSwitches(Compute(facts)), expected) << "index " << c.index << " twain " << c.twainRead;
  }
}

TEST(HostSwitches, DataSourceVersionChoosesItsDefaultSet) {
  vz::HostFacts facts;
  facts.dataSourceVersion = "4.1";
  auto sw = Compute(facts);
  EXPECT_TRUE(sw[HostSwitch::ScanTypeDisabledInBlankSkip]);
  EXPECT_TRUE(sw[HostSwitch::UseNoPageTime]);
  EXPECT_FALSE(sw[HostSwitch::TrickBatchStartIsPageLoaded]);
  // Going from 4.1 to 3.9 swaps UseNoPageTime for TrickBatchStartIsPageLoaded.
  facts.dataSourceVersion = "3.9";
  sw = Compute(facts);
  EXPECT_TRUE(sw[HostSwitch::TrickBatchStartIsPageLoaded]);
  EXPECT_FALSE(sw[HostSwitch::UseNoPageTime]);
  EXPECT_TRUE(sw[HostSwitch::RestoreImageSize]);
}

TEST(HostSwitches, KnownHostsMatchWithoutCaseAndByFileName) {
  EXPECT_EQ(vz::FindHostIndex("twainhub.exe"), 16);
  EXPECT_EQ(vz::FindHostIndex("TwainHub.EXE"), 16);
  // Case is ignored but the extension is not: without it nothing matches, and the index is 0.
  EXPECT_EQ(vz::FindHostIndex("twainhub"), 0);
  EXPECT_EQ(vz::FindHostIndex(vz::FileNamePart("C:\\Apps\\Cap\\CAPSTAT.EXE")), 14);
  EXPECT_EQ(vz::FileNamePart("plain.exe"), "plain.exe");
}

TEST(HostSwitches, KeysAndMembersAreDistinct) {
  std::map<std::string, int> keys;
  // Two switches sharing a key would fall on one map entry and leave the map smaller than
  // kHostSwitchCount.
  for (int i = 0; i < vz::kHostSwitchCount; ++i) ++keys[vz::GetHostSwitchInfo(static_cast<HostSwitch>(i)).key];
  EXPECT_EQ(keys.size(), static_cast<size_t>(vz::kHostSwitchCount));
  EXPECT_STREQ(vz::GetHostSwitchInfo(HostSwitch::UseNoPageTime).key, "UseNoPageTimer");
  EXPECT_STREQ(vz::GetHostSwitchInfo(HostSwitch::IgnoreScanAheadWhetherBlankSkip).key, "IgnoreScanAhead");
}

}  // namespace
