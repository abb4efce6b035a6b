// Driver-level scan settings derived from the tags before a scan: the ModeEx
// value and the colour duplex line parts, the TWAIN scan mode, whether the
// scanner stage may be set, and the set-up of the buffered (whole-sheet)
// reading that blank-page skipping, folio, page-size detection and patch codes
// use. Pure decisions: the driver applies the results to its tags and members.
#pragma once

#include <cstdint>
#include <optional>

#include "device/readmode.h"

namespace vz {

class ScanGeometry;

// ModeEx values.
enum ModeExValue : long {
  kModeExBlackWhite = 0,
  kModeExTextEnhanced = 1,
  kModeExErrorDiffusion = 2,
  kModeExGrey = 3,
  kModeExColour = 4,
};

struct ModeExInputs {
  int32_t samplesPerPixel = 1;
  int32_t bitsPerSample = 1;
  int32_t dither = 1;        // value of the Dither text
  bool trickDither = false;  // host switch
  long currentModeEx = 0;
  int32_t modelFrontParts = 3, modelBackParts = 1;  // from the model check
};
struct ModeExResult {
  std::optional<long> modeEx;   // nothing: ModeEx stays
  bool firstIndexOnly = false;  // set index 0 only, not every index
  std::optional<int32_t> lastDither;
  std::optional<int32_t> frontParts, backParts;
};
ModeExResult SetModeExTag(const ModeExInputs& in);

struct TwainScanModeResult {
  bool clearBlankSkip = false;
  long twainScanModeEx = 0;
};
TwainScanModeResult ApplyTwainScanMode(long twainScanMode, long scanAhead);

// Whether SetScannerStage may send its page.
struct StageGate {
  bool force = false;
  bool driverLoaded = true;
  bool scanning = false;  // the framework's m_bScanning
  bool releaseUnitDisabled = false, endDriver = false;
  bool switchesRead = false, inSetDefault = false, inRestoreValue = false;
  int32_t panelStatus = 0;  // GetPanelStatus
};
bool ScannerStageAllowed(const StageGate& gate);

// The values the buffered reading was set up for.
struct BlankSkipSnapshot {
  long samplesPerPixel = 0, bitsPerSample = 0, modeEx = 0, xResolution = 0, scanningSpeed = 0;
  long imageWidth = 0;  // LimitImageWidth of ImageWidth
  long imageLength = 0, scanSide = 0, scanAhead = 0, marginLength = 0;
};

struct BlankSkipCheck {
  long scanAhead = 0;
  int32_t prescanStatus = 0, batchSepStatus = 0;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  bool currentIsFront = false;
  bool ignoreScanAhead = false;  // host switch
};
// IsInitializeBlankSkip: must the buffered reading be set up again?
bool IsInitializeBlankSkip(const BlankSkipCheck& check, const BlankSkipSnapshot& kept,
                           const BlankSkipSnapshot& current);

struct BlankSkipInputs {
  long blankSkip = 0, spreadSize = 0;
  bool twainPreview = false, duplex2 = false;
  bool detectPageSize = false;
  bool oldDetectPageSize = false;  // host switch
  bool patchcodeOn = false;
};
struct BlankSkipSetup {
  bool blankSkipSheet = false, spreadSheet = false, detectPageSizeRead = false;
  bool readWholeDuplex = false;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  bool buffered = false;  // buffer counters reset, current side the front
  bool resetPatchState = false;
};
// InitializeBlankSkip (after the prescan status and snapshot are reset).
BlankSkipSetup InitializeBlankSkip(const BlankSkipInputs& in);

struct OriginalWidthInputs {
  int32_t limitedImageWidth = 0;  // LimitImageWidth of ImageWidth
  uint32_t bytesPerTransferWidth = 0, bytesPerTransferWidthSmoothing = 0;
  bool detectPageSize = false;
  bool revisionDE = false;
  int32_t bitsPerSampleOfScanner = 1, samplesPerPixel = 1;
  bool combinedDuplex = false;  // m_bDuplex2, no whole-sheet read, no patch codes
  int32_t frontParts = 1, backParts = 1;
  bool colorSmoothing = false;
};
struct OriginalWidths {
  int32_t originalWidthForDetectPageSize = 0;
  uint32_t originalBytesPerTransferWidth = 0, originalBytesPerTransferWidthSmoothing = 0;
  std::optional<int32_t> imageWidth;  // the new ImageWidth for every index
};
OriginalWidths InitializeOriginalWidthForBlankSkip(const OriginalWidthInputs& in, const ScanGeometry& geometry);

}  // namespace vz
