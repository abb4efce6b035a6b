/*
 * Works out scan settings from plain input structs and hands back result structs, keeping no state
 * between calls. Optional fields left empty tell the caller to keep its value. Three of the
 * functions serve buffered reading: one compares the kept snapshot with the current values, one
 * picks the read mode, and one sizes the transfer lines, whose combinedDuplex input depends on
 * whether a whole sheet is read.
 */
#include "device/scanmode.h"

#include "device/geometry.h"
#include "device/transfersizes.h"

namespace vz {

ModeExResult SetModeExTag(const ModeExInputs& in) {
  ModeExResult r;
  if (in.samplesPerPixel == 1 && in.bitsPerSample == 1) {
    switch (in.dither) {
      case kDitherNone:
        // With the host switch on, a ModeEx already at text enhanced survives a dither of none,
        // and firstIndexOnly stays false.
        if (in.trickDither && in.currentModeEx == kModeExTextEnhanced) {
          r.modeEx = kModeExTextEnhanced;
        } else {
          r.modeEx = kModeExBlackWhite;
          r.firstIndexOnly = true;
        }
        r.lastDither = in.dither;
        break;
      case kDitherTextEnhanced: r.modeEx = kModeExTextEnhanced; break;
      case kDitherErrorDiffusion:
        r.modeEx = kModeExErrorDiffusion;
        r.lastDither = in.dither;
        break;
      default: break;
    }
  } else if (in.samplesPerPixel == 1 && in.bitsPerSample == 8) {
    r.modeEx = kModeExGrey;
  }
  if (in.samplesPerPixel == 1) {
    r.frontParts = 1;
    r.backParts = 1;
  } else if (in.samplesPerPixel == 3) {
    // Other colour depths leave modeEx empty but still get the model's line parts.
    if (in.bitsPerSample == 8) r.modeEx = kModeExColour;
    r.frontParts = in.modelFrontParts;
    r.backParts = in.modelBackParts;
  }
  return r;
}

TwainScanModeResult ApplyTwainScanMode(long twainScanMode, long scanAhead) {
  // Mode 1 wins over scan-ahead: the result is 2 even when scanAhead is 0.
  if (twainScanMode == 1) return {true, 2};
  return {false, scanAhead != 0 ? 1 : 0};
}

bool ScannerStageAllowed(const StageGate& g) {
  // force lifts this gate only; the three below still apply to a forced call.
  if (!g.force && (!g.driverLoaded || g.scanning)) return false;
  if (g.releaseUnitDisabled && g.endDriver) return false;
  if (g.switchesRead && (g.inSetDefault || g.inRestoreValue)) return false;
  return g.panelStatus != 3;
}

bool IsInitializeBlankSkip(const BlankSkipCheck& check, const BlankSkipSnapshot& kept,
                           const BlankSkipSnapshot& current) {
  if (check.scanAhead == 0 && check.prescanStatus == 1 && check.batchSepStatus == 2) return false;
  if (check.blankSkipReadMode != BlankSkipReadMode::FromBuffer) return true;
  // While the buffer is being read, the values are compared only when the front is not current.
  if (check.currentIsFront) return false;
  return kept.samplesPerPixel != current.samplesPerPixel || kept.bitsPerSample != current.bitsPerSample ||
         kept.modeEx != current.modeEx || kept.xResolution != current.xResolution ||
         kept.scanningSpeed != current.scanningSpeed || kept.imageWidth != current.imageWidth ||
         kept.imageLength != current.imageLength || kept.scanSide != current.scanSide ||
         kept.marginLength != current.marginLength || (!check.ignoreScanAhead && kept.scanAhead != current.scanAhead);
}

BlankSkipSetup InitializeBlankSkip(const BlankSkipInputs& in) {
  BlankSkipSetup s;
  const bool oneSide = !in.twainPreview && !in.duplex2;
  s.blankSkipSheet = in.blankSkip != 0 && oneSide;
  // Blank skipping wins when both are requested; duplex2 or a TWAIN preview turns both off.
  s.spreadSheet = in.spreadSize != 0 && !s.blankSkipSheet && oneSide;
  auto buffered = [&](bool wholeDuplex) {
    s.readWholeDuplex = wholeDuplex;
    s.blankSkipReadMode = BlankSkipReadMode::ToBuffer;
    s.buffered = true;
  };
  if (s.blankSkipSheet || s.spreadSheet) {
    buffered(true);
  } else if (in.detectPageSize && !in.oldDetectPageSize) {
    s.detectPageSizeRead = true;
    buffered(in.duplex2);
  }
  if (in.patchcodeOn) {
    buffered(in.duplex2);
    s.resetPatchState = true;
  }
  return s;
}

OriginalWidths InitializeOriginalWidthForBlankSkip(const OriginalWidthInputs& in, const ScanGeometry& geometry) {
  OriginalWidths o;
  o.originalWidthForDetectPageSize = in.limitedImageWidth;
  o.originalBytesPerTransferWidth = in.bytesPerTransferWidth;
  o.originalBytesPerTransferWidthSmoothing = in.bytesPerTransferWidthSmoothing;
  if (!in.detectPageSize) return o;

  int32_t w = geometry.LimitImageWidth(geometry.AutoScanWidth());
  // Rounds down to a multiple of 32 pixels, so 2550 becomes 2528. This must precede the line
  // sizes, which are computed from w.
  if (in.revisionDE) w = (w / 32) * 32;
  o.imageWidth = w;
  o.originalWidthForDetectPageSize = w;
  uint32_t bytes = LineSize(w, in.bitsPerSampleOfScanner, in.samplesPerPixel);
  // Smoothing needs a line three times as wide; the 64-bit product keeps 3 * w from overflowing.
  uint32_t smoothing =
      in.colorSmoothing ? LineSize(3 * int64_t{w}, in.bitsPerSampleOfScanner, in.samplesPerPixel) : bytes;
  if (in.combinedDuplex) {
    bytes = DuplexTransferLine(bytes, in.frontParts, in.backParts);
    smoothing = DuplexTransferLine(smoothing, in.frontParts, in.backParts);
  }
  o.originalBytesPerTransferWidth = bytes;
  o.originalBytesPerTransferWidthSmoothing = smoothing;
  return o;
}

}  // namespace vz
