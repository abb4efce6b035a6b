// The scanner's own tags over a driver that records what they ask of it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "tags/tests/devtag_fixture.h"

namespace {

using V = std::vector<long>;
using Step = std::function<void(DevDriver&)>;

// The name must belong to a tag of this driver, since the pointer is dereferenced unchecked. Set
// and Get work on index 0 and go through the tag's own SetLong and GetLong, so range fitting,
// availability and side effects apply.
SDKTagBaseC& T(DevDriver& d, const char* name) { return *d.FindTagByName(name); }
void Set(DevDriver& d, const char* name, long v) { T(d, name).SetLong(0, v); }
long Get(DevDriver& d, const char* name) { return T(d, name).GetLong(0); }

// Turns the step's outcome into a number: the code of an SDKErrorC, or 0 when nothing is thrown.
// Another exception type passes through and fails the test.
int32_t CodeOfStep(const Step& s, DevDriver& d) {
  try {
    s(d);
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}

// One write and what it must leave: values read afterwards, the panel
// notices sent (all of them, or the last ones when `tail` is set), whether
// the selected preference set was dropped and the code the write answers.
struct WriteCase {
  const char* name;
  // May be empty; the loop tests it before calling. What setup records is cleared and does not
  // count.
  Step setup;
  Step write;
  // Read in order after the write, through the tags, so a tag that is not offered gives its
  // disabled value here.
  std::vector<std::pair<const char*, long>> reads;
  std::vector<PanelNotice> notices;
  // Whether at least one reset was asked for; the number of resets is not compared. The rows write
  // it as 0, 1, true or false.
  bool reset;
  // With tail set, extra notices before the listed ones are accepted. An empty list then matches
  // anything sent.
  bool tail = false;
  int32_t code = 0;
  long model = 150;
};

// Runs each row on a driver of its own, so no row sees another's values. The steps go setup,
// Clear, write, reads, notices, reset; the reads come before the notices are compared, so a notice
// sent by a read would count as well.
TEST(DeviceTagWrites, Table) {
  // Several rows write one tag and read another. DropOutEx 0x20000 holds 2 in its high word and 0
  // in its low word, and arrives as ColorEmphasis 2 and DropOut 0. VZ4KBlankSkip 1 arrives in
  // BlankSkip, with the same panel notice that a direct write of BlankSkip sends.
  const WriteCase cases[] = {
      {"ModeEx 4 to 3 keeps 8 bits, drops to one sample",
       [](DevDriver& d) { Set(d, "ModeEx", 4); },
       [](DevDriver& d) { Set(d, "ModeEx", 3); },
       {{"ModeEx", 3}, {"SamplesPerPixel", 1}, {"BitsPerSample", 8}},
       {{0, DRVSET_MODEEX, 0}},
       1,
       true},
      {"ModeEx to its own value: notice only",
       [](DevDriver& d) { Set(d, "ModeEx", 4); },
       [](DevDriver& d) { Set(d, "ModeEx", 4); },
       {{"SamplesPerPixel", 3}, {"BitsPerSample", 8}},
       {{0, DRVSET_MODEEX, 0}},
       0},
      {"ModeEx 1 with gamma off: text enhanced dither, automatic tone",
       [](DevDriver& d) { Set(d, "ModeEx", 3); },
       [](DevDriver& d) { Set(d, "ModeEx", 1); },
       {{"SamplesPerPixel", 1}, {"BitsPerSample", 1}, {"BrightnessAuto", 1}},
       {{0, DRVSET_MODEEX, 0}},
       1,
       true},
      {"ModeLimit tells the panel",
       {},
       [](DevDriver& d) { Set(d, "ModeLimit", 0x80); },
       {{"ModeLimit", 0x80}},
       {{0, DRVSET_MODEEX, 0}},
       false,
       true},
      {"BlankSkipSliceEx 35 reaches BlankSkipSlice",
       [](DevDriver& d) {
         // The threshold takes a write only while blank skip is on, so BlankSkip is set here
         // first. The next row shows such a write ignored with it off.
         Set(d, "ScanType", 3);
         Set(d, "BlankSkip", 1);
       },
       [](DevDriver& d) { Set(d, "BlankSkipSliceEx", 35); },
       {{"BlankSkipSlice", 35}, {"BlankSkipSliceEx", 35}},
       {},
       1},
      {"BlankSkipSlice while blank skip is off: last value, write ignored",
       [](DevDriver& d) {
         // 70 has to be written while blank skip is on. Switching it off leaves 70 as the
         // remembered value, and the later write of 90 neither changes it nor resets the
         // preference set.
         Set(d, "BlankSkip", 1);
         Set(d, "BlankSkipSlice", 70);
         Set(d, "BlankSkip", 0);
       },
       [](DevDriver& d) { Set(d, "BlankSkipSlice", 90); },
       {{"BlankSkipSlice", 70}},
       {},
       0},
      {"a remembered BlankSkipSlice is fitted to its range",
       [](DevDriver& d) { Set(d, "BlankSkip", 1); },
       [](DevDriver& d) {
         // 500 goes in while the tag is offered and comes back as 200, the top of the range, once
         // blank skip is off. The range therefore holds for the remembered value too.
         Set(d, "BlankSkipSlice", 500);
         Set(d, "BlankSkip", 0);
       },
       {{"BlankSkipSlice", 200}},
       {{1, 0x6000, 0}},
       true},
      {"AutoStartDelay 61 with the automatic feed reads 60",
       [](DevDriver& d) { Set(d, "ManualFeed", 3); },
       [](DevDriver& d) { Set(d, "AutoStartDelay", 61); },
       {{"AutoStartDelay", 60}},
       {{0, 0x80000, 0}},
       1},
      {"AutoStartDelay with the standard feed: last value, write ignored",
       [](DevDriver& d) {
         // 61 is cut to 60 while the automatic feed offers the delay. Back at feed 0 the tag still
         // answers 60, and writing 5 has no effect and sends nothing.
         Set(d, "ManualFeed", 3);
         Set(d, "AutoStartDelay", 61);
         Set(d, "ManualFeed", 0);
       },
       [](DevDriver& d) { Set(d, "AutoStartDelay", 5); },
       {{"AutoStartDelay", 60}},
       {},
       0},
      {"BlankSkip index -1 tells the panel with flags 5",
       [](DevDriver& d) { Set(d, "BlankSkip", 1); },
       [](DevDriver& d) { T(d, "BlankSkip").SetLong(-1, 0); },
       {{"BlankSkip", 0}},
       {{5, 0x6000, 0}},
       1},
      {"BlankSkip 0 to 1",
       {},
       [](DevDriver& d) { Set(d, "BlankSkip", 1); },
       {{"BlankSkip", 1}, {"ScanSide", 2}},
       {{1, 0x6000, 0}},
       1},
      {"Deskew to its own value still sets the margin and notifies",
       {},
       [](DevDriver& d) { Set(d, "Deskew", 0); },
       {{"Deskew", 0}},
       {{0, 0xfc000000, 0}},
       0},
      {"MarginLength",
       {},
       [](DevDriver& d) { Set(d, "MarginLength", -4); },
       {{"MarginLength", -4}},
       {{1, 0x8000060, 0}},
       1},
      {"DetectPageSize writes the detection switch",
       {},
       [](DevDriver& d) { Set(d, "DetectPageSize", 1); },
       {{"DetectPageSizeEx", 1}, {"DetectPageSize", 1}},
       {{0, 0x1000000, 0}},
       0},
      {"DetectPageSize with the Auto-detection page size",
       [](DevDriver& d) { T(d, "PageSize").SetAscii("Auto-detection"); },
       [](DevDriver& d) { Set(d, "DetectPageSizeEx", 0); },
       {{"DetectPageSize", 1}},
       {},
       0,
       true},
      {"TagSpreadSize to its own value sends nothing",
       {},
       [](DevDriver& d) { Set(d, "TagSpreadSize", 0); },
       {{"TagSpreadSize", 0}},
       {},
       0},
      {"TagSpreadSize on",
       {},
       [](DevDriver& d) { Set(d, "TagSpreadSize", 1); },
       {{"TagSpreadSize", 1}, {"ScanSide", 3}, {"Deskew", 1}, {"ManualFeed", 1}},
       {{1, 0x6000, 0}, {1, DRVSET_MANUALFEED, 0}},
       1},
      {"TagSpreadSize on model 151 is not offered",
       {},
       [](DevDriver& d) { Set(d, "TagSpreadSize", 1); },
       {{"TagSpreadSize", 0}},
       {},
       0,
       false,
       0,
       151},
      {"EdgeEmphasisIntensity outside its list reads the default",
       {},
       [](DevDriver& d) { Set(d, "EdgeEmphasisIntensity", 6); },
       {{"EdgeEmphasisIntensity", 3}},
       {{1, 0x8000, 0}},
       1},
      {"CropDetect notifies on every write",
       {},
       [](DevDriver& d) { Set(d, "CropDetect", 0); },
       {{"CropDetect", 0}},
       {{1, 0, 0x1}},
       0},
      {"ColorEmphasis and ColorSmoothing use the second mask",
       {},
       [](DevDriver& d) {
         Set(d, "ColorEmphasis", 2);
         Set(d, "ColorSmoothing", 0);
       },
       {{"ColorEmphasis", 2}, {"ColorSmoothing", 0}},
       {{1, 0, 0x2}, {1, 0, 0x4}},
       true},
      {"DropOutEx splits into DropOut and ColorEmphasis",
       {},
       [](DevDriver& d) { Set(d, "DropOutEx", 0x20000); },
       {{"DropOut", 0}, {"ColorEmphasis", 2}, {"DropOutEx", 0x20000}},
       {{1, 0, 0x2}},
       1,
       true},
      {"ScanSide 2, then duplex wins",
       [](DevDriver& d) { Set(d, "ScanSide", 2); },
       [](DevDriver& d) { Set(d, "ScanType", 4); },
       {{"ScanSide", 1}, {"BlankSkip", 1}},
       {},
       1,
       true},
      {"ScannedPageCount is never negative",
       {},
       [](DevDriver& d) {
         // A negative count is raised to 0, while the largest 32-bit signed value is kept whole.
         // Neither write tells the panel or drops the preference set.
         Set(d, "ScannedPageCount", -5);
         Set(d, "FeedCount", 2147483647);
       },
       {{"ScannedPageCount", 0}, {"FeedCount", 2147483647}},
       {},
       0},
      {"VZ4KBlankSkip reaches BlankSkip",
       {},
       [](DevDriver& d) { Set(d, "VZ4KBlankSkip", 1); },
       {{"BlankSkip", 1}},
       {{1, 0x6000, 0}},
       1},
      {"AutoNewFile switches job separation and patch codes on",
       [](DevDriver& d) { Set(d, "ManualFeed", 1); },
       [](DevDriver& d) { Set(d, "AutoNewFile", 1); },
       {{"DetectJobSep", 2}, {"PatchcodeEnable", 0}},
       {{1, 0x2000000, 0}},
       1,
       true},
      {"PatchcodeEnable takes job separation from the settings file",
       [](DevDriver& d) { d.ini["DetectJobSep"] = "1"; },
       [](DevDriver& d) { Set(d, "PatchcodeEnable", 1); },
       {{"DetectJobSep", 1}, {"PatchOrientation", 1}},
       {},
       1},
      {"PatchcodeEnable ignores a settings-file mode DetectJobSep does not offer",
       [](DevDriver& d) { d.ini["DetectJobSep"] = "9"; },
       [](DevDriver& d) { Set(d, "PatchcodeEnable", 1); },
       {{"DetectJobSep", 2}},
       {},
       1},
      {"TwainScanModeEx 2 once the host switches are read",
       [](DevDriver& d) { d.appSwitchesRead = true; },
       [](DevDriver& d) { Set(d, "TwainScanModeEx", 2); },
       {{"ScanAhead", 0}, {"TwainScanMode", 1}},
       {},
       1,
       true},
      {"TwainScanModeEx 1 with scan-ahead disabled",
       [](DevDriver& d) {
         d.appSwitchesRead = true;
         d.scanAheadDisabled = true;
       },
       [](DevDriver& d) {
         // Starts from 2, so the write of 1 is a change and drops the preference set. With
         // scan-ahead disabled 1 is not among the choices, and both ScanAhead and TwainScanMode
         // end at 0.
         T(d, "TwainScanModeEx").SetStoredLong(0, 2);
         Set(d, "TwainScanModeEx", 1);
       },
       {{"ScanAhead", 0}, {"TwainScanMode", 0}},
       {},
       1,
       true},
      {"ScanType sends the side to the panel on every write",
       [](DevDriver& d) { Set(d, "ScanType", 4); },
       [](DevDriver& d) { Set(d, "ScanType", 4); },
       {{"ScanType", 4}, {"ScanSide", 1}},
       {{1, 0x6000, 0}},
       false},
      {"ScanType is not kept while the scan cycle runs, but the changed value drops the preference set",
       [](DevDriver& d) {
         // The scan type must be set before the flag, since a write made during the scan cycle is
         // not kept. The refused write sends no notice but still counts as a change, so a reset is
         // recorded.
         Set(d, "ScanType", 3);
         d.inScanPages = true;
       },
       [](DevDriver& d) { Set(d, "ScanType", 4); },
       {{"ScanType", 3}, {"ScanSide", 0}},
       {},
       1,
       false,
       0},
      {"ScanType is ignored in silence while blank-skip pages come from the buffer",
       [](DevDriver& d) {
         // Here the refusal is complete: 3 is not stored, the panel hears nothing and the
         // preference set stays. The row before differs in the last point.
         Set(d, "ScanType", 4);
         d.blankSkipFromBuffer = true;
       },
       [](DevDriver& d) { Set(d, "ScanType", 3); },
       {{"ScanType", 4}, {"ScanSide", 1}},
       {},
       0,
       false,
       0},
      {"DetectPatchType takes any mask: none",
       [](DevDriver& d) { Set(d, "PatchcodeEnable", 1); },
       [](DevDriver& d) { Set(d, "DetectPatchType", 0); },
       {{"DetectPatchType", 0}},
       {},
       true},
      {"DetectPatchType takes any mask: a bit of no patch type",
       [](DevDriver& d) { Set(d, "PatchcodeEnable", 1); },
       [](DevDriver& d) { Set(d, "DetectPatchType", 0x7F); },
       {{"DetectPatchType", 0x7F}},
       {},
       true},
      {"Text Enhanced refused without either library, naming them",
       [](DevDriver& d) { d.engine = d.tableBinarizer = false; },
       [](DevDriver& d) { T(d, "Dither").SetAscii("Text Enhanced"); },
       {{"ModeEx", 0}},
       {},
       false,
       false,
       PIX_ERR_NOTEXTENGINE},
      {"ModeEx Text Enhanced refused without either library",
       [](DevDriver& d) { d.engine = d.tableBinarizer = false; },
       [](DevDriver& d) { Set(d, "ModeEx", 1); },
       {{"ModeEx", 0}},
       {},
       false,
       false,
       PIX_ERR_NOTEXTENGINE},
      {"Text Enhanced with the table binarizer alone",
       [](DevDriver& d) { d.engine = false; },
       [](DevDriver& d) { Set(d, "ModeEx", 1); },
       {{"ModeEx", 1}},
       {{0, DRVSET_MODEEX, 0}},
       true,
       true},
      {"TwainBatchsepDlg refuses a null address",
       {},
       [](DevDriver& d) { T(d, "TwainBatchsepDlg").SetLong(0, 0); },
       {},
       {},
       0,
       false,
       PIX_ERR_PARAM},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    DevDriver d(c.model);
    if (c.setup) c.setup(d);
    d.Clear();
    EXPECT_EQ(CodeOfStep(c.write, d), c.code);
    for (const auto& [tag, value] : c.reads) EXPECT_EQ(Get(d, tag), value) << tag;
    if (c.tail) {
      // Guards the iterator arithmetic below: with fewer notices than expected, end minus the
      // count would lie before begin.
      ASSERT_GE(d.notices.size(), c.notices.size());
      EXPECT_EQ(std::vector<PanelNotice>(d.notices.end() - static_cast<long>(c.notices.size()), d.notices.end()),
                c.notices);
    } else {
      EXPECT_EQ(d.notices, c.notices);
    }
    EXPECT_EQ(d.resets > 0, c.reset);
  }
}

TEST(DeviceTagWrites, SideEffectsOnTheDeviceDriver) {
  DevDriver d;
  Set(d, "Deskew", 1);
  Set(d, "MarginLength", 3);  // Margin is not offered while deskewing: ignored
  EXPECT_EQ(d.margins, 1);
  // This write and the next add one margin update each, from 1 to 3. With deskew off the margin is
  // offered again, so the same write that was ignored above now takes effect.
  Set(d, "Deskew", 0);
  Set(d, "MarginLength", 3);
  EXPECT_EQ(d.margins, 3);

  Set(d, "BlankSkip", 1);
  Set(d, "BlankSkip", 1);
  Set(d, "BlankSkip", 0);
  EXPECT_EQ(d.front2, 1);  // only a change to on

  // Scan-ahead switched on drops a stop asked for before; switched off, not.
  Set(d, "ScanAhead", 1);
  Set(d, "ScanAhead", 0);
  EXPECT_EQ(d.scanStopsCleared, 1);

  Set(d, "ManualFeed", 1);
  // Forgets the stage that ManualFeed sent, so the list holds the two spread-size writes alone.
  // Both report manual feed as true, the one that switches spread size off included.
  d.stages.clear();
  Set(d, "TagSpreadSize", 1);
  Set(d, "TagSpreadSize", 0);
  const std::vector<std::pair<bool, bool>> stages = {{true, false}, {true, false}};
  EXPECT_EQ(d.stages, stages);
}

// The scan type sets the scan's duplex flags on every write, and on a restore
// that changes it; the panel hears the side each time.
TEST(DeviceTagWrites, ScanTypeSetsTheDuplexFlags) {
  using Flags = std::vector<std::pair<bool, bool>>;
  DevDriver d;
  Set(d, "ScanType", 4);
  Set(d, "ScanType", 0);
  Set(d, "ScanType", 3);
  // Type 4 is the duplex one: the first flag is true for it and false for 0 and 3. The second
  // flag, the driver's own, is true each time.
  EXPECT_EQ(d.duplexFlags, (Flags{{true, true}, {false, true}, {false, true}}));

  SDKTagBaseC& scanType = T(d, "ScanType");
  // Saves 3, the value left by the last write. Clear after the change to 4 leaves the records of
  // the restore alone, which must look like a write of 3: one pair of flags and one notice.
  scanType.SaveValue();
  Set(d, "ScanType", 4);
  d.Clear();
  scanType.RestoreValue();
  EXPECT_EQ(Get(d, "ScanType"), 3);
  EXPECT_EQ(d.duplexFlags, (Flags{{false, true}}));
  EXPECT_EQ(d.notices, (std::vector<PanelNotice>{{1, 0x6000, 0}}));

  scanType.SaveValue();
  d.Clear();
  scanType.RestoreValue();  // unchanged: nothing
  EXPECT_TRUE(d.duplexFlags.empty());
  EXPECT_TRUE(d.notices.empty());

  // The write during the scan is not kept, and so it must not touch the duplex flags either. The
  // list was already emptied by the Clear above.
  d.inScanPages = true;
  Set(d, "ScanType", 4);
  EXPECT_TRUE(d.duplexFlags.empty());
}

// ---- choices and texts ----------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  long model;
  Step setup;
  const char* tag;
  // Compared with order, not as a set: on model 150 GammaColor gives 0, 2, 6, 8 before 3, 4, 5.
  V values;
};

// The tags compute their choices from the driver's state: model, loaded libraries, host switches,
// dialog flags and other tags. One driver per row keeps these states apart.
TEST(DeviceTagChoices, Table) {
  const ChoiceCase cases[] = {
      {"ModeEx on model 150", 150, {}, "ModeEx", {0, 1, 2, 3, 4}},
      {"ModeEx on model 151 falls back to no colour? no: colour on 151", 151, {}, "ModeEx", {0, 1, 2, 3, 4}},
      {"ModeEx with ModeLimit 0x800080", 150, [](DevDriver& d) { Set(d, "ModeLimit", 0x800080); }, "ModeEx", {0, 1, 2}},
      {"ModeEx with ModeLimit 0x800081", 150, [](DevDriver& d) { Set(d, "ModeLimit", 0x800081); }, "ModeEx", {0, 1, 2}},
      {"ModeEx in a dialog without grey and colour",
       150,
       [](DevDriver& d) {
         d.dialogActive = true;
         d.dialogFlags = 1;
       },
       "ModeEx",
       {0, 1, 2}},
      {"TwainScanModeEx with scan-ahead disabled",
       150,
       [](DevDriver& d) { d.scanAheadDisabled = true; },
       "TwainScanModeEx",
       {0, 2}},
      {"TwainScanModeEx switched off by the host",
       150,
       [](DevDriver& d) { d.twainScanModeDisabled = true; },
       "TwainScanModeEx",
       {0}},
      {"ResolutionEx with one sample", 150, [](DevDriver& d) { Set(d, "ModeEx", 3); }, "ResolutionEx", {1, 2, 3, 4}},
      {"ResolutionEx with three samples", 150, [](DevDriver& d) { Set(d, "ModeEx", 4); }, "ResolutionEx", {0, 1}},
      {"GammaColor on 150", 150, {}, "GammaColor", {0, 2, 6, 8, 3, 4, 5}},
      {"GammaColor on 151", 151, {}, "GammaColor", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"GammaColor elsewhere", 160, {}, "GammaColor", {0, 1, 2, 6, 7, 8}},
      {"GammaLengthRed", 150, {}, "GammaLengthRed", {256}},
      {"ColorEmphasis on 151", 151, {}, "ColorEmphasis", {0, 1}},
      {"DropOutEx on 150", 150, {}, "DropOutEx", {0, 1, 2, 3, 0x10000, 0x20000, 0x30000}},
      {"DropOutEx on 151", 151, {}, "DropOutEx", {0, 1, 2, 3, 0x10000}},
      {"DropOutEx without emphasis", 150, [](DevDriver& d) { d.emphasisCapable = false; }, "DropOutEx", {0, 1, 2, 3}},
      {"DropOut elsewhere", 160, {}, "DropOut", {0}},
      {"TextEnhancedMode with both libraries", 150, {}, "TextEnhancedMode", {0, 1}},
      {"TextEnhancedMode with the engine only",
       150,
       [](DevDriver& d) { d.tableBinarizer = false; },
       "TextEnhancedMode",
       {0}},
      {"TextEnhancedMode with neither",
       150,
       [](DevDriver& d) {
         // With neither library the list holds -1 rather than being empty, so the tag still has
         // one choice. The text table below shows it as its bare number.
         d.tableBinarizer = false;
         d.engine = false;
       },
       "TextEnhancedMode",
       {-1}},
      {"FeederAlignment from the feeder word", 150, {}, "FeederAlignment", {2}},
      {"FeederAlignment without a table group", 152, {}, "FeederAlignment", {1}},
      {"ScanSide with folio", 150, {}, "ScanSide", {0, 1, 2, 3}},
      {"ScanSide with folio and single pages",
       150,
       [](DevDriver& d) { T(d, "TwainScanModeEx").SetStoredLong(0, 2); },
       "ScanSide",
       {0, 3}},
      {"ScanSide without folio", 151, {}, "ScanSide", {0, 1, 2}},
      {"PatchOrientation while patch codes are off", 150, {}, "PatchOrientation", {1}},
      {"DetectPatchType while patch codes are off", 150, {}, "DetectPatchType", {0}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    DevDriver d(c.model);
    if (c.setup) c.setup(d);
    EXPECT_EQ(ChoiceLongs(T(d, c.tag)), c.values);
  }
}

// A TWAIN host whose batch separation is switched off in the settings file
// gets no patch-code detection and no separation queue.
TEST(DeviceTagChoices, ATwainHostWithoutBatchSeparation) {
  // The setting doubles as the expected value: writing 1 to PatchcodeEnable reads back 1 when
  // batch separation is on and 0 when it is off.
  for (const long setting : {1L, 0L}) {
    SCOPED_TRACE(setting);
    DevDriver d;
    d.appSwitchesRead = true;
    d.twainBatchSep = setting;
    Set(d, "PatchcodeEnable", 1);
    EXPECT_EQ(Get(d, "PatchcodeEnable"), setting);
    EXPECT_EQ(T(d, "TwainJobSepDetected").Available(), setting != 0);
  }
}

// The DropOutEx list follows the model known at each call.
TEST(DeviceTagChoices, DropOutExFollowsTheModelOfTheCall) {
  // One driver is asked twice. A list built once and kept would still have 5 entries after the
  // model changes; model 150 adds 0x20000 and 0x30000.
  DevDriver d(151);
  EXPECT_EQ(ChoiceLongs(T(d, "DropOutEx")).size(), 5u);
  d.SetModelNumber(150);
  EXPECT_EQ(ChoiceLongs(T(d, "DropOutEx")).size(), 7u);
}

struct TextCase {
  const char* name;
  long model;
  Step setup;
  const char* tag;
  std::vector<std::string> texts;
};

TEST(DeviceTagTexts, Table) {
  // Builds a setup step for the MarginLength rows. The closure copies units because it runs after
  // margin has returned. Resolution 300 is needed for the pixel text, and Deskew 0 because the
  // margin is not offered while deskewing.
  auto margin = [](long units) {
    return [units](DevDriver& d) {
      Set(d, "Units", units);
      d.xResolution.SetRational(0, SDKRationalC(300));
      Set(d, "Deskew", 0);
    };
  };
  const TextCase cases[] = {
      {"ModeEx",
       150,
       [](DevDriver& d) { Set(d, "TextEnhancedMode", 0); },
       "ModeEx",
       {"Black and White", "Text Enhanced", "Error Diffusion", "256-level Gray", "24-bit Color"}},
      {"ModeEx with the table binarizer",
       150,
       {},
       "ModeEx",
       {"Black and White", "Advanced Text Enhancement", "Error Diffusion", "256-level Gray", "24-bit Color"}},
      {"GammaColor on 150",
       150,
       {},
       "GammaColor",
       {"Front - Black and White", "Front - Gray", "Back - Black and White", "Back - Gray", "Both~gamma - Red",
        "Both~gamma - Green", "Both~gamma - Blue"}},
      {"ResolutionEx",
       150,
       [](DevDriver& d) { Set(d, "ModeEx", 3); },
       "ResolutionEx",
       {"200 dpi", "240 dpi", "300 dpi", "300 dpi (High Speed)"}},
      {"TwainScanModeEx", 150, {}, "TwainScanModeEx", {"Standard", "Scan Ahead", "Scan Single Page"}},
      {"ScanSide", 150, {}, "ScanSide", {"Simplex", "Duplex", "Skip blank page", "Folio"}},
      {"DropOutEx", 151, {}, "DropOutEx", {"None", "Red", "Green", "Blue", "Red Enhance"}},
      {"EdgeEmphasisIntensity", 150, {}, "EdgeEmphasisIntensity", {"Softest", "Soft", "Standard", "Sharp", "Sharpest"}},
      {"PatchOrientation",
       150,
       [](DevDriver& d) { Set(d, "PatchcodeEnable", 1); },
       "PatchOrientation",
       {"Portrait (0)", "Landscape (90)", "180 degrees", "270 degrees"}},
      {"AutoNewFile", 150, [](DevDriver& d) { Set(d, "ManualFeed", 1); }, "AutoNewFile", {"None", "Auto", "Panel"}},
      {"TextEnhancedMode offering one value nobody names",
       150,
       [](DevDriver& d) {
         d.tableBinarizer = false;
         d.engine = false;
       },
       "TextEnhancedMode",
       {"-1"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    DevDriver d(c.model);
    if (c.setup) c.setup(d);
    EXPECT_EQ(ChoiceTexts(T(d, c.tag)), c.texts);
  }

  // Value texts of single values. This scanner's Units offers pixels,
  // inches and centimetres only.
  struct ValueCase {
    Step setup;
    const char* tag;
    long value;
    const char* text;
  };
  // Margins are in millimetres: 10 gives 10 / 25.4 = 0.39 inch, 1.0 cm, or 10 / 25.4 * 300 = 118
  // pixels, whose text ends in a space. Blank-skip thresholds are thousandths, so 35 is 3.5 %,
  // padded on the left to the width of 20.0.
  const ValueCase values[] = {
      {margin(1), "MarginLength", 10, "0.39\""},
      {margin(2), "MarginLength", 10, "1.0cm"},
      {margin(0), "MarginLength", 10, "118 "},
      {margin(2), "MarginLength", -10, "-1.0cm"},
      {[](DevDriver& d) { Set(d, "BlankSkip", 1); }, "BlankSkipSlice", 35, " 3.5 %"},
      {[](DevDriver& d) { Set(d, "BlankSkip", 1); }, "BlankSkipSlice", 200, "20.0 %"},
      {[](DevDriver& d) { Set(d, "ManualFeed", 3); }, "AutoStartDelay", 12, "12 sec"},
      {{}, "Deskew", 1, "Enable"},
  };
  for (const ValueCase& v : values) {
    SCOPED_TRACE(std::string(v.tag) + " " + v.text);
    DevDriver d;
    if (v.setup) v.setup(d);
    Set(d, v.tag, v.value);
    EXPECT_EQ(T(d, v.tag).GetValueText(0, 0), v.text);
  }
  DevDriver d;
  SDKTagBaseC& gammaColor = T(d, "GammaColor");
  d.SetModelNumber(151);
  EXPECT_EQ(gammaColor.GetChoiceText(6, 0), "Back - Black and White");
  // Value 9 (back, red) on model 151.
  EXPECT_EQ(ChoiceLongs(gammaColor)[3], 3);
  // Value 3 is Both~gamma - Red on model 150 and Front - Red on 151, so a text depends on model
  // and value together. On 151 the list runs from 0 to 8, so position and value are the same
  // number.
  EXPECT_EQ(gammaColor.GetChoiceText(3, 0), "Front - Red");
}

// ---- views, aliases, queue, scanner --------------------------------------------------------

TEST(DeviceTagViews, ThresholdAsAFraction) {
  DevDriver d;
  SDKTagBaseC& frac = T(d, "VZ4KBlankSkipSlice");
  // Blank skip off: the threshold is not offered and reads as it stands.
  EXPECT_EQ(frac.GetRational(0), SDKRationalC(1, 50));
  // Ignored while blank skip is off: 1/10 would give 100, but 20 stays.
  frac.SetRational(0, SDKRationalC(1, 10));
  EXPECT_EQ(Get(d, "BlankSkipSlice"), 20);
  Set(d, "BlankSkip", 1);
  frac.SetRational(0, SDKRationalC(1, 20));
  EXPECT_EQ(Get(d, "BlankSkipSlice"), 50);
  EXPECT_EQ(frac.GetRational(0), SDKRationalC(1, 20));
  Set(d, "BlankSkipSlice", 15);
  EXPECT_EQ(frac.GetRational(0), SDKRationalC(3, 200));
  // A fraction between two thousandths is cut to the lower one.
  for (const auto& [written, kept] :
       {std::pair{SDKRationalC(4999, 100000), 49L}, {SDKRationalC(1999, 1000000), 1L}, {SDKRationalC(3, 20), 150L}}) {
    // 4999/100000 is 49.99 thousandths and becomes 49, and 1999/1000000 is 1.999 and becomes 1;
    // rounding would give 50 and 2. 3/20 is exactly 150 and must not lose one.
    frac.SetRational(0, written);
    EXPECT_EQ(Get(d, "BlankSkipSlice"), kept) << written.Num() << "/" << written.Den();
  }
}

TEST(DeviceTagViews, ImageWidthInchStaysWithinTheScannersWidths) {
  // The scanner reads 64 to 3024 pixels across, and at most 10.08 inches;
  // the application's resolutions reach 300 dpi.
  struct Case {
    long xResolution;
    SDKRationalC written, kept;
  };
  // At 200 dpi 3024 pixels would be 15.12 inches, so the limit of 10.08 inches decides for 20. At
  // 300 dpi 3024 / 300 is 10.08, where both limits meet. Zero and negative widths rise to 64 / 200
  // = 0.32.
  const Case cases[] = {
      {200, SDKRationalC(9), SDKRationalC(9)},        {200, SDKRationalC(20), SDKRationalC(252, 25)},  // 10.08 inches
      {300, SDKRationalC(11), SDKRationalC(252, 25)},  // 3024 pixels at 300 dpi
      {200, SDKRationalC(0), SDKRationalC(8, 25)},     // 64 pixels: 0.32 inch
      {200, SDKRationalC(-3), SDKRationalC(8, 25)},
  };
  for (const Case& c : cases) {
    DevDriver d;
    // The widest page, so that the page does not narrow what is read back.
    T(d, "PageSize").SetAscii("Scanner's Maximum");
    T(d, "XResolution").SetRational(0, SDKRationalC(c.xResolution));
    SDKTagBaseC& width = T(d, "ImageWidthInch");
    width.SetRational(0, c.written);
    EXPECT_EQ(width.GetRational(0), c.kept) << c.xResolution << " dpi, " << c.written.Num() << "/" << c.written.Den();
  }
}

// A new resolution keeps the area in inches: the log shows the pixel size
// before and after it.
TEST(DeviceTagViews, AResolutionChangeLogsTheAreaBeforeAndAfter) {
  DevDriver d;
  T(d, "XResolution").SetRational(0, SDKRationalC(200));
  // Both sizes are read while logging is off; the log is switched on and emptied just before the
  // change.
  const long width = Get(d, "ImageWidth"), length = Get(d, "ImageLength");
  d.logOn = true;
  d.log.clear();
  T(d, "XResolution").SetRational(0, SDKRationalC(300));
  // Other tags may log during the change, so the lines are picked by their start. They are copied
  // before the reads below, which run with logging still on.
  std::vector<std::string> lines;
  for (const std::string& l : d.log)
    if (l.rfind("XResolution.SetRational", 0) == 0) lines.push_back(l);
  const std::string area = "ImageWidth = " + std::to_string(width) + ", ImageLength = " + std::to_string(length);
  const std::string after = "ImageWidth = " + std::to_string(Get(d, "ImageWidth")) +
                            ", ImageLength = " + std::to_string(Get(d, "ImageLength"));
  EXPECT_EQ(lines, (std::vector<std::string>{"XResolution.SetRational(0, 300).1; " + area,
                                             "XResolution.SetRational(0, 300).2; " + after}));
  EXPECT_NE(width, Get(d, "ImageWidth")) << "the pixels follow the resolution";
}

TEST(DeviceTagViews, BrightnessOffset) {
  DevDriver d;
  Set(d, "ModeEx", 1);  // text enhancement on
  auto& tag = d.members.m_TextEnhancedBrightness;
  // The offset runs against the value: the middle, 128, gives 0, and the ends 1 and 255 give 50
  // and -50.
  for (auto [v, offset] : {std::pair{1L, 50}, {128L, 0}, {255L, -50}}) {
    tag.SetLong(0, v);
    EXPECT_EQ(tag.GetBrightnessOffset(), offset) << v;
  }
  Set(d, "ModeEx", 3);  // text enhancement off: the stored value no longer shows
  // The last value written was 255; 128 is what the tag answers while text enhancement is off.
  EXPECT_EQ(tag.GetLong(0), 128);
}

TEST(DeviceTagViews, BrightnessExShowsOneOfTwoTags) {
  DevDriver d;
  Set(d, "ModeEx", 3);
  Set(d, "Gamma", 0);
  Set(d, "BrightnessAuto", 0);
  Set(d, "BrightnessEx", 90);
  EXPECT_EQ(Get(d, "BrightnessManual"), 90);
  Set(d, "BrightnessAuto", 1);
  // With automatic brightness on, the tag answers -3, whose text is Auto, instead of the 90
  // written above.
  EXPECT_EQ(Get(d, "BrightnessEx"), -3);
  EXPECT_EQ(T(d, "BrightnessEx").GetValueText(0, 0), "Auto");
  Set(d, "ModeEx", 1);  // text enhancement on
  // The same tag now writes to TextEnhancedBrightness, since ModeEx 1 switches the target.
  Set(d, "BrightnessEx", 40);
  EXPECT_EQ(Get(d, "TextEnhancedBrightness"), 40);
}

// Within one read pass (a dialog's refresh), a tag's availability follows
// every write of a tag it depends on, also through another tag's
// availability: ManualFeed greys while TagSpreadSize is set and then reads 1,
// which offers AutoNewFile.
TEST(DeviceTagViews, AvailabilityInAReadPassFollowsEachWrite) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, long>> setup;
    const char* reader;
    std::pair<const char*, long> write;
    // Availability of reader before and after the write. In each row the two differ, so an answer
    // kept from the first call fails.
    bool before, after;
  } rows[] = {
      {"AutoNewFile without manual feed", {{"ManualFeed", 1}}, "AutoNewFile", {"ManualFeed", 0}, true, false},
      {"AutoNewFile with manual feed", {{"ManualFeed", 0}}, "AutoNewFile", {"ManualFeed", 1}, false, true},
      {"ManualFeed with spread size", {{"TagSpreadSize", 0}}, "ManualFeed", {"TagSpreadSize", 1}, true, false},
      {"AutoNewFile through ManualFeed's disabled value",
       {{"TagSpreadSize", 0}, {"ManualFeed", 0}},
       "AutoNewFile",
       {"TagSpreadSize", 1},
       false,
       true},
      {"BrightnessEx with automatic brightness",
       {{"ModeEx", 3}, {"Gamma", 0}, {"BrightnessAuto", 0}},
       "BrightnessEx",
       {"BrightnessAuto", 1},
       true,
       false},
      {"BrightnessManual without automatic brightness",
       {{"ModeEx", 3}, {"BrightnessAuto", 1}},
       "BrightnessManual",
       {"BrightnessAuto", 0},
       false,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DevDriver d;
    for (const auto& [name, value] : r.setup) Set(d, name, value);
    SDKTagBaseC& reader = T(d, r.reader);
    // Lives to the end of the loop body, so the reads and the write between them fall within one
    // pass. It starts after the setup writes.
    SDKTagReadPassC pass(d);
    EXPECT_EQ(reader.Available(), r.before);
    Set(d, r.write.first, r.write.second);
    EXPECT_EQ(reader.Available(), r.after);
    EXPECT_EQ(reader.IsAvailable(), r.after);
  }
}

TEST(DeviceTagViews, JobSeparationQueueKeepsPushOrder) {
  DevDriver d;
  auto& q = d.members.m_TwainJobSepDetected;
  Set(d, "ScanAhead", 1);
  q.ResetQueue();
  EXPECT_EQ(q.GetLength(), 4);  // three windows ahead, plus one
  q.PushValue(1);
  q.PushValue(0);
  q.PushValue(1);
  // The count is one more than the values waiting: three pushes give 4, and an emptied queue gives
  // 1. Each GetLong(0) below takes the oldest value out, and an empty queue answers 0.
  EXPECT_EQ(q.GetQueuedCount(), 4);
  EXPECT_EQ(q.GetLong(0), 1);
  EXPECT_EQ(q.GetLong(0), 0);
  EXPECT_EQ(q.GetLong(0), 1);
  EXPECT_EQ(q.GetLong(0), 0);
  EXPECT_EQ(q.GetLong(7), 0);  // outside the queue

  // An overflow drops the oldest entries and is logged.
  q.ResetQueue();
  d.logOn = true;
  // The length of 4 leaves room for three waiting values. Five pushes drop the first two, with one
  // log line each, and 0, 0, 1 remain.
  for (long v : {1, 1, 0, 0, 1}) q.PushValue(v);
  EXPECT_EQ(d.log.size(), 2u);
  EXPECT_EQ(q.GetLong(0), 0);
  EXPECT_EQ(q.GetLong(0), 0);
  EXPECT_EQ(q.GetLong(0), 1);

  // Without scan-ahead one entry is kept.
  Set(d, "ScanAhead", 0);
  q.ResetQueue();
  q.PushValue(1);
  EXPECT_EQ(q.GetLong(0), 1);
}

// The scan thread pushes while the application reads: the queue stays
// whole (its position within its length) and drains to zeros.
TEST(DeviceTagViews, JobSeparationQueueUnderTwoThreads) {
  DevDriver d;
  auto& q = d.members.m_TwainJobSepDetected;
  Set(d, "ScanAhead", 1);
  q.ResetQueue();
  std::atomic<bool> done{false};
  std::thread scan([&] {
    for (int i = 0; i < 20000; ++i) q.PushValue(1);
    done = true;
  });
  long reads = 0;
  // The values read here depend on how the threads interleave, so none is checked. The checks
  // start after join, when this thread is alone with the queue.
  while (!done) {
    q.GetLong(0);
    ++reads;
  }
  scan.join();
  EXPECT_GE(q.GetQueuedCount(), 1);
  EXPECT_LE(q.GetQueuedCount(), q.GetLength());
  // At most length minus one values can be waiting, so this many reads empty the queue whatever
  // the threads left.
  for (long i = 0; i < q.GetLength(); ++i) q.GetLong(0);
  EXPECT_EQ(q.GetLong(0), 0);
  EXPECT_EQ(q.GetQueuedCount(), 1);
}

TEST(DeviceTagScanner, ReadsAskTheScanner) {
  DevDriver d;
  SDKTagBaseC& tur = T(d, "DoTestUnitReady");
  EXPECT_EQ(tur.GetLong(0), 0);  // nothing asked: no command
  EXPECT_TRUE(d.commands.empty());
  // Writing 1 arms a single test: the first read sends the command and the second sends nothing,
  // so one command is recorded for two reads.
  tur.SetLong(0, 1);
  EXPECT_EQ(tur.GetLong(0), 0);
  EXPECT_EQ(tur.GetLong(0), 0);
  EXPECT_EQ(d.commands, std::vector<std::string>{"TEST UNIT READY"});
  d.scannerError = PIX_ERR_CHECKCONDITION;
  tur.SetLong(0, 1);
  // The scanner's error comes back as the value read; it is not thrown to the caller.
  EXPECT_EQ(tur.GetLong(0), PIX_ERR_CHECKCONDITION);

  // DocumentDetected: the paper sensor, or with a manual feed the sheet fed;
  // a scanner error answers 0.
  struct Detect {
    // Selects the way of asking: 0 reads the paper sensor, 1 tries to feed a sheet.
    long manualFeed;
    bool paper;
    int32_t error;
    long answer;
    const char* command;
  };
  for (const Detect& r :
       {Detect{0, true, 0, 1, "READ(10) 0x8B"}, Detect{0, false, 0, 0, "READ(10) 0x8B"},
        Detect{0, true, PIX_ERR_HARDWARE, 0, "READ(10) 0x8B"}, Detect{1, false, 0, 1, "OBJECT POSITION"},
        Detect{1, false, PIX_ERR_NOPAGE, 0, "OBJECT POSITION"}}) {
    SCOPED_TRACE(testing::Message() << r.manualFeed << " " << r.paper << " " << r.error);
    // The error of the row before is cleared first so that it cannot disturb the ManualFeed write,
    // and the commands are cleared after that write so that the read's command stands alone.
    d.scannerError = 0;
    Set(d, "ManualFeed", r.manualFeed);
    d.commands.clear();
    d.paper = r.paper;
    d.scannerError = r.error;
    EXPECT_EQ(Get(d, "DocumentDetected"), r.answer);
    EXPECT_EQ(d.commands, std::vector<std::string>{r.command});
  }

  d.scannerError = 0;
  d.totalCount = 123456;
  // A written value is not kept: the read asks the scanner and gives its count.
  T(d, "ScannerTotalCounter").SetLong(0, 5);
  EXPECT_EQ(Get(d, "ScannerTotalCounter"), 123456);
}

TEST(DeviceTagScanner, FirmwareText) {
  DevDriver d;
  // The length 8 keeps the zero bytes of the header; without it the text would end at the first
  // one. The rest follows the SCSI INQUIRY layout: 8 characters of vendor, 16 of product and 4 of
  // revision.
  const std::string inquiry = std::string("\x06\x00\x02\x02\x1f\x00\x00\x10", 8) + "ZERIN   VZ-5280CII      1.02";
  d.inquiry.assign(inquiry.begin(), inquiry.end());
  SDKTagBaseC& fw = T(d, "FirmVersion");
  fw.SetAscii("anything");
  EXPECT_EQ(fw.GetAscii(), "ZERIN VZ-5280CII Version 1.02");
  // Control characters at the ends of the fields are cut like blanks.
  const std::string padded =
      std::string("\x06\x00\x02\x02\x1f\x00\x00\x10", 8) + "ZERIN\r\x1f VZ-5280CII\t\x7f    1.0\x01";
  d.inquiry.assign(padded.begin(), padded.end());
  EXPECT_EQ(fw.GetAscii(), "ZERIN VZ-5280CII Version 1.0");
  d.inquiry.assign(inquiry.begin(), inquiry.end());
  // 20 bytes end inside the product field, which runs from 16 to 31. The tag then falls back to
  // the application's name, which the fixture gives as Capture.
  d.inquiry.resize(20);  // a short answer is not read beyond its end
  EXPECT_EQ(fw.GetAscii(), "Capture Version unknown");
  d.scannerError = PIX_ERR_HARDWARE;
  EXPECT_EQ(fw.GetAscii(), "Capture Version unknown");
  d.started = false;
  d.scannerError = 0;
  EXPECT_EQ(fw.GetAscii(), "Capture Version unknown");
}

TEST(DeviceTagScanner, BatchSeparationDialogRecord) {
  // Laid out as the tag reads it: the size comes first, and pad keeps window at offset 8, for 16
  // bytes in all.
  struct Record {
    uint32_t size;
    uint32_t pad;
    uint64_t window;
  };
  DevDriver d;
  auto& tag = d.members.m_TwainBatchsepDlg;
  Record good{16, 0, 0x1234};
  tag.SetAddress(reinterpret_cast<uintptr_t>(&good));
  // A size of 12 is passed over without an error, and 0x99 does not reach the dialog.
  Record wrong{12, 0, 0x99};
  tag.SetAddress(reinterpret_cast<uintptr_t>(&wrong));
  EXPECT_EQ(d.dialogs, std::vector<uintptr_t>{0x1234});
  EXPECT_EQ(CodeOfStep([&](DevDriver&) { tag.SetAddress(DevDriver::kUnreadable); }, d), PIX_ERR_PARAM);
  // Through the set message, the whole pointer-wide value arrives.
  d.TagSetLongParam(0x87B, 0, reinterpret_cast<uintptr_t>(&good));
  EXPECT_EQ(d.dialogs.size(), 2u);
}

TEST(DeviceTagScanner, TwainCapabilityNumbers) {
  DevDriver d;
  // The lower 16 bits are the TWAIN capability number; from 0x8000 up these are custom ones.
  // FeederAlignment's 0x1102D is 0x102D with a bit set above the number. ManualTimeout and ModeEx
  // answer 0.
  const std::pair<const char*, long> expected[] = {{"DetectPageSizeEx", 0x8000},
                                                   {"BlankSkip", 0x8001},
                                                   {"Deskew", 0x1151},
                                                   {"FeederAlignment", 0x1102D},
                                                   {"TwainJobSepDetected", 0x18013},
                                                   {"LastPageSide", 0x18063},
                                                   {"NopageTimeout", 0x18019},
                                                   {"ManualTimeout", 0},
                                                   {"ModeEx", 0},
                                                   {"TwainYieldProc", 0x8061},
                                                   {"ScannerTotalCounter", 0x18053}};
  for (const auto& [name, word] : expected) EXPECT_EQ(T(d, name).GetTwainInfo(), word) << name;
}

// ---- two drivers -----------------------------------------------------------------------------

// Each driver guards its own mode changes: one driver's change never
// suppresses the other's.
TEST(DeviceTagDrivers, TwoDriversOnTwoThreadsBothChangeMode) {
  DevDriver a, b;
  auto run = [](DevDriver& d, long first, long second) {
    for (int i = 0; i < 200; ++i) {
      // Even steps take second and odd ones first, so each step changes the mode, and the two
      // drivers run through the modes in opposite order.
      const long mode = i % 2 ? first : second;
      Set(d, "ModeEx", mode);
      // Mode 4 has three samples and mode 3 one. A guard shared between drivers could swallow one
      // driver's change and leave the old count.
      if (Get(d, "SamplesPerPixel") != (mode == 4 ? 3 : 1)) return false;
    }
    return true;
  };
  bool okA = false, okB = false;
  std::thread ta([&] { okA = run(a, 4, 3); });
  std::thread tb([&] { okB = run(b, 3, 4); });
  ta.join();
  tb.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}

}  // namespace
