/*
 * Exercises the filter tags on a fake driver: when they are offered, what a write stores and when
 * a write runs the filter configuration. TableWith() builds a capability table with chosen keys
 * changed, and a driver started on it shows how those keys reach the tags. The fake stands in for
 * the dialog: chainText and chainFilters are what a run leaves behind, configurationError makes it
 * fail, and filterConfigurations counts the runs. These fields must be set before the write that
 * triggers the run.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tags/tests/catalog_fixture.h"

namespace {

// The driver's table with some capability keys changed (or added).
std::vector<SDKDefaultRow> TableWith(const std::map<int32_t, intptr_t>& keys) {
  std::vector<SDKDefaultRow> rows;
  // A working copy of the overrides still to be placed; each is removed once written.
  auto pending = keys;
  const SDKDefaultRow* first = GetVZ5280FeatureTable();
  for (const SDKDefaultRow* r = first;; ++r) {
    // Keys the model lacks go at the end of its own group.
    if (r->lKey == sdkdefv::kEnd || (r->lKey == sdkdefv::kGroup && r != first)) {
      // The second group row, or the end row if there is none, closes the first group. Key 13400,
      // which the model lacks, therefore lands just ahead of model 151's group row.
      for (const auto& [key, value] : pending) rows.push_back({key, value});
      pending.clear();
    }
    if (r->lKey == sdkdefv::kEnd) {
      rows.push_back(*r);
      return rows;
    }
    auto it = pending.find(r->lKey);
    if (it == pending.end()) {
      rows.push_back(*r);
    } else {
      rows.push_back({r->lKey, it->second});
      // Erasing limits the change to the first match: with {13000, 1} model 150's row becomes 1
      // and model 151's keeps its 0.
      pending.erase(it);
    }
  }
}

// A driver whose model offers custom filters, with a black and white image.
struct FilterDriver {
  // Must stay declared ahead of d: members are initialised in declaration order, and d's
  // initialiser takes rows.data().
  std::vector<SDKDefaultRow> rows = TableWith({{13100, 1}});
  FakeDriver d{rows.data()};
  FilterDriver() { d.Start(); }
};

TEST(FilterTags, NumbersAndPersistence) {
  FakeDriver d;
  d.Start();
  struct Case {
    SDKTagBaseC& tag;
    uint16_t number;
    bool persistent;
  };
  const Case cases[] = {{d.filterEnabled, 0x1521, true},
                        {d.filterParameters, 0x1520, true},
                        {d.filterConfigureDlg, 0x1522, false},
                        {d.softwareFeatures, 0x14ff, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.tag.GetTagNumber(), c.number) << c.tag.GetName();
    EXPECT_EQ(c.tag.IsPersistent(), c.persistent) << c.tag.GetName();
    // Compares addresses, so the lookup by number must return this very tag object.
    EXPECT_EQ(d.FindTagNE(c.number), &c.tag) << c.tag.GetName();
  }
}

TEST(FilterTags, SoftwareFeaturesFollowTheCapabilityKeys) {
  struct Case {
    std::map<int32_t, intptr_t> keys;
    long want;
  };
  // Thresholding adds 1 and custom filters add 2, so both give 3. The first also needs 13001 to be
  // 1, which the model's table already holds; that is why {13000, 1} alone is enough. A 13100 of 3
  // counts the same as 1.
  const Case cases[] = {
      {{}, 0},                        // the model's own table
      {{{13000, 1}}, 1},              // software thresholding
      {{{13000, 1}, {13001, 0}}, 0},  // switched off
      {{{13100, 1}}, 2},              // custom filters
      {{{13000, 1}, {13100, 3}}, 3},
      {{{13400, 1}}, 3},  // everything, whatever the rest
      {{{13400, 5}, {13000, 0}, {13100, 0}}, 3},
  };
  for (const Case& c : cases) {
    auto rows = TableWith(c.keys);
    FakeDriver d(rows.data());
    d.Start();
    EXPECT_EQ(d.softwareFeatures.GetLong(0), c.want);
    EXPECT_EQ(ChoiceLongs(d.softwareFeatures), (std::vector<long>{c.want}));
    // A fixed value: writes do not change it.
    d.softwareFeatures.SetLong(0, 7);
    EXPECT_EQ(d.softwareFeatures.GetLong(0), c.want);
  }
}

TEST(FilterTags, WithoutCustomFiltersTheSwitchesAreUnavailable) {
  FakeDriver d;
  d.Start();
  for (SDKTagBaseC* tag :
       {static_cast<SDKTagBaseC*>(&d.filterEnabled), static_cast<SDKTagBaseC*>(&d.filterConfigureDlg)}) {
    EXPECT_FALSE(tag->IsAvailable()) << tag->GetName();
    // Writing to an unavailable tag is ignored without an error, and the value stays 0.
    tag->SetLong(0, 1);
    EXPECT_EQ(tag->GetLong(0), 0) << tag->GetName();
    EXPECT_EQ(ChoiceLongs(*tag), (std::vector<long>{0})) << tag->GetName();
  }
  EXPECT_EQ(d.filterConfigurations, 0);
  // The settings text is always available.
  d.filterParameters.SetAscii("{x}=1");
  EXPECT_EQ(d.filterParameters.GetAscii(), "{x}=1");
  // The length includes the terminating null: 5 characters + 1 = 6.
  EXPECT_EQ(d.filterParameters.GetLength(), 6);
}

TEST(FilterTags, OnlyABlackAndWhiteImageOffersTheFilters) {
  FilterDriver f;
  FakeDriver& d = f.d;
  EXPECT_TRUE(d.filterEnabled.IsAvailable());
  EXPECT_TRUE(d.filterConfigureDlg.IsAvailable());
  EXPECT_EQ(ChoiceLongs(d.filterEnabled), (std::vector<long>{0, 1}));
  EXPECT_EQ(ChoiceLongs(d.filterConfigureDlg), (std::vector<long>{0, 1}));
  // Availability follows the current image mode, so the change shows at once without another
  // Start().
  d.mode.SetLong(0, 0x308);  // grey
  EXPECT_FALSE(d.filterEnabled.IsAvailable());
  EXPECT_FALSE(d.filterConfigureDlg.IsAvailable());
  d.filterConfigureDlg.SetLong(0, 1);
  EXPECT_EQ(d.filterConfigurations, 0);
}

TEST(FilterTags, EnablingWithAShortSettingsTextRunsTheConfiguration) {
  struct Case {
    const char* name;
    std::string before;  // FilterParameters before the write
    long chainFilters;   // filters the dialog leaves in the chain
    bool ignoreAvailable;
    int runs;
    long enabled;
  };
  // The shortest text stored without a dialog: 55 characters and the null make 56, while the 54
  // character case below has length 55 and still opens it.
  const std::string longText(55, 'x');  // tag length 56
  const Case cases[] = {
      {"empty, dialog adds a filter", "", 1, false, 1, 1},
      {"empty, dialog leaves the chain empty", "", 0, false, 1, 0},
      {"54 characters still count as short", std::string(54, 'x'), 1, false, 1, 1},
      {"long text is stored as it is", longText, 0, false, 0, 1},
      {"restoring stores without the dialog", "", 0, true, 0, 1},
  };
  for (const Case& c : cases) {
    FilterDriver f;
    FakeDriver& d = f.d;
    d.filterParameters.SetAscii(c.before.c_str());
    // The chain's text is short, so storing it must not open the dialog again.
    d.chainText = c.chainFilters ? "{f}=1\n" : "";
    d.chainFilters = c.chainFilters;
    d.m_bIgnoreAvailable = c.ignoreAvailable;
    // With a run, the value kept depends on the chain: it ends as 0 when the dialog leaves no
    // filters, even though 1 was written.
    d.filterEnabled.SetLong(0, 1);
    d.m_bIgnoreAvailable = false;
    // The chain's text has a tag length of only 7, so a nested run while storing the result would
    // show here as 2.
    EXPECT_EQ(d.filterConfigurations, c.runs) << c.name;
    EXPECT_EQ(d.filterEnabled.GetLong(0), c.enabled) << c.name;
    EXPECT_EQ(d.filterParameters.GetAscii(), c.runs ? d.chainText : c.before) << c.name;
  }
}

TEST(FilterTags, ConfigureSwitchRunsTheChainAndKeepsNoValue) {
  FilterDriver f;
  FakeDriver& d = f.d;
  d.chainText = "{f}=2\n";
  d.chainFilters = 1;
  d.filterConfigureDlg.SetLong(0, 0);
  EXPECT_EQ(d.filterConfigurations, 0);
  d.filterConfigureDlg.SetLong(0, 1);
  EXPECT_EQ(d.filterConfigurations, 1);
  // Reading back 0 means the switch acts as a trigger: the next write of 1 can start another run.
  EXPECT_EQ(d.filterConfigureDlg.GetLong(0), 0);
  EXPECT_EQ(d.filterEnabled.GetLong(0), 1);
  EXPECT_EQ(d.filterParameters.GetAscii(), "{f}=2\n");
  // Switching the filters off again only stores 0.
  d.filterEnabled.SetLong(0, 0);
  // The stored text is still short here, yet writing 0 starts no run.
  EXPECT_EQ(d.filterConfigurations, 1);
  EXPECT_EQ(d.filterEnabled.GetLong(0), 0);
}

TEST(FilterTags, AFailedRunReachesTheCallerAndCanBeRepeated) {
  FilterDriver f;
  FakeDriver& d = f.d;
  d.configurationError = -2147467259;  // E_FAIL
  // The run's error code must come out of SetLong unchanged, and the filters must stay off
  // afterwards.
  EXPECT_EQ(CodeOf([&] { d.filterConfigureDlg.SetLong(0, 1); }), -2147467259);
  EXPECT_EQ(d.filterEnabled.GetLong(0), 0);
  d.configurationError = 0;
  d.chainFilters = 1;
  d.chainText = "{f}=3\n";
  d.filterConfigureDlg.SetLong(0, 1);
  // The failed run is counted too, so 2 shows that the second write really ran the configuration
  // again.
  EXPECT_EQ(d.filterConfigurations, 2);
  EXPECT_EQ(d.filterEnabled.GetLong(0), 1);
}

}  // namespace
