/*
 * Runs the full set of tag members inside a fake driver and checks their registration, lookup by
 * number, value rules and links to each other and to the panel. Tests that read or write values
 * first call NumberTags, CacheWindowTag and InitializeTags, in that order. Writes then go through
 * a member or a tag number, and results are read back from a linked tag or from the driver's
 * records, panelSecond and preferenceResets. Each test has its own driver, so nothing carries
 * over.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tags/tagmembers.h"
#include "tags/tests/catalog_fixture.h"

namespace {

// The members of a driver whose standard tags have their catalog behaviour.
class MemberDriver : public FakeDriver {
 public:
  bool ColorSmoothingCapable() override { return true; }
  // Text enhancement can run: both of its libraries are there.
  bool TextEngineLoaded() override { return true; }
  bool TableBinarizerLoaded() override { return true; }
};

TEST(TagMembers, RegisterInMemberOrderWithTheirTypes) {
  MemberDriver d;
  // The count must equal the three type totals at the end, 129 + 10 + 8, so adding a tag means
  // changing both places. The names at rows 0, 96 and 146 catch a member that moved while the
  // count stayed the same.
  ASSERT_EQ(d.TagCount(), 147u);
  EXPECT_STREQ(d.TagRow(0).tag->GetName(), "Configurations");
  EXPECT_STREQ(d.TagRow(96).tag->GetName(), "JobSepDetected");
  EXPECT_STREQ(d.TagRow(146).tag->GetName(), "LastPageSide");
  int types[6] = {};
  for (size_t i = 0; i < d.TagCount(); ++i) {
    SDKTagBaseC* t = d.TagRow(i).tag;
    long type = t->GetType();
    // This has to stop the test before the count below, because the type is used as an index into
    // a six-element array.
    ASSERT_TRUE(type == 2 || type == 4 || type == 5);
    ++types[type];
    // Names are found again whatever their case.
    std::string lower = t->GetName();
    // The cast to unsigned char is needed because tolower is undefined for a negative char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(d.FindTagByName(lower.c_str()), t);
  }
  EXPECT_EQ(types[4], 129);
  EXPECT_EQ(types[2], 10);
  EXPECT_EQ(types[5], 8);
}

TEST(TagMembers, StartAndAnswerByNumber) {
  MemberDriver d;
  d.NumberTags(nullptr);
  d.CacheWindowTag();
  d.InitializeTags(nullptr);
  // Comparing addresses proves that the lookup hands out the member itself, so a write by number
  // and a write through the member reach the same value.
  EXPECT_EQ(d.FindTagNE(0x11A), &d.members.m_XResolution);
  EXPECT_EQ(d.FindTagNE(0x802), &d.members.m_FirmVersion);
  EXPECT_EQ(d.GetWindowTag(), &d.members.m_Window);
  EXPECT_TRUE(d.members.m_XPosition.IsWindowIndexed());
  EXPECT_EQ(d.members.m_XPosition.IndexTagCount(), 2);
  EXPECT_FALSE(d.members.m_ColorSmoothing.IsWindowIndexed());
  EXPECT_TRUE(d.members.m_ColorSmoothing.IsPersistent());
  EXPECT_FALSE(d.members.m_ScannedPageCount.IsPersistent());

  d.TagSetRational(0x11A, 0, 300, 1);
  SDKRationalC r = d.TagGetRational(0x11A, 0);
  EXPECT_EQ(r, SDKRationalC(300));
  d.TagSetAscii(0x50E, "A4 - 210 x 297 mm");
  char buf[32];
  d.TagGetAscii(0x50E, sizeof buf, buf);
  EXPECT_STREQ(buf, "A4 - 210 x 297 mm");
  d.members.m_GammaTableRed.SetLength(3);
  // One assignment fills the array: index 2, the last of three, reads 5 as well.
  d.members.m_GammaTableRed.AssignLong(5);
  EXPECT_EQ(d.TagGetLong(0x568, 2), 5);
  EXPECT_EQ(CodeOf([&] { d.TagGetLong(0x568, 3); }), PIX_ERR_PARAM);  // an index beyond the array is refused
}

}  // namespace

namespace {

TEST(DeviceTags, CountersMirrorsAndFixedChoices) {
  MemberDriver d;
  d.NumberTags(nullptr);
  d.CacheWindowTag();
  d.InitializeTags(nullptr);
  auto& m = d.members;
  // A negative count is stored as 0, while the largest 32-bit value passes unchanged. The index is
  // ignored: what is written at 3 reads back at 0 and at 9.
  m.m_ScannedPageCount.SetLong(0, -5);
  EXPECT_EQ(m.m_ScannedPageCount.GetLong(0), 0);
  m.m_ScannedPageCount.SetLong(3, 2147483647);
  EXPECT_EQ(d.TagGetLong(0x725, 0), 2147483647);
  EXPECT_EQ(m.m_ScannedPageCount.GetLong(9), 2147483647);  // the counter at any index
  m.m_FeedCount.AssignLong(12);
  EXPECT_EQ(m.m_FeedCount.GetLong(0), 12);
  EXPECT_EQ(&m.m_PageSizeOriginal.AssignAscii("Legal - 8.5 x 14 in"), &m.m_PageSizeOriginal);
  EXPECT_EQ(m.m_PageSizeOriginal.GetAscii(), "Legal - 8.5 x 14 in");

  m.m_BrightnessAuto.SetLong(0, 1);  // text enhancement on
  // SetStoredLong lets a value below the range in, and GetLong lifts it to 1 on reading. The
  // default stays 128 whatever is stored.
  m.m_TextEnhancedBrightness.SetStoredLong(0, 0);
  EXPECT_EQ(m.m_TextEnhancedBrightness.GetLong(0), 1);  // the range starts at 1
  EXPECT_EQ(d.TagGetLongDefault(0x73A, 0), 128);

  m.m_BrightnessAuto.SetLong(0, 1);
  EXPECT_EQ(m.m_TextEnhance.GetLong(0), 1);
  m.m_BrightnessAuto.SetLong(0, 0);
  EXPECT_EQ(d.TagGetLong(0x1310, 0), 0);

  d.TagSetLong(0x72D, 0, 1);
  // Asked of the scanner: without one no document is detected.
  EXPECT_EQ(d.TagGetLong(0x72D, 0), 0);
  d.TagSetLong(0x800, 0, 77);
  EXPECT_EQ(d.TagGetLong(0x800, 0), 77);  // any value accepted
  EXPECT_EQ(d.TagGetLongDefault(0x800, 0), 0);
}

}  // namespace

namespace {

// Gives each test a started driver with empty records. They are cleared after InitializeTags so
// that nothing noted during start-up counts towards a test's expectations.
class PanelSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    d.NumberTags(nullptr);
    d.CacheWindowTag();
    d.InitializeTags(nullptr);
    d.panelSecond.clear();
    d.preferenceResets = 0;
  }
  MemberDriver d;
  // Must stay below d, since members are initialised in declaration order and this reference binds
  // to a part of d.
  SDKTagMembersC& m = d.members;
};

TEST_F(PanelSettings, WritesReachThePanelAndChangesDeselectThePreferenceSet) {
  struct Case {
    SDKTagBaseC& tag;
    long duplex;
    unsigned long field;
  };
  for (const Case& c : {Case{m.m_ColorSmoothing, 1, 0x4}, Case{m.m_TextEnhancedBrightness, 0, 0x10}}) {
    SCOPED_TRACE(c.tag.GetName());
    m.m_BrightnessAuto.SetLong(0, 1);  // text enhancement on: TextEnhancedBrightness offered
    // Cleared again because switching text enhancement on is itself a write that may leave
    // records.
    d.panelSecond.clear();
    d.preferenceResets = 0;
    const long now = c.tag.GetLong(0);
    c.tag.SetLong(0, now);  // same value: the panel hears, the set stays selected
    EXPECT_EQ(d.preferenceResets, 0);
    c.tag.SetLong(0, now + 1);
    EXPECT_EQ(d.preferenceResets, 1);
    EXPECT_EQ(c.tag.GetLong(0), now + 1);
    // Two equal entries are expected, one for the write of the same value and one for the changed
    // value.
    const std::vector<std::pair<long, unsigned long>> sent = {{c.duplex, c.field}, {c.duplex, c.field}};
    EXPECT_EQ(d.panelSecond, sent);
  }
}

TEST_F(PanelSettings, ColorSmoothingRestoreTellsThePanelOnlyOfAChange) {
  m.m_ColorSmoothing.SetLong(0, 1);
  m.m_ColorSmoothing.SaveValue();
  d.panelSecond.clear();
  m.m_ColorSmoothing.RestoreValue();  // the value it already has
  EXPECT_TRUE(d.panelSecond.empty());

  m.m_ColorSmoothing.SaveValue();
  // Changes the value without telling the panel, so the single message expected below comes from
  // RestoreValue.
  m.m_ColorSmoothing.SetStoredLong(0, 0);
  m.m_ColorSmoothing.RestoreValue();
  EXPECT_EQ(m.m_ColorSmoothing.GetLong(0), 1);
  const std::vector<std::pair<long, unsigned long>> sent = {{1, 0x4}};
  EXPECT_EQ(d.panelSecond, sent);
}

TEST_F(PanelSettings, TextEnhanceMirrorsBrightnessAutoAndHidesFromSwitchedHosts) {
  EXPECT_EQ(m.m_TextEnhance.GetTagNumber(), 0x1310);
  // The link works both ways: TextEnhance writes BrightnessAuto, which in turn decides whether
  // TextEnhancedBrightness is available.
  m.m_TextEnhance.SetLong(0, 1);
  EXPECT_EQ(m.m_BrightnessAuto.GetLong(0), 1);
  EXPECT_TRUE(m.m_TextEnhancedBrightness.IsAvailable());
  m.m_TextEnhance.SetLong(0, 0);
  EXPECT_EQ(m.m_BrightnessAuto.GetLong(0), 0);
  EXPECT_FALSE(m.m_TextEnhancedBrightness.IsAvailable());
  EXPECT_EQ(d.TagGetLong(0x73A, 0), 128);  // the disabled value while it is off

  d.textEnhancedDisabled = true;
  // The number follows the flag at the time of the call, as NumberTags is not run again here.
  EXPECT_EQ(m.m_TextEnhance.GetTagNumber(), 0);
}

TEST_F(PanelSettings, DropOutForDlgIsDropOutExOutsideColour) {
  m.m_SamplesPerPixel.SetLong(0, 1);
  m.m_BitsPerSample.SetLong(0, 8);
  ASSERT_TRUE(m.m_DropOutForDlg.IsAvailable());
  SDKChoicePtrC mine, theirs;
  m.m_DropOutForDlg.GetChoice(mine);
  m.m_DropOutEx.GetChoice(theirs);
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->GetCount(), theirs->GetCount());
  // The 2 travels through DropOutEx into DropOut, so three tags show one value.
  m.m_DropOutForDlg.SetLong(0, 2);
  EXPECT_EQ(m.m_DropOutEx.GetLong(0), m.m_DropOutForDlg.GetLong(0));
  EXPECT_EQ(m.m_DropOut.GetLong(0), 2);  // DropOutEx keeps no value of its own

  m.m_SamplesPerPixel.SetLong(0, 3);
  EXPECT_FALSE(m.m_DropOutForDlg.IsAvailable());
}

}  // namespace
