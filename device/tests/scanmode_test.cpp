// Driver-level settings derived before a scan: ModeEx and the duplex parts,
// the TWAIN scan mode, the scanner-stage gate and the buffered-reading set-up.
#include "device/scanmode.h"

#include <gtest/gtest.h>

#include "device/geometry.h"

namespace vz {
namespace {

// Checks decisions that are made from plain input structures, with no scanner or command port
// involved. Each test passes inputs by value and compares the returned flags, modes or widths with
// literals. Where many combinations matter, a table lists the inputs next to the expected results,
// and the row's text names the case when it fails. Inputs a row leaves out keep the defaults of
// their structure.
TEST(ScanMode, ModeExFollowsTheImageTags) {
  struct Row {
    const char* what;
    ModeExInputs in;
    // An unset value means that ModeEx has to be left alone, which is a different result from
    // setting it to 0.
    std::optional<long> modeEx;
    bool firstIndexOnly;
    std::optional<int32_t> lastDither, front, back;
  } rows[] = {
      {"none", {.dither = 1, .currentModeEx = 2}, 0, true, 1, 1, 1},
      {"none keeps text enhanced with TrickDither",
       {.dither = 1, .trickDither = true, .currentModeEx = 1},
       1,
       false,
       1,
       1,
       1},
      {"TrickDither without text enhanced", {.dither = 1, .trickDither = true, .currentModeEx = 2}, 0, true, 1, 1, 1},
      {"text enhanced", {.dither = 3}, 1, false, std::nullopt, 1, 1},
      {"error diffusion", {.dither = 2}, 2, false, 2, 1, 1},
      {"grey", {.bitsPerSample = 8}, 3, false, std::nullopt, 1, 1},
      {"colour, 3 + 1", {.samplesPerPixel = 3, .bitsPerSample = 8}, 4, false, std::nullopt, 3, 1},
      {"colour, 3 + 3", {.samplesPerPixel = 3, .bitsPerSample = 8, .modelBackParts = 3}, 4, false, std::nullopt, 3, 3},
      {"4-bit grey leaves ModeEx", {.bitsPerSample = 4, .currentModeEx = 3}, std::nullopt, false, std::nullopt, 1, 1},
  };
  // The two TrickDither rows differ in currentModeEx alone: 1 is kept, while 2 falls back to 0
  // with firstIndexOnly set.
  for (const Row& r : rows) {
    const ModeExResult m = SetModeExTag(r.in);
    EXPECT_EQ(m.modeEx, r.modeEx) << r.what;
    EXPECT_EQ(m.firstIndexOnly, r.firstIndexOnly) << r.what;
    EXPECT_EQ(m.lastDither, r.lastDither) << r.what;
    EXPECT_EQ(m.frontParts, r.front) << r.what;
    EXPECT_EQ(m.backParts, r.back) << r.what;
  }
}

TEST(ScanMode, TwainScanModeAndStageGate) {
  EXPECT_TRUE(ApplyTwainScanMode(1, 1).clearBlankSkip);
  // One argument alone selects the mode: the first gives 2, the second gives 1, and neither gives
  // 0.
  EXPECT_EQ(ApplyTwainScanMode(1, 0).twainScanModeEx, 2);
  EXPECT_EQ(ApplyTwainScanMode(0, 1).twainScanModeEx, 1);
  EXPECT_EQ(ApplyTwainScanMode(0, 0).twainScanModeEx, 0);
  EXPECT_FALSE(ApplyTwainScanMode(0, 1).clearBlankSkip);

  EXPECT_TRUE(ScannerStageAllowed({}));
  EXPECT_FALSE(ScannerStageAllowed({.scanning = true}));
  // force lifts the refusal during a scan, but not the refusals below for panelStatus 3 or for
  // releaseUnitDisabled together with endDriver.
  EXPECT_TRUE(ScannerStageAllowed({.force = true, .scanning = true}));
  EXPECT_FALSE(ScannerStageAllowed({.driverLoaded = false}));
  EXPECT_FALSE(ScannerStageAllowed({.force = true, .releaseUnitDisabled = true, .endDriver = true}));
  EXPECT_FALSE(ScannerStageAllowed({.switchesRead = true, .inRestoreValue = true}));
  EXPECT_TRUE(ScannerStageAllowed({.inRestoreValue = true}));  // switches not read yet
  EXPECT_FALSE(ScannerStageAllowed({.force = true, .panelStatus = 3}));
}

TEST(ScanMode, BufferedReadingIsSetUpAgainWhenItsValuesChanged) {
  // A Letter page of 1700 by 2200 pixels at 200 dpi, against which the comparisons below are made.
  const BlankSkipSnapshot kept{1, 8, 3, 200, 0, 1700, 2200, 0, 1, 0};
  const BlankSkipCheck fromBuffer{.blankSkipReadMode = BlankSkipReadMode::FromBuffer};
  EXPECT_FALSE(IsInitializeBlankSkip(fromBuffer, kept, kept));
  // Filling the buffer needs the set-up even though both snapshots are equal.
  EXPECT_TRUE(IsInitializeBlankSkip({.blankSkipReadMode = BlankSkipReadMode::ToBuffer}, kept, kept));
  // The current values are a default snapshot rather than the kept one, so the false has to come
  // from currentIsFront and not from equal values.
  EXPECT_FALSE(
      IsInitializeBlankSkip({.blankSkipReadMode = BlankSkipReadMode::FromBuffer, .currentIsFront = true}, kept, {}));
  EXPECT_FALSE(IsInitializeBlankSkip({.prescanStatus = 1, .batchSepStatus = 2}, kept, {}));

  // Pointers to members let one loop change one field at a time. The list is written by hand, so a
  // field added to the snapshot must be added here to be covered.
  for (long BlankSkipSnapshot::*field :
       {&BlankSkipSnapshot::samplesPerPixel, &BlankSkipSnapshot::bitsPerSample, &BlankSkipSnapshot::modeEx,
        &BlankSkipSnapshot::xResolution, &BlankSkipSnapshot::scanningSpeed, &BlankSkipSnapshot::imageWidth,
        &BlankSkipSnapshot::imageLength, &BlankSkipSnapshot::scanSide, &BlankSkipSnapshot::scanAhead,
        &BlankSkipSnapshot::marginLength}) {
    // A fresh copy for each pass keeps the earlier changes out, so a single field differs.
    BlankSkipSnapshot now = kept;
    now.*field += 1;
    EXPECT_TRUE(IsInitializeBlankSkip(fromBuffer, kept, now));
  }
  BlankSkipSnapshot moreAhead = kept;
  // The loop above showed that a changed scanAhead alone forces a new set-up; ignoreScanAhead has
  // to suppress exactly that.
  moreAhead.scanAhead = 0;
  EXPECT_FALSE(IsInitializeBlankSkip({.blankSkipReadMode = BlankSkipReadMode::FromBuffer, .ignoreScanAhead = true},
                                     kept, moreAhead));
  // A cancelled scan forgets the kept samples per pixel.
  BlankSkipSnapshot cancelled = kept;
  cancelled.samplesPerPixel = 0;
  EXPECT_TRUE(IsInitializeBlankSkip(fromBuffer, cancelled, kept));
}

TEST(ScanMode, BufferedReadingSetUp) {
  struct Row {
    const char* what;
    BlankSkipInputs in;
    // buffered and wholeDuplex are separate results: detection on one side buffers without reading
    // the whole duplex, while detection in duplex sets both.
    bool blankSkipSheet, spreadSheet, detectRead, wholeDuplex, buffered, patch;
  } rows[] = {
      {"plain simplex", {}, false, false, false, false, false, false},
      {"blank skip, simplex", {.blankSkip = 1}, true, false, false, true, true, false},
      {"blank skip, duplex", {.blankSkip = 1, .duplex2 = true}, false, false, false, false, false, false},
      {"blank skip, preview", {.blankSkip = 1, .twainPreview = true}, false, false, false, false, false, false},
      {"folio", {.spreadSize = 1}, false, true, false, true, true, false},
      {"blank skip wins over folio", {.blankSkip = 1, .spreadSize = 1}, true, false, false, true, true, false},
      {"detection, simplex", {.detectPageSize = true}, false, false, true, false, true, false},
      {"detection, duplex", {.duplex2 = true, .detectPageSize = true}, false, false, true, true, true, false},
      {"old detection", {.detectPageSize = true, .oldDetectPageSize = true}, false, false, false, false, false, false},
      {"patch codes, duplex", {.duplex2 = true, .patchcodeOn = true}, false, false, false, true, true, true},
  };
  for (const Row& r : rows) {
    const BlankSkipSetup s = InitializeBlankSkip(r.in);
    EXPECT_EQ(s.blankSkipSheet, r.blankSkipSheet) << r.what;
    EXPECT_EQ(s.spreadSheet, r.spreadSheet) << r.what;
    EXPECT_EQ(s.detectPageSizeRead, r.detectRead) << r.what;
    EXPECT_EQ(s.readWholeDuplex, r.wholeDuplex) << r.what;
    EXPECT_EQ(s.buffered, r.buffered) << r.what;
    // The read mode follows from the buffered column, so the table has no column of its own for
    // it.
    EXPECT_EQ(s.blankSkipReadMode, r.buffered ? BlankSkipReadMode::ToBuffer : BlankSkipReadMode::Direct) << r.what;
    EXPECT_EQ(s.resetPatchState, r.patch) << r.what;
  }
}

TEST(ScanMode, OriginalWidthsOfTheDetectionScan) {
  GeometryInputs g;
  g.autoWidth = 12141;
  const ScanGeometry geometry(g);
  OriginalWidthInputs in{
      .limitedImageWidth = 1700, .bytesPerTransferWidth = 1700, .bytesPerTransferWidthSmoothing = 1700};
  // Without detection the widths pass through unchanged, and imageWidth stays unset.
  OriginalWidths o = InitializeOriginalWidthForBlankSkip(in, geometry);
  EXPECT_EQ(o.originalWidthForDetectPageSize, 1700);
  EXPECT_EQ(o.originalBytesPerTransferWidth, 1700u);
  EXPECT_FALSE(o.imageWidth);

  in.detectPageSize = true;
  in.bitsPerSampleOfScanner = 8;
  in.samplesPerPixel = 3;
  in.combinedDuplex = true;
  in.frontParts = 3;
  in.backParts = 1;
  o = InitializeOriginalWidthForBlankSkip(in, geometry);
  EXPECT_EQ(o.imageWidth, 2016);
  EXPECT_EQ(o.originalWidthForDetectPageSize, 2016);
  // The combined line carries three front parts and one back part, so the front's 2016 * 3 = 6048
  // bytes grow by 4 / 3 to 8064.
  EXPECT_EQ(o.originalBytesPerTransferWidth, 2016u * 3 * 4 / 3);
  in.revisionDE = true;
  // in still holds the detection and colour values set above. Without the combined duplex the line
  // is 6048 bytes again, which smoothing triples to 18144.
  in.combinedDuplex = false;
  in.colorSmoothing = true;
  o = InitializeOriginalWidthForBlankSkip(in, geometry);
  EXPECT_EQ(o.imageWidth, 2016);  // already a multiple of 32
  EXPECT_EQ(o.originalBytesPerTransferWidthSmoothing, 6048u * 3);
}

}  // namespace
}  // namespace vz
