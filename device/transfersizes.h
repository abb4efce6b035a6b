// How the page data arrive and which software filters run on them: the filter
// word of a page, the bytes per line as the scanner sends them, the lines and
// bytes per READ transfer, and the per-side thresholds of the scan window.
// Pure arithmetic: the driver fills the inputs from its tags and members and
// commits the outputs only when the computation succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/readmode.h"
#include "isis/sdkisis.h"

namespace vz {

class CalibrationTables;
class ScanGeometry;

// Bits of the filter word.
enum FilterBits : uint32_t {
  kFilterTableBinarize = 0x0001,
  kFilterDeskew = 0x0004,
  kFilterThresholdBinarize = 0x0010,
  kFilterTextEnhance = 0x0020,
  kFilterContrast = 0x0040,
  kFilterBrightness = 0x0080,
  kFilterColorEdgeEmphasis = 0x0200,
  kFilterBorderRemoval2 = 0x0400,
  kFilterBorderRemoval1 = 0x0800,
  // The scanner delivers 8-bit grey which the driver reduces to one bit.
  kFilterBinarizeMask = 0x0033,
  kFilterCorrectionMask = 0x00C0,
};

// Capability bits of byte 28 of the extended inquiry data.
enum CapabilityBits : uint8_t {
  kCapHalftone = 0x04,
  kCapColorEdgeEmphasis = 0x40,
  kCapImageSize = 0x80,
};

// Dither choice values.
enum DitherValue : int32_t { kDitherNone = 1, kDitherErrorDiffusion = 2, kDitherTextEnhanced = 3 };

struct FilterInputs {
  int32_t bitsPerSample = 1;
  int32_t samplesPerPixel = 1;
  int32_t dither = kDitherNone;
  long deskew = 0;
  long brightnessAuto = 0;
  long gamma = 0;
  long cropDetect = 0;
  bool revisionDE = false;
  uint8_t capabilities = 0;
  bool folioReady = false;    // the reader's folio page is ready
  int32_t prescanStatus = 0;  // m_PrescanStatus
};

uint32_t SetFilterType(const FilterInputs& in);
uint32_t AddBinarizeFilterType(const FilterInputs& in, uint32_t filter);
uint32_t AddBinarizeFilterTypeEx(const FilterInputs& in, uint32_t filter);

// What the window of the sheet being read asked of the scanner.
struct WindowSent {
  int32_t bitsPerPixel = 0;  // 0: no window sent yet
  bool toneApplied = true;   // brightness or contrast went to the scanner
};

// The filter word of a page whose window has gone out, kept to what the
// scanner really sends: binarisation only when the scanner sends grey for it
// (a 1-bit window means the scanner thresholded or halftoned the page
// itself), and the calibration-table correction only when the scanner sent
// raw tones (else the window's brightness and contrast would apply twice).
uint32_t FilterTypeForWindow(uint32_t filter, const WindowSent& window);

// The bits per sample the scanner is told for a filter word.
int32_t ScannerBitsFor(uint32_t filter, int32_t bitsPerSample);

// The bits per sample the scanner sends for a sheet the panel has prescanned:
// grey in place of line art, unless a user gamma asks for the scanner's own
// line art (text enhancement needs grey either way).
int32_t PrescanScannerBits(int32_t bitsPerSampleOfScanner, long gamma, bool textEnhanced);

// Bytes of a line of `width` pixels at `bits` per sample: whole bytes, then a
// multiple of 4, per sample; 0 for an empty or negative width.
uint32_t LineSize(int64_t width, int32_t bits, int32_t samplesPerPixel);

// A transfer line grown by the share of both sides in a combined duplex line:
// multiplied first, divided last, in 64 bits.
uint32_t DuplexTransferLine(uint32_t frontLine, int32_t frontParts, int32_t backParts);

struct TransferInputs {
  int32_t width = 0;              // GetImageWidthWithMargin of the X margin
  int32_t length = 0;             // GetImageLengthWithMargin of the Y margin
  int32_t limitedImageWidth = 0;  // LimitImageWidth of ImageWidth
  int32_t bitsPerSample = 1;
  int32_t samplesPerPixel = 1;
  int32_t xResolution = 200;
  long scanningSpeed = 0;
  bool colorSmoothing = false;  // colour image, ColorSmoothing 1, 100 dpi
  uint32_t filterType = 0;
  int32_t bitsPerSampleOfScanner = 0;  // the tag's current value
  bool folioHeld = false, folioReady = false;
  int32_t prescanStatus = 0;
  long gamma = 0;
  int32_t dither = kDitherNone;
  bool duplex2 = false, detectPageSizeRead = false, patchcodeOn = false;
  int32_t frontParts = 1, backParts = 1;
  bool scanning = false;  // the framework's m_bScanning
  uint32_t maxTransferLength = 65503;
  bool revisionDE = false;
  bool detectPageSize = false;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  int32_t backLineOffset = 0;
  // Kept values of the scan as the scanner was told it.
  uint32_t originalBytesPerTransferWidth = 0;
  uint32_t originalBytesPerTransferWidthSmoothing = 0;
  int32_t originalWidthForDetectPageSize = 0;
};

struct TransferSizes {
  int32_t bitsPerSampleOfScanner = 0;
  uint32_t filterBytesPerWidth = 0, filterBytesPerWidthSmoothing = 0;
  uint32_t bytesPerWidth = 0, bytesPerWidthSmoothing = 0;
  uint32_t bytesPerTransferWidth = 0, bytesPerTransferWidthSmoothing = 0;
  uint32_t lineCountPerBuffer = 0, lineCountPerBufferSmoothing = 0;
  uint32_t bytesPerTransfer = 0, bytesPerTransferSmoothing = 0;
  uint32_t bytesPerRead = 0, bytesPerReadSmoothing = 0;
  uint32_t expectedPageSize = 0;
  uint32_t originalBytesPerTransferWidth = 0, originalBytesPerTransferWidthSmoothing = 0;
  int32_t originalWidthForDetectPageSize = 0;
};

using TransferLog = std::function<void(const std::string&)>;

// SetBytesPerRead: 0 with `out` filled, or PIX_ERR_TRANSFERSIZE with `out`
// untouched. Outside a scan a size that cannot be derived comes out 0.
int32_t ComputeBytesPerRead(const TransferInputs& in, TransferSizes& out, const TransferLog& log = {});

// UpdateBytesPerRead after a prescan.
struct UpdateInputs {
  int32_t prescanStatus = 0;
  int32_t batchSepStatus = 0;
  int32_t bitsPerSample = 1;
  int32_t samplesPerPixel = 1;
  bool revisionDE = false;
  uint8_t capabilities = 0;
  uint32_t filterType = 0;
  bool detectPageSize = false;
  bool colorSmoothing = false;
  bool combinedDuplex = false;  // m_bDuplex2, no whole-sheet read, no patch codes
  int32_t frontParts = 1, backParts = 1;
};
struct UpdateResult {
  bool updated = false;  // false: nothing changed at all
  uint32_t filterType = 0;
  int32_t bitsPerSampleOfScanner = 0;
  uint32_t transferWidth = 0, transferWidthSmoothing = 0;  // A, B
  bool apply = false;
  int32_t autoWidth = 0;  // originalWidthForDetectPageSize with DetectPageSize
};
// The filter word and scanner bits of the scan after a prescan, and the
// transfer lines at the automatic width. The caller then recomputes the sizes
// with the new word and bits and keeps the originals for the next page.
UpdateResult UpdateBytesPerRead(const UpdateInputs& in, const ScanGeometry& geometry);

// The four per-side thresholds of the scan window.
struct ScanWindowValues {
  int32_t detectWidth[2]{}, blankPage[2]{}, deskew[2]{}, patchcode[2]{};  // [0] front, [1] back
};
struct ScanWindowInputs {
  int32_t detectWidthThreshold = 32, blankSkipThreshold = 128, deskewThreshold = 50, patchcodeThreshold = 128;
  long gamma = 0;
  long modeEx = 0;
  long contrast = 0, brightness = 0;
  bool model150 = false;
};
// `tables` null: the calibration tables are not loaded.
ScanWindowValues SetScanWindowValues(const ScanWindowInputs& in, const CalibrationTables* tables);

}  // namespace vz
