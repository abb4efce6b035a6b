/*
 * Checks the standard tag catalog against the in-memory driver: a test writes one tag, then reads
 * that tag, the tags linked to it or their choices to see the rules between them. Tests on the
 * Catalog fixture get a driver that is already started; the others build their own, to bring
 * another table, connections or default page size, or to compare two drivers. What the tags ask of
 * the host is read from the driver's fields, such as ini, panel and the counters. Writes stay in
 * force until the end of a test, so the order of the steps within it matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdklib/sdkmeasure.h"
#include "tags/tests/catalog_fixture.h"

namespace {

using V = std::vector<long>;
using S = std::vector<std::string>;

// The driver belongs to the fixture object, which the test framework makes anew for each test, so
// no setting passes from one test to the next.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override { d.Start(); }
  FakeDriver d;
};

// ---- resolution, page size, geometry ---------------------------------------------

TEST_F(Catalog, ResolutionChoicesFollowTheImageType) {
  // The list in force at the start does not hold 100, and the one for 0x308 drops 240 and 300; 200
  // is in both, so it stays valid through the change of type.
  EXPECT_EQ(d.xResolution.GetRational(0), SDKRationalC(200));
  EXPECT_EQ(ChoiceLongs(d.xResolution), (V{200, 240, 300}));
  d.mode.SetLong(0, 0x308);
  EXPECT_EQ(ChoiceLongs(d.xResolution), (V{100, 200}));
  // A value outside the list reads as the list's default; Y follows X.
  d.xResolution.SetRational(0, SDKRationalC(250));
  EXPECT_EQ(d.xResolution.GetRational(0), SDKRationalC(200));
  d.xResolution.SetRational(0, SDKRationalC(100));
  EXPECT_EQ(d.yResolution.GetRational(0), SDKRationalC(100));
  // The text belongs to position 1 of {100, 200}, not to the current value, which is 100 here.
  EXPECT_EQ(d.xResolution.GetChoiceText(1, 0), "200 dpi");
}

// The table is handed over in the constructor, so this case needs its own driver. It is static
// because the driver keeps the pointer.
TEST(CatalogFallbacks, ResolutionRangeWithoutTableKeys) {
  // A model group without resolution keys takes the range 100..1200 by 100.
  static const SDKDefaultRow table[] = {{-1, 150}, {1000, 1}, {1100, 1}, {1105, 128}, {11100, 0x1FCB4}, {0, 0}};
  FakeDriver d(table);
  d.Start();
  SDKChoicePtrC c;
  d.xResolution.GetChoice(c);
  EXPECT_EQ(c->GetFlags(), sdkchoice::kFlagRange);
  // In a range the long values are not a list of choices; the first, the last and the step are
  // read through named indexes.
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kFirst)), 100);
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kLast)), 1200);
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kStep)), 100);
  EXPECT_EQ(d.xResolution.GetRational(0), SDKRationalC(200));
  d.xResolution.SetRational(0, SDKRationalC(730));
  // 730 lies between two steps and reads as 700, which is 100 + 6 x 100. In a range such a value
  // moves to a step, whereas in a list it falls back to the default, which would be 200 here.
  EXPECT_EQ(d.xResolution.GetRational(0), SDKRationalC(700));
}

TEST_F(Catalog, PageSizesInInchesAndPixels) {
  struct Case {
    const char* page;
    SDKRationalC width, length;
    long widthPx, lengthPx;  // at 200 dpi
  };
  // The inch sizes are exact fractions and the pixel sizes drop the remainder. For A4, 210 mm /
  // 25.4 is 1050/127 inch; times 200 that is 1653.54, which gives 1653, and 1485/127 times 200 is
  // 2338.58, which gives 2338. Rounding to the nearest would give 1654 and 2339.
  const Case cases[] = {
      {"Letter - 8.5 x 11 in", SDKRationalC(17, 2), SDKRationalC(11), 1700, 2200},
      {"A4 - 210 x 297 mm", SDKRationalC(1050, 127), SDKRationalC(1485, 127), 1653, 2338},
      {"Legal - 8.5 x 14 in", SDKRationalC(17, 2), SDKRationalC(14), 1700, 2800},
  };
  for (const auto& c : cases) {
    d.pageSize.SetAscii(c.page);
    EXPECT_EQ(d.pageSize.GetAscii(), c.page);
    EXPECT_EQ(d.imageWidthInch.GetRational(0), c.width) << c.page;
    EXPECT_EQ(d.imageLengthInch.GetRational(0), c.length) << c.page;
    EXPECT_EQ(d.xPositionInch.GetRational(0), SDKRationalC(0)) << c.page;
    EXPECT_EQ(d.imageWidth.GetLong(0), c.widthPx) << c.page;
    EXPECT_EQ(d.imageLength.GetLong(0), c.lengthPx) << c.page;
  }
  auto names = ChoiceTexts(d.pageSize);
  // The number of names and the two ends depend on the default capability table and its model, so
  // a change to the pages there has to be followed here.
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names.front(), "A4 - 210 x 297 mm");
  EXPECT_EQ(names.back(), "Scanner's Maximum");
}

TEST_F(Catalog, ScanAreaIsKeptAcrossAResolutionChange) {
  // The area holds its size in inches while the pixels are worked out again: 150 pixels at 300 dpi
  // are 1/2 inch, which is 100 pixels at 200 dpi, and a width of 1500 pixels is 5 inches, which
  // becomes 1000.
  d.xResolution.SetRational(0, SDKRationalC(300));
  d.xPosition.SetLong(0, 150);
  EXPECT_EQ(d.xPositionInch.GetRational(0), SDKRationalC(1, 2));
  d.imageWidth.SetLong(0, 1500);
  d.xResolution.SetRational(0, SDKRationalC(200));
  EXPECT_EQ(d.xPositionInch.GetRational(0), SDKRationalC(1, 2));
  EXPECT_EQ(d.xPosition.GetLong(0), 100);
  EXPECT_EQ(d.imageWidth.GetLong(0), 1000);
  // A page-size change resets the area of every window.
  d.pageSize.SetAscii("A4 - 210 x 297 mm");
  EXPECT_EQ(d.xPosition.GetLong(0), 0);
}

TEST_F(Catalog, WindowZeroWritesBothSides) {
  EXPECT_EQ(d.window.GetTagNumber(), TAG_WINDOW);
  EXPECT_EQ(ChoiceTexts(d.window), (S{"Back", "Both", "Front"}));
  EXPECT_EQ(d.window.GetLong(0), 0);
  // Drops the messages sent up to here, so that the next check sees those of the one write below.
  d.panel.clear();
  d.imageLength.SetLong(0, 1000);
  EXPECT_EQ(d.panel, (std::vector<unsigned long>{0x80000040, 0x80000040}));  // once per window
  // The window tag chooses which window the geometry tags work on. After the write to both sides
  // gave each 1000, only window 1 is changed to 800; window -1 must still read 1000, which shows
  // that the two keep separate values.
  d.window.SetLong(0, 1);
  d.imageLength.SetLong(0, 800);
  d.window.SetLong(0, -1);
  EXPECT_EQ(d.imageLength.GetLong(0), 1000);
  d.window.SetLong(0, 1);
  EXPECT_EQ(d.imageLength.GetLong(0), 800);
  d.window.SetLong(0, 0);
  EXPECT_EQ(d.imageLength.GetLong(0), 800);  // window 0 reads window 1
  EXPECT_EQ(ChoiceLongs(d.windowCountFront), (V{1}));
  EXPECT_EQ(ChoiceLongs(d.windowCountBack), (V{1}));
}

// ---- image type and tone ----------------------------------------------------------

TEST_F(Catalog, ImageTypeLinks) {
  // The mode joins the two counts as samples x 256 + bits: 0x308 is 3 samples of 8 bits, 0x108 is
  // 1 sample of 8 bits and 0x101 is 1 sample of 1 bit.
  struct Case {
    long mode;
    long spp, bps, pm;
    const char* text;
  };
  const Case cases[] = {
      {0x101, 1, 1, 0, "Black and White"},
      {0x108, 1, 8, 0, "256-level Gray"},
      {0x308, 3, 8, 2, "24-bit Color"},
  };
  EXPECT_EQ(ChoiceLongs(d.mode), (V{0x101, 0x108, 0x308}));
  // The index also serves as the position in the choice when the text is read, so the cases must
  // stand in the order of the mode list checked above.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    d.mode.SetLong(0, c.mode);
    EXPECT_EQ(d.samplesPerPixel.GetLong(0), c.spp);
    EXPECT_EQ(d.bitsPerSample.GetLong(0), c.bps);
    EXPECT_EQ(d.photoMetric.GetLong(0), c.pm);
    EXPECT_EQ(d.mode.GetLong(0), c.mode);
    EXPECT_EQ(d.mode.GetChoiceText(static_cast<long>(i), 0), c.text);
  }
  // Samples and bits set directly read back as the combined mode.
  d.samplesPerPixel.SetLong(0, 1);
  // The loop left the driver on 0x308. One sample and 8 bits must now read as 1 x 256 + 8 = 0x108,
  // although the mode tag itself was not written.
  d.bitsPerSample.SetLong(0, 8);
  EXPECT_EQ(d.mode.GetLong(0), 0x108);
  // A ModeLimit that takes every mode away leaves black and white only.
  d.modeLimit.SetLong(0, -1);
  EXPECT_EQ(ChoiceLongs(d.mode), (V{0x101}));
  // The linked choices shrink along with the mode list: the one mode left, 0x101, has 1 bit and
  // photometric value 0.
  EXPECT_EQ(ChoiceLongs(d.bitsPerSample), (V{1}));
  EXPECT_EQ(ChoiceLongs(d.photoMetric), (V{0}));
  // This scanner offers one or three samples whatever the limit.
  EXPECT_EQ(ChoiceLongs(d.samplesPerPixel), (V{1, 3}));
}

TEST_F(Catalog, BrightnessAndContrastRules) {
  d.mode.SetLong(0, 0x108);
  SDKChoicePtrC b, c;
  d.brightness.GetChoice(b);
  d.contrast.GetChoice(c);
  EXPECT_EQ(static_cast<long>(b->GetLong(sdkchoice::kFirst)), -3);
  EXPECT_EQ(static_cast<long>(b->GetLong(sdkchoice::kLast)), 255);
  EXPECT_EQ(static_cast<long>(b->GetLongDefault(0)), 128);
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kFirst)), 0);
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kLast)), 7);
  EXPECT_EQ(static_cast<long>(c->GetLongDefault(0)), 4);
  struct Case {
    SDKTagBaseC* tag;
    long set, read;
  };
  // Brightness has values with a meaning of their own below its levels: -1 reads as the default
  // 128, -2 as 128 + 20 = 148, 0 as 128 - 20 = 108, and -3 stays -3, the automatic setting. The
  // 200 after it shows that a level ends automatic mode. Below that, -5 reads as 1 and not as -3,
  // so a value too low does not turn automatic mode on. Contrast cuts 9 down to its last value, 7.
  const Case cases[] = {
      {&d.brightness, -1, 128},  {&d.brightness, -2, 148}, {&d.brightness, 0, 108}, {&d.brightness, -3, -3},
      {&d.brightness, 200, 200}, {&d.brightness, -5, 1},   {&d.contrast, 3, 3},     {&d.contrast, 9, 7},
  };
  for (const auto& k : cases) {
    k.tag->SetLong(0, k.set);
    EXPECT_EQ(k.tag->GetLong(0), k.read) << k.tag->GetName() << " " << k.set;
  }
  // Automatic brightness keeps the manual level.
  d.brightness.SetLong(0, 50);
  d.brightness.SetLong(0, -3);
  // The stored value of the linked tag is read here, because the brightness tag itself now answers
  // -3 and would not show that 50 is still there.
  EXPECT_EQ(d.brightnessManual.GetStoredLong(0), 50);
  EXPECT_EQ(d.brightness.GetChoiceText(0, 0), "Auto");
  EXPECT_EQ(d.brightness.GetValueText(0, 0), "");
}

// Without a gamma table automatic contrast, which the choice lists, is
// taken and stored as the manual level.
TEST_F(Catalog, AutomaticContrastWithoutGammaKeepsTheManualLevel) {
  d.mode.SetLong(0, 0x108);
  d.gamma.SetLong(0, 0);
  // Sets a level other than the default 4, so that the reads below can tell a kept level from a
  // reset one.
  d.contrast.SetLong(0, 5);
  SDKChoicePtrC c;
  d.contrast.GetChoice(c);
  EXPECT_EQ(static_cast<long>(c->GetLong(sdkchoice::kFirst)), 0);
  // The write of 0 raises no error, yet the automatic flag stays 0 and the contrast goes on
  // reading 5.
  EXPECT_EQ(CodeOf([&] { d.contrast.SetLong(0, 0); }), 0);
  EXPECT_EQ(d.contrastAuto.GetStoredLong(0), 0);
  EXPECT_EQ(d.contrast.GetLong(0), 5);
  // With gamma on, the very same write takes effect and the contrast reads 0.
  d.gamma.SetLong(0, 1);
  d.contrast.SetLong(0, 0);
  EXPECT_EQ(d.contrast.GetLong(0), 0);
}

TEST_F(Catalog, CompressionAndDither) {
  EXPECT_EQ(ChoiceLongs(d.compression), (V{1}));
  EXPECT_EQ(d.group3Options.GetTagNumber(), 0);
  EXPECT_EQ(d.kFactor.GetLong(0), 4);
  d.mode.SetLong(0, 0x101);
  EXPECT_EQ(ChoiceTexts(d.dither).size(), 3u);
  d.dither.SetAscii("Error Diffusion");
  EXPECT_EQ(d.dither.GetAscii(), "Error Diffusion");
  // The value chosen for black and white is hidden on gray, where the tag reads "None".
  d.mode.SetLong(0, 0x108);
  EXPECT_EQ(d.dither.GetAscii(), "None");  // unavailable on grey
  // Written while the tag is unavailable: back on 0x101 it reads "Error Diffusion", the value from
  // before, and not this one.
  d.dither.SetAscii("Text Enhanced");
  d.mode.SetLong(0, 0x101);
  EXPECT_EQ(d.dither.GetAscii(), "Error Diffusion");
  d.mode.SetLong(0, 0x308);
  EXPECT_EQ(d.planarConfiguration.GetLong(0), 1);
  // The two readings of one tag differ: applications get 1 from GetLong, while DriverGetLong gives
  // 5000.
  EXPECT_EQ(d.planarConfiguration.DriverGetLong(0), 5000);  // no chunky bit in this table
}

// ---- feeding and feeder control ------------------------------------------------------

TEST_F(Catalog, FeedingTags) {
  struct Case {
    SDKTagBaseC* tag;
    long set, read;
  };
  // Pairs of what is written and what is then read. A timeout outside its limits is cut to the
  // nearer one, 50 to 100 and 40000 to 32000, while 1234 lies inside and is kept. Rescan reads 0
  // after a write of 1, because the write is a request and not a setting that lasts.
  const Case cases[] = {
      {&d.nopageTimeout, 50, 100},
      {&d.nopageTimeout, 40000, 32000},
      {&d.nopageTimeout, 1234, 1234},
      {&d.scanAheadMaxPages, 600, 500},
      {&d.scanAheadMaxPages, 20, 20},
      {&d.maxTime, 7, 100},
      {&d.bell, 3, 0},
      {&d.bufsize, 1, 8192},
      {&d.rescan, 1, 0},
  };
  for (const auto& k : cases) {
    k.tag->SetLong(0, k.set);
    EXPECT_EQ(k.tag->GetLong(0), k.read) << k.tag->GetName() << " " << k.set;
  }
  EXPECT_EQ(d.nopageTimeout.GetLongDefault(0), 250);
  EXPECT_EQ(ChoiceTexts(d.scanType), (S{"Automatic", "Feeder", "Duplex"}));
  EXPECT_EQ(d.feeder.GetLong(0), 0x8290005);
  EXPECT_EQ(d.maxPages.GetLong(0), 500);
  EXPECT_EQ(ChoiceTexts(d.twainScanMode), (S{"Batch", "Page"}));
  EXPECT_EQ(ChoiceTexts(d.manualFeed), (S{"Standard", "Manual", "Panel", "Auto"}));
  EXPECT_EQ(d.moreSettings.GetLong(0), 1);
  // Counted from here, so the checks do not depend on stops from earlier steps: switching
  // scan-ahead on must add none, switching it off must add one.
  const int stops = d.scanStops;
  d.scanAhead.SetLong(0, 1);
  EXPECT_EQ(d.scanStops, stops);
  d.scanAhead.SetLong(0, 0);
  EXPECT_EQ(d.scanStops, stops + 1);
  // The tag asks the host at each read, so changing the host's number is enough and nothing has to
  // be written to the tag.
  d.pagesAhead = 3;
  EXPECT_EQ(d.scanAheadPages.GetLong(0), 3);
  // ManualTimeout reads its disabled value while manual feed is off.
  EXPECT_EQ(d.manualTimeout.GetLong(0), 0);
  d.manualFeed.SetLong(0, 1);
  // Nothing was written to the timeout itself; turning manual feed on is enough to change its
  // reading from 0 to the largest signed 32-bit value.
  EXPECT_EQ(d.manualTimeout.GetLong(0), 2147483647);
}

// Both drivers are alive and started before the first read. Values held in common for all drivers
// would make a and b answer alike, so each expectation for b differs from the one for a.
TEST(CatalogInstances, FeederAndMaxPagesFollowTheirOwnDriver) {
  static const SDKDefaultRow small[] = {{-1, 150}, {1000, 1}, {11100, 37}, {11101, 50}, {0, 0}};
  FakeDriver a;
  FakeDriver b(small);
  a.Start();
  b.Start();
  EXPECT_EQ(a.maxPages.GetLong(0), 500);
  EXPECT_EQ(b.maxPages.GetLong(0), 50);
  EXPECT_EQ(a.feeder.GetLong(0), 0x8290005);
  EXPECT_EQ(b.feeder.GetLong(0), 0x210003);
  // Without windows the window tag is internal and offers only 0.
  EXPECT_EQ(b.window.GetTagNumber(), 0);
  EXPECT_EQ(ChoiceTexts(b.window), (S{"Front"}));
  EXPECT_EQ(ChoiceLongs(b.twainScanMode), (V{0, 1}));
}

TEST_F(Catalog, PreviewCallbackIsKeptAndNeverSaved) {
  d.previewCallback.SetLong(0, 0x1234);
  d.previewCallback.SetDefault();
  EXPECT_EQ(d.previewCallback.GetLong(0), 0x1234);
  // An address means nothing to a later process, so it must not reach a saved profile. The profile
  // test below checks the saved keys themselves.
  EXPECT_FALSE(d.previewCallback.IsPersistent());
  EXPECT_EQ(d.previewResolution.GetRational(0), SDKRationalC(0));
  EXPECT_EQ(d.previewSpeed.GetLong(0), 1);
  EXPECT_EQ(ChoiceTexts(d.previewSpeed), (S{"Normal", "Fast"}));
}

TEST_F(Catalog, AddressTagsTakeTheWholeAddressOfTheSetMessage) {
  // A function of a 64-bit program: its address does not fit 32 bits.
  const uintptr_t address = (uintptr_t{0x7FF6} << 32) | 0x12345678u;
  // The address is 0x7FF612345678. If it passed through a 32-bit value on the way, only 0x12345678
  // would be left and the comparisons below would fail.
  d.TagSetLongParam(TAG_YIELDPROC, 0, address);
  d.TagSetLongParam(TAG_PREVIEW_CALLBACK, 0, address);
  // The yield address is checked twice, as handed to the host and as kept in the tag.
  EXPECT_EQ(d.yieldProcAddress, address);
  EXPECT_EQ(d.yieldProc.GetAddress(), address);
  EXPECT_EQ(d.previewCallback.GetCallback(), address);
  // A defaults pass over every tag keeps the addresses whole.
  d.TagSetDefault(0);
  EXPECT_EQ(d.yieldProcAddress, address);
  EXPECT_EQ(d.previewCallback.GetCallback(), address);
  // A long tag takes the low 32 bits of the message word.
  d.TagSetLongParam(TAG_NOPAGE_TIMEOUT, 0, (uintptr_t{1} << 32) | 500u);
  EXPECT_EQ(d.nopageTimeout.GetLong(0), 500);
}

TEST_F(Catalog, UnitsOrientationAndSnap) {
  EXPECT_EQ(d.units.GetLong(0), 1);
  EXPECT_EQ(ChoiceTexts(d.units), (S{"Pixels", "Inches", "Centimeters"}));
  d.units.SetLong(0, 0);
  d.snapCoords.SetLong(0, 1);
  EXPECT_EQ(d.snapCoords.GetLong(0), 0);  // unavailable in pixels
  d.units.SetLong(0, 2);
  // The expected text comes from the same formatting function, so this checks that the tag passes
  // on its inches and the chosen unit, not how the text looks.
  EXPECT_EQ(d.imageWidthInch.GetValueText(0, 0), FormatMeasure(SDKRationalC(17, 2), 2));
  // No rotation on this scanner: the data orientation follows the scan one.
  // Letter does not fit across the scanner; A5 does.
  EXPECT_EQ(ChoiceLongs(d.scanOrientation), (V{1}));
  // Turned sideways, A5 needs 210 mm or about 8.27 inches across, less than the 8.5 inches of an
  // upright Letter page; Letter turned sideways would need 11.
  d.pageSize.SetAscii("A5 - 148 x 210 mm");
  EXPECT_EQ(ChoiceLongs(d.scanOrientation), (V{1, 2}));
  d.dataOrientation.SetLong(0, 2);
  EXPECT_EQ(d.scanOrientation.GetLong(0), 2);
  EXPECT_EQ(d.feedOrientation.GetLong(0), 1);
  d.totalOrientation.SetLong(0, 6);
  EXPECT_EQ(d.totalOrientation.GetLong(0), 5);
}

// Two drivers with different page lists, read in turn: each choice lists
// its own driver's pages, and a list changed in place is seen at once.
TEST(CatalogPageSizes, EachDriverListsItsOwnPages) {
  FakeDriver a, b;
  a.Start();
  b.Start();
  // Shortens the list of b after both drivers have started, so the tag has to look at its driver's
  // list when it is read.
  b.Caps().pageSizes.resize(2);
  // The second round reads a again after b, which would show a choice left over from the other
  // driver.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ChoiceTexts(a.pageSize).size(), 19u);
    EXPECT_EQ(ChoiceTexts(b.pageSize), (S{"A4 - 210 x 297 mm", "A5 - 148 x 210 mm"}));
  }
  // Only a text changes and the number of pages stays 2, so a check on the size of the list alone
  // would miss it.
  b.Caps().pageSizes[1].text = "Postcard";
  EXPECT_EQ(ChoiceTexts(b.pageSize).back(), "Postcard");
  EXPECT_EQ(ChoiceTexts(a.pageSize).back(), "Scanner's Maximum");
}

TEST(CatalogUnits, DefaultUnitFollowsTheDefaultPageSize) {
  FakeDriver d;
  // Has to be set before Start for the default unit to follow it. A page given in mm leads to 2,
  // while the Letter page in inches of the other tests leads to 1.
  d.defaultPageSize = "A4 - 210 x 297 mm";
  d.Start();
  EXPECT_EQ(d.units.GetLong(0), 2);
}

// ---- device selection --------------------------------------------------------------

TEST(CatalogDevices, DeviceListSkipsBusyDevicesAndBuildsOnce) {
  FakeDriver d;
  // One connection for each way through the probe: the first fails to open, the second is usable,
  // the third does not match the model, and the last opens but is then refused, so it still has to
  // be closed.
  d.connections = {
      {"STI - held", true, -4437}, {"STI - 0002", true, 0}, {"SCSI 3", false, 0}, {"STI - refusing", true, 0, -4561}};
  d.Start();
  // Must be cleared for the choice to list the devices found; it is cleared again after the rescan
  // further down.
  d.config1.m_bCurrentOnly = false;
  EXPECT_EQ(ChoiceTexts(d.config1), (S{"Zerin VZ-5280CII on STI - 0002"}));
  EXPECT_EQ(d.openDevices, 0);  // every probe closed what it opened
  ChoiceTexts(d.config1);
  // Two reads of the choice but one walk: the second read used the list already built, and Start
  // did not walk the connections at all.
  EXPECT_EQ(d.enumerations, 1);
  d.rescan.SetLong(0, 1);
  d.config1.m_bCurrentOnly = false;
  ChoiceTexts(d.config1);
  EXPECT_EQ(d.enumerations, 2);
  EXPECT_EQ(d.GetModelNumber(), 150);  // restored after the probes
}

TEST(CatalogDevices, NoDeviceAndUnknownModelFilter) {
  FakeDriver none;
  none.Start();
  none.config1.m_bCurrentOnly = false;
  // An empty result still gives one entry to show, a text in place of a device.
  EXPECT_EQ(ChoiceTexts(none.config1), (S{"No Devices Found"}));

  FakeDriver other;
  other.connections = {{"STI - 0001"}};
  other.Start();
  // A filter that names a model the driver does not know must not empty the list; the device is
  // still offered.
  other.scannerId.SetAscii("Zerin VZ-9999");
  other.config1.m_bCurrentOnly = false;
  EXPECT_EQ(ChoiceTexts(other.config1), (S{"Zerin VZ-5280CII on STI - 0001"}));
}

TEST(CatalogDevices, ConfigTakesOnlyListedDevices) {
  FakeDriver d;
  d.connections = {{"STI - 0001"}};
  d.Start();
  EXPECT_EQ(d.config1.GetAscii(), " on ");  // both keys missing
  // The line break and the bracket would start a new section if they reached a settings file, so
  // the whole text is refused before either key is written.
  EXPECT_EQ(CodeOf([&] { d.config1.SetAscii("X on Y]\r\n[Other"); }), PIX_ERR_PARAM);
  // Uses count because the [] operator of the map would create the keys it is looking for.
  EXPECT_EQ(d.ini.count("Model") + d.ini.count("Connection"), 0u);
  // One text fills two settings, divided at " on ": the model before it and the connection after
  // it.
  d.config1.SetAscii("Zerin VZ-5280CII on STI - 0001");
  EXPECT_EQ(d.ini["Model"], "Zerin VZ-5280CII");
  EXPECT_EQ(d.ini["Connection"], "STI - 0001");
  EXPECT_EQ(ChoiceTexts(d.configurations), (S{"Select Device"}));
}

TEST(CatalogDevices, ConfigTakesADeviceThatIsBusyNow) {
  FakeDriver d;
  d.connections = {{"STI - held", true, -4437}, {"STI - refusing", true, 0, -4561}, {"SCSI 3", false, 0}};
  d.Start();
  for (const char* device : {"Zerin VZ-5280CII on STI - held", "Zerin VZ-5280CII on STI - refusing"}) {
    // These are the two kinds of device that the list leaves out, yet naming one directly is
    // accepted: it matches the model and only its open or its acceptance fails.
    EXPECT_EQ(CodeOf([&] { d.config1.SetAscii(device); }), 0) << device;
    EXPECT_EQ(d.config1.GetAscii(), device);
  }
  EXPECT_EQ(d.ini["Connection"], "STI - refusing");
  // A device that does not answer as the model, or no device, is still refused.
  for (const char* device : {"Zerin VZ-5280CII on SCSI 3", "Zerin VZ-5280CII on STI - nowhere"})
    EXPECT_EQ(CodeOf([&] { d.config1.SetAscii(device); }), PIX_ERR_PARAM) << device;
  // The refused acceptance happens on an open device, so a balance of 0 shows that it was closed
  // after the error as well.
  EXPECT_EQ(d.openDevices, 0);
}

TEST(CatalogDevices, DefaultPageSizeChoiceKeepsTheModel) {
  FakeDriver d;
  d.Start();
  d.defaultPageSizeTag.SetAscii("A4 - 210 x 297 mm");
  EXPECT_EQ(d.ini["DefaultPageSize"], "A4 - 210 x 297 mm");
  // A text that is not a page size (here one that would add a section to
  // the settings file) is refused and nothing is written.
  EXPECT_EQ(CodeOf([&] { d.defaultPageSizeTag.SetAscii("A4\r\n[Other]\r\nModel=x"); }), PIX_ERR_PARAM);
  EXPECT_EQ(d.ini["DefaultPageSize"], "A4 - 210 x 297 mm");
  EXPECT_EQ(d.defaultPageSizeTag.GetAscii(), "A4 - 210 x 297 mm");
  SDKChoicePtrC c;
  d.defaultPageSizeTag.GetChoice(c);
  // The choice's default follows the stored setting too, not just the value of the tag.
  EXPECT_EQ(c->GetAsciiDefault(), "A4 - 210 x 297 mm");
  EXPECT_EQ(d.GetModelNumber(), 150);
}

// ---- profiles -------------------------------------------------------------------

TEST(CatalogProfiles, SaveAndRestoreIntoAFreshDriver) {
  std::map<std::string, std::string> profile;
  // Section and key are joined into one map key, such as "Test/Brightness", so the checks can look
  // up a single entry.
  SDKProfileWriteFn write = [&](const char* section, const char* key, const char* value) {
    profile[std::string(section) + "/" + key] = value;
    return 0;
  };
  // A key that is not in the map gives the caller's default. The length is measured after the
  // copy, so it is that of the text the buffer really holds.
  SDKProfileReadFn read = [&](const char* section, const char* key, const char* def, char* buffer, int size) {
    auto it = profile.find(std::string(section) + "/" + key);
    std::string v = it == profile.end() ? def : it->second;
    SDKSafeCopy(buffer, v.c_str(), size);
    return static_cast<int>(std::strlen(buffer));
  };
  FakeDriver a;
  a.Start();
  // The image type has to come first: 100 dpi is only in the list for 0x308, and under the
  // starting type it would read back as 200.
  a.mode.SetLong(0, 0x308);
  a.xResolution.SetRational(0, SDKRationalC(100));
  // Has to come before the position, because a change of page size resets the area of every
  // window.
  a.pageSize.SetAscii("A4 - 210 x 297 mm");
  a.window.SetLong(0, 1);
  // Written to window 1 alone, so the profile has to carry a value that belongs to one window; b
  // selects window 1 below to read it back.
  a.xPosition.SetLong(0, 50);
  a.window.SetLong(0, 0);
  a.nopageTimeout.SetLong(0, 500);
  a.brightness.SetLong(0, 77);
  a.previewCallback.SetLong(0, 0x4242);
  a.TagSaveFileEx(write, "Test");
  EXPECT_EQ(profile.count("Test/PreviewCallback"), 0u);

  FakeDriver b;
  b.Start();
  b.TagRestoreFileEx(read, "Test");
  // Compared with what a reads now and not with constants, so a value that a itself adjusted on
  // writing is still the right answer for b.
  for (auto* tag : {"SamplesPerPixel", "BitsPerSample", "NopageTimeout", "Brightness", "XPosition"})
    EXPECT_EQ(b.FindTagByName(tag)->GetLong(0), a.FindTagByName(tag)->GetLong(0)) << tag;
  EXPECT_EQ(b.pageSize.GetAscii(), "A4 - 210 x 297 mm");
  EXPECT_EQ(b.xResolution.GetRational(0), SDKRationalC(100));
  b.window.SetLong(0, 1);
  EXPECT_EQ(b.xPosition.GetLong(0), 50);
  // The callback set in a was not saved, so the new driver still has none.
  EXPECT_EQ(b.previewCallback.GetLong(0), 0);
}

}  // namespace
