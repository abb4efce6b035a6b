// Filter selection and transfer sizes: the filter word per image type and
// scanner, lines and bytes per READ, and the scan-window thresholds.
#include "device/transfersizes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "device/geometry.h"
#include "scsi/calibtables.h"

namespace vz {
namespace {

TEST(FilterWord, SetFilterTypeByImageTypeAndScanner) {
  struct Row {
    const char* what;
    FilterInputs in;
    uint32_t want;
  } rows[] = {
      {"diffusion, scanner halftones", {.dither = kDitherErrorDiffusion, .capabilities = kCapHalftone}, 0},
      {"diffusion, DE scanner",
       {.dither = kDitherErrorDiffusion, .revisionDE = true, .capabilities = kCapHalftone},
       kFilterTableBinarize},
      {"diffusion, no halftoning", {.dither = kDitherErrorDiffusion}, kFilterTableBinarize},
      {"text enhanced", {.dither = kDitherTextEnhanced}, kFilterTextEnhance},
      {"automatic brightness", {.brightnessAuto = 1}, kFilterTextEnhance},
      {"automatic brightness with gamma", {.brightnessAuto = 1, .gamma = 1}, 0},
      {"plain, DE scanner", {.revisionDE = true}, kFilterThresholdBinarize},
      {"plain", {}, 0},
      {"colour without edge emphasis", {.bitsPerSample = 8, .samplesPerPixel = 3}, kFilterColorEdgeEmphasis},
      {"colour, scanner emphasises",
       {.bitsPerSample = 8, .samplesPerPixel = 3, .capabilities = kCapColorEdgeEmphasis},
       0},
      {"grey, deskew", {.bitsPerSample = 8, .deskew = 1}, kFilterDeskew},
      {"border removal 1", {.bitsPerSample = 8, .cropDetect = 1}, kFilterBorderRemoval1},
      {"border removal 2", {.bitsPerSample = 8, .cropDetect = 2}, kFilterBorderRemoval2},
  };
  for (const Row& r : rows) EXPECT_EQ(SetFilterType(r.in), r.want) << r.what;
}

TEST(FilterWord, WholePageAndAfterPrescanWords) {
  const FilterInputs bw{};
  EXPECT_EQ(AddBinarizeFilterType(bw, 0), uint32_t{kFilterThresholdBinarize});
  EXPECT_EQ(AddBinarizeFilterType({.brightnessAuto = 1}, 0), uint32_t{kFilterTextEnhance});
  EXPECT_EQ(AddBinarizeFilterType({.dither = kDitherErrorDiffusion}, 0), uint32_t{kFilterTableBinarize});
  EXPECT_EQ(AddBinarizeFilterType({.gamma = 1}, 0), 0u);
  EXPECT_EQ(AddBinarizeFilterType({.dither = kDitherTextEnhanced, .gamma = 1}, 0), uint32_t{kFilterTextEnhance});
  EXPECT_EQ(AddBinarizeFilterType({.bitsPerSample = 8}, 0), uint32_t{kFilterCorrectionMask});
  EXPECT_EQ(AddBinarizeFilterType({.bitsPerSample = 8, .gamma = 1}, kFilterDeskew), uint32_t{kFilterDeskew});
  // A folio page filtered as a whole is not binarised again.
  EXPECT_EQ(AddBinarizeFilterType({.folioReady = true}, kFilterTableBinarize | kFilterDeskew), uint32_t{kFilterDeskew});

  const uint32_t all = kFilterTableBinarize | kFilterThresholdBinarize | kFilterCorrectionMask;
  EXPECT_EQ(AddBinarizeFilterTypeEx({.dither = kDitherErrorDiffusion, .capabilities = kCapHalftone}, all),
            all & ~uint32_t{kFilterTableBinarize});
  EXPECT_EQ(AddBinarizeFilterTypeEx({.dither = kDitherErrorDiffusion}, all), all);
  EXPECT_EQ(AddBinarizeFilterTypeEx(bw, all), all & ~uint32_t{kFilterThresholdBinarize});
  EXPECT_EQ(AddBinarizeFilterTypeEx({.brightnessAuto = 1}, all), all);
  EXPECT_EQ(AddBinarizeFilterTypeEx({.revisionDE = true}, all), all);
  EXPECT_EQ(AddBinarizeFilterTypeEx({.bitsPerSample = 8}, all), all & ~uint32_t{kFilterCorrectionMask});
  // While a prescan runs the whole-page word applies.
  EXPECT_EQ(AddBinarizeFilterTypeEx({.prescanStatus = 1}, 0), uint32_t{kFilterThresholdBinarize});
}

// The page start's word after the sheet's window went out: binarisation only
// where the window asked grey, so the scanner bits of the page always equal
// the window's; the table correction only on raw tones.
TEST(FilterWord, ThePagesWordKeepsToTheWindowSent) {
  const FilterInputs inputs[] = {
      {},
      {.dither = kDitherErrorDiffusion, .capabilities = kCapHalftone},
      {.dither = kDitherErrorDiffusion},
      {.dither = kDitherTextEnhanced},
      {.brightnessAuto = 1},
      {.brightnessAuto = 1, .gamma = 1},
      {.revisionDE = true},
      {.deskew = 1},
      {.bitsPerSample = 8, .deskew = 1},
      {.bitsPerSample = 8, .samplesPerPixel = 3},
  };
  for (const FilterInputs& in : inputs) {
    for (bool tone : {true, false}) {
      // Batch start, then the page start around the SCAN command.
      const uint32_t scanWord = AddBinarizeFilterTypeEx(in, SetFilterType(in));
      const int32_t windowBits = ScannerBitsFor(scanWord, in.bitsPerSample);
      const uint32_t page = FilterTypeForWindow(AddBinarizeFilterType(in, scanWord), {windowBits, tone});
      SCOPED_TRACE(testing::Message() << "bits " << in.bitsPerSample << " dither " << in.dither << " auto "
                                      << in.brightnessAuto << " tone " << tone);
      EXPECT_EQ(ScannerBitsFor(page, in.bitsPerSample), windowBits);
      EXPECT_EQ(page & kFilterBinarizeMask, scanWord & kFilterBinarizeMask);
      EXPECT_EQ((page & kFilterCorrectionMask) != 0, !tone && in.bitsPerSample == 8 && in.gamma == 0);
      EXPECT_EQ(page & kFilterDeskew, scanWord & kFilterDeskew);
    }
  }
  // Line art the scanner thresholds itself stays 1-bit; software binarising
  // keeps its bit; before any window nothing is taken away.
  EXPECT_EQ(FilterTypeForWindow(kFilterThresholdBinarize | kFilterDeskew, {1, true}), uint32_t{kFilterDeskew});
  EXPECT_EQ(FilterTypeForWindow(kFilterTextEnhance, {8, true}), uint32_t{kFilterTextEnhance});
  EXPECT_EQ(FilterTypeForWindow(kFilterThresholdBinarize | kFilterCorrectionMask, {0, true}),
            uint32_t{kFilterThresholdBinarize | kFilterCorrectionMask});
}

// A grey scan of `width` pixels and `length` lines at 200 dpi.
TransferInputs Grey(int32_t width, int32_t length) {
  TransferInputs in;
  in.width = in.limitedImageWidth = width;
  in.length = length;
  in.bitsPerSample = 8;
  in.bitsPerSampleOfScanner = 8;
  in.scanning = true;
  return in;
}

TEST(TransferSizes, LinesPerTransferAreRoundedForTheScanner) {
  struct Row {
    int32_t width, xres;
    long speed;
    bool de;
    uint32_t lines;
  } rows[] = {
      {5000, 200, 0, false, 12},                             // 65503 / 5000 = 13, even
      {5000, 200, 0, true, 13},                              // DE: as it comes
      {4600, 200, 0, false, 14}, {4600, 300, 1, false, 12},  // fast mode: multiples of 4
      {4600, 300, 0, false, 14},
  };
  for (const Row& r : rows) {
    TransferInputs in = Grey(r.width, 3000);
    in.xResolution = r.xres;
    in.scanningSpeed = r.speed;
    in.revisionDE = r.de;
    TransferSizes out;
    ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
    EXPECT_EQ(out.lineCountPerBuffer, r.lines) << r.width << " " << r.xres;
    EXPECT_EQ(out.bytesPerTransfer, r.lines * uint32_t(r.width));
    EXPECT_EQ(out.bytesPerRead, r.lines * uint32_t(r.width));
  }
  TransferSizes out;
  ASSERT_EQ(ComputeBytesPerRead(Grey(5000, 3000), out), 0);
  EXPECT_EQ(out.bytesPerTransfer, 60000u);
  EXPECT_EQ(out.expectedPageSize, 3000u * 5000);
  EXPECT_EQ(out.originalBytesPerTransferWidth, 5000u);
  EXPECT_EQ(out.originalWidthForDetectPageSize, 5000);
  ASSERT_EQ(ComputeBytesPerRead(Grey(5000, 10), out), 0);
  EXPECT_EQ(out.lineCountPerBuffer, 10u);  // a short page caps the count
}

TEST(TransferSizes, LineLayouts) {
  // One-bit lines padded to whole bytes, then to 4.
  EXPECT_EQ(LineSize(1700, 1, 1), 216u);
  EXPECT_EQ(LineSize(1701, 8, 3), 1704u * 3);
  EXPECT_EQ(LineSize(0, 8, 1), 0u);
  EXPECT_EQ(LineSize(-5, 8, 1), 0u);

  // Colour duplex, 3 front and 1 back sample: side line 3000 bytes.
  TransferInputs in = Grey(1000, 500);
  in.samplesPerPixel = 3;
  in.duplex2 = true;
  in.frontParts = 3;
  in.backParts = 1;
  in.backLineOffset = 47;
  TransferSizes out;
  ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 4000u);
  EXPECT_EQ(out.bytesPerWidth, 6000u);
  EXPECT_EQ(out.expectedPageSize, (500u + 47) * 4000);
  // The same sheet read whole keeps one side per line.
  in.detectPageSizeRead = true;
  ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 3000u);
  EXPECT_EQ(out.bytesPerWidth, 3000u);

  // Colour smoothing: three times the width across.
  TransferInputs smooth = Grey(400, 500);
  smooth.samplesPerPixel = 3;
  smooth.colorSmoothing = true;
  ASSERT_EQ(ComputeBytesPerRead(smooth, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 1200u);
  EXPECT_EQ(out.bytesPerTransferWidthSmoothing, 3600u);
  EXPECT_EQ(out.bytesPerWidthSmoothing, 3600u);
  EXPECT_EQ(out.lineCountPerBufferSmoothing, 18u);  // 65503 / 3600
}

TEST(TransferSizes, ScannerBitsFollowTheFilterWordAndPrescan) {
  TransferInputs bw = Grey(1700, 100);
  bw.bitsPerSample = 1;
  bw.bitsPerSampleOfScanner = 0;  // not fixed yet: from the filter word
  bw.filterType = kFilterTableBinarize;
  TransferSizes out;
  ASSERT_EQ(ComputeBytesPerRead(bw, out), 0);
  EXPECT_EQ(out.bitsPerSampleOfScanner, 8);
  EXPECT_EQ(out.bytesPerTransferWidth, 1700u);
  EXPECT_EQ(out.bytesPerWidth, 216u);  // the filters deliver one bit

  bw.bitsPerSampleOfScanner = 1;
  bw.filterType = 0;
  ASSERT_EQ(ComputeBytesPerRead(bw, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 216u);
  bw.prescanStatus = 1;  // the prescan sees grey
  ASSERT_EQ(ComputeBytesPerRead(bw, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 1700u);
  EXPECT_EQ(out.bitsPerSampleOfScanner, 1);
}

TEST(TransferSizes, NoSizeFailsOnlyWhileScanningAndWritesNothing) {
  TransferSizes kept;
  kept.lineCountPerBuffer = 77;
  kept.bytesPerTransferWidth = 1234;
  for (TransferInputs in : {Grey(0, 100), Grey(1000, 0), Grey(70000, 100)}) {
    TransferSizes out = kept;
    std::string logged;
    EXPECT_EQ(ComputeBytesPerRead(in, out, [&](const std::string& l) { logged = l; }), PIX_ERR_TRANSFERSIZE);
    EXPECT_EQ(out.lineCountPerBuffer, 77u);
    EXPECT_EQ(out.bytesPerTransferWidth, 1234u);
    EXPECT_EQ(logged, "SetBytesPerRead; throw -4463");

    // Outside a scan (panel settings) there is nothing to derive: zeros.
    in.scanning = false;
    ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
    EXPECT_EQ(out.lineCountPerBuffer, 0u);
    EXPECT_EQ(out.bytesPerTransfer, 0u);
  }
  // With detection the kept line must exist too.
  TransferInputs detect = Grey(0, 100);
  detect.detectPageSize = true;
  detect.scanning = false;
  TransferSizes out;
  EXPECT_EQ(ComputeBytesPerRead(detect, out), 0);
  EXPECT_EQ(out.lineCountPerBuffer, 0u);
}

TEST(TransferSizes, DetectionRescalesInSixtyFourBits) {
  // The large Still Image transfer with a 4 KB colour line: the scanner sends
  // the wider lines of the automatic width it was told to scan.
  TransferInputs in = Grey(1366, 4000);
  in.samplesPerPixel = 3;
  in.maxTransferLength = 0xFFFE0;
  in.detectPageSize = true;
  in.originalBytesPerTransferWidth = 6048;
  in.originalBytesPerTransferWidthSmoothing = 6048;
  TransferSizes out;
  ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
  EXPECT_EQ(out.bytesPerTransferWidth, 4104u);
  // 254 lines of 4104 bytes; 1042416 * 6048 / 4104 = 1536192 = 254 lines of 6048.
  EXPECT_EQ(out.lineCountPerBuffer, 254u);
  EXPECT_EQ(out.bytesPerTransfer, 254u * 4104);
  EXPECT_EQ(out.originalBytesPerTransferWidth, 6048u);

  // Without a kept line the current one is taken; the DE scanner keeps it as is.
  in.originalBytesPerTransferWidth = 0;
  ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
  EXPECT_EQ(out.originalBytesPerTransferWidth, 4104u);
  in.revisionDE = true;
  ASSERT_EQ(ComputeBytesPerRead(in, out), 0);
  EXPECT_EQ(out.originalBytesPerTransferWidth, 0u);

  // The buffered blank-skip read keeps the originals of its scan.
  TransferInputs buffered = Grey(1000, 100);
  buffered.blankSkipReadMode = BlankSkipReadMode::ToBuffer;
  buffered.originalBytesPerTransferWidth = 2000;
  buffered.originalWidthForDetectPageSize = 2000;
  ASSERT_EQ(ComputeBytesPerRead(buffered, out), 0);
  EXPECT_EQ(out.originalBytesPerTransferWidth, 2000u);
  EXPECT_EQ(out.originalWidthForDetectPageSize, 2000);
}

TEST(TransferSizes, UpdateAfterPrescan) {
  GeometryInputs g;
  g.autoWidth = 12141;
  const ScanGeometry geometry(g);
  UpdateInputs in{.prescanStatus = 2,
                  .bitsPerSample = 1,
                  .capabilities = kCapHalftone,
                  .filterType = kFilterTableBinarize | kFilterThresholdBinarize | kFilterDeskew};
  EXPECT_FALSE(UpdateBytesPerRead({.prescanStatus = 1}, geometry).updated);
  EXPECT_FALSE(UpdateBytesPerRead({.prescanStatus = 2, .batchSepStatus = 2}, geometry).updated);

  UpdateResult r = UpdateBytesPerRead(in, geometry);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.filterType, uint32_t{kFilterDeskew});
  EXPECT_EQ(r.bitsPerSampleOfScanner, 1);
  EXPECT_FALSE(r.apply);
  EXPECT_EQ(r.transferWidth, 0u);

  in.detectPageSize = true;
  in.revisionDE = true;  // the DE scanner keeps its table binarisation
  r = UpdateBytesPerRead(in, geometry);
  EXPECT_EQ(r.filterType, uint32_t{kFilterTableBinarize | kFilterDeskew});
  EXPECT_EQ(r.bitsPerSampleOfScanner, 8);
  EXPECT_TRUE(r.apply);
  EXPECT_EQ(r.autoWidth, 2016);
  EXPECT_EQ(r.transferWidth, 2016u);

  in.combinedDuplex = true;
  in.frontParts = 3;
  in.backParts = 1;
  in.samplesPerPixel = 3;
  in.bitsPerSample = 8;
  in.colorSmoothing = true;
  r = UpdateBytesPerRead(in, geometry);
  EXPECT_EQ(r.transferWidth, 2016u * 3 * 4 / 3);
  EXPECT_EQ(r.transferWidthSmoothing, 6048u * 3 * 4 / 3);
}

// Tables with visible content: contrast maps t to t + level + slot, each
// brightness code c adds c - 3.
CalibrationTables MakeTables() {
  CalibrationTables t(kModel150);
  for (int level = 1; level <= kContrastLevels; ++level)
    for (int slot = 0; slot < kContrastSlots; ++slot)
      if (CalibrationSlot* s = t.GetContrastTableSlot(level, slot)) {
        *s = std::make_unique<CalibrationTable>();
        for (int i = 0; i < 256; ++i) (**s)[i] = uint8_t(std::min(255, i + level + slot));
      }
  for (int code = 0; code < kBrightnessCodes; ++code)
    if (CalibrationSlot* s = t.GetBrightnessTableSlot(code)) {
      *s = std::make_unique<CalibrationTable>();
      for (int i = 0; i < 256; ++i) (**s)[i] = uint8_t(int8_t(code - 3));
    }
  return t;
}

TEST(ScanWindowValues, CorrectedThroughTheTablesAndClamped) {
  const ScanWindowInputs settings{
      .detectWidthThreshold = 300, .blankSkipThreshold = 128, .deskewThreshold = -5, .patchcodeThreshold = 100};
  // Tables not loaded: the settings as they are.
  ScanWindowValues v = SetScanWindowValues(settings, nullptr);
  EXPECT_EQ(v.detectWidth[0], 300);
  EXPECT_EQ(v.deskew[1], -5);

  const CalibrationTables tables = MakeTables();
  ScanWindowInputs grey = settings;
  grey.modeEx = 3;
  grey.contrast = 2;
  grey.brightness = 100;
  v = SetScanWindowValues(grey, &tables);
  EXPECT_EQ(v.blankPage[0], 128 + 2 + 0 - 3);  // row 2 column 0, brightness 0
  EXPECT_EQ(v.blankPage[1], 128 + 2 + 6 + 1);  // column 6, brightness 4
  EXPECT_EQ(v.patchcode[0], 100 + 2 - 3);
  EXPECT_EQ(v.detectWidth[0], 255 - 3);  // threshold 300 read at 255
  EXPECT_EQ(v.deskew[0], 0);

  ScanWindowInputs colour = grey;
  colour.modeEx = 4;
  v = SetScanWindowValues(colour, &tables);
  EXPECT_EQ(v.blankPage[0], 128 + 2 + 2 - 1);  // columns 1-3 and codes 1-3 averaged
  EXPECT_EQ(v.blankPage[1], 128 + 2 + 6 + 1);  // not model 150: back grey
  colour.model150 = true;
  v = SetScanWindowValues(colour, &tables);
  EXPECT_EQ(v.blankPage[1], 128 + 2 + 8 + 3);  // columns 7-9 and codes 5-7 averaged

  // Levels and brightness beyond the tables stay inside them.
  ScanWindowInputs beyond = grey;
  beyond.contrast = 40;
  beyond.brightness = 100000;
  v = SetScanWindowValues(beyond, &tables);
  EXPECT_EQ(v.blankPage[0], 128 + 7 - 3);

  // With gamma, or another mode, only clamped.
  ScanWindowInputs gamma = grey;
  gamma.gamma = 1;
  v = SetScanWindowValues(gamma, &tables);
  EXPECT_EQ(v.blankPage[0], 128);
  EXPECT_EQ(v.detectWidth[1], 255);
  EXPECT_EQ(v.deskew[0], 0);
  ScanWindowInputs bw = grey;
  bw.modeEx = 2;
  v = SetScanWindowValues(bw, &tables);
  EXPECT_EQ(v.blankPage[0], 128);
}

}  // namespace
}  // namespace vz
