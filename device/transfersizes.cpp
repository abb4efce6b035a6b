/*
 * Works out the software filter mask for a scan, the bytes in each line, transfer and read, and
 * the detection thresholds sent with the scan window. The mask comes first, because a binarize bit
 * in it changes the depth asked of the scanner; depth and width then give line sizes, and the
 * transfer limit divided by the line size gives lines per buffer. Once the prescan status reaches
 * 2, part of this is worked out again with fewer filters. The functions share no state: each
 * depends on its arguments alone, so callers carry the mask and sizes from one to the next.
 */
#include "device/transfersizes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "device/formattext.h"
#include "device/geometry.h"
#include "scsi/calibtables.h"

namespace vz {
namespace {

// Saturates instead of wrapping, so an oversized product stays huge and cannot pass for a small,
// plausible size.
uint32_t Clamp32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// a / b, or 0 when b is 0.
uint64_t Quotient(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }

bool FolioFiltered(const TransferInputs& in) { return in.folioHeld && in.folioReady; }

}  // namespace

// Software binarizing needs grey levels to work on, so any binarize bit asks the scanner for 8
// bits even when the image delivered has 1.
int32_t ScannerBitsFor(uint32_t filter, int32_t bitsPerSample) {
  return (filter & kFilterBinarizeMask) != 0 ? 8 : bitsPerSample;
}

// One-bit depth survives a prescan only with a gamma set and no text enhancement; other depths
// pass through unchanged.
int32_t PrescanScannerBits(int32_t bitsPerSampleOfScanner, long gamma, bool textEnhanced) {
  return bitsPerSampleOfScanner == 1 && (gamma == 0 || textEnhanced) ? 8 : bitsPerSampleOfScanner;
}

// Each sample's plane is padded to 4 bytes before multiplying by the samples. A one-bit line of
// 100 pixels takes 13 bytes, padded to 16, so three samples take 48; padding the sum of 39 would
// give 40. The 64-bit width lets callers pass three times a width without overflow.
uint32_t LineSize(int64_t width, int32_t bits, int32_t samplesPerPixel) {
  if (width <= 0 || bits <= 0 || samplesPerPixel <= 0) return 0;
  const uint64_t bytes = (uint64_t(width) * uint32_t(bits) + 7) / 8;
  return Clamp32((bytes + 3) / 4 * 4 * uint32_t(samplesPerPixel));
}

// Scales a front line to one carrying both sides, multiplying before dividing to keep precision.
// Three front parts and one back part turn 48 bytes into 64. Without a usable ratio the front line
// is returned as it is.
uint32_t DuplexTransferLine(uint32_t frontLine, int32_t frontParts, int32_t backParts) {
  if (frontParts <= 0 || backParts < 0) return frontLine;
  return Clamp32(uint64_t(frontLine) * uint32_t(frontParts + backParts) / uint32_t(frontParts));
}

uint32_t SetFilterType(const FilterInputs& in) {
  uint32_t f = 0;
  if (in.deskew != 0) f |= kFilterDeskew;
  if (in.bitsPerSample == 1) {
    if (in.dither == kDitherTextEnhanced)
      f |= kFilterTextEnhance;
    else if (in.dither == kDitherErrorDiffusion) {
      // Error diffusion is left to a scanner with the halftone capability, except on revision DE,
      // where software always does it.
      if (in.revisionDE || !(in.capabilities & kCapHalftone)) f |= kFilterTableBinarize;
    } else if (in.brightnessAuto != 0 && in.gamma == 0)
      f |= kFilterTextEnhance;
    else if (in.revisionDE)
      f |= kFilterThresholdBinarize;
  }
  if (in.samplesPerPixel == 3 && !(in.capabilities & kCapColorEdgeEmphasis)) f |= kFilterColorEdgeEmphasis;
  if (in.cropDetect == 1) f |= kFilterBorderRemoval1;
  if (in.cropDetect == 2) f |= kFilterBorderRemoval2;
  return f;
}

// Only adds bits until the folio step. Unlike SetFilterType it ignores the halftone capability and
// the revision, so one-bit error diffusion without gamma always gets the table filter.
uint32_t AddBinarizeFilterType(const FilterInputs& in, uint32_t f) {
  if (in.bitsPerSample == 1) {
    if (in.gamma != 0) {
      if (in.dither == kDitherTextEnhanced) f |= kFilterTextEnhance;
    } else if (in.dither == kDitherTextEnhanced)
      f |= kFilterTextEnhance;
    else if (in.dither == kDitherErrorDiffusion)
      f |= kFilterTableBinarize;
    else
      f |= in.brightnessAuto != 0 ? kFilterTextEnhance : kFilterThresholdBinarize;
  } else if (in.gamma == 0) {
    f |= kFilterCorrectionMask;
  }
  if (in.samplesPerPixel == 3 && !(in.capabilities & kCapColorEdgeEmphasis)) f |= kFilterColorEdgeEmphasis;
  // Must stay after the branches above, since it takes back binarize bits they may have set.
  if (in.folioReady) f &= ~uint32_t{kFilterBinarizeMask};
  return f;
}

// During a prescan (status 1) filters are added; at any other status the ones the scan itself does
// not need are removed. For one-bit with no dither, no gamma and fixed brightness, the first path
// sets the threshold bit and the second clears it.
uint32_t AddBinarizeFilterTypeEx(const FilterInputs& in, uint32_t f) {
  if (in.prescanStatus == 1) return AddBinarizeFilterType(in, f);
  if (in.bitsPerSample == 1) {
    if (in.revisionDE || in.dither == kDitherTextEnhanced) return f;
    if (in.dither == kDitherErrorDiffusion) {
      if (in.capabilities & kCapHalftone) f &= ~uint32_t{kFilterTableBinarize};
    } else if (!(in.brightnessAuto != 0 && in.gamma == 0)) {
      f &= ~uint32_t{kFilterThresholdBinarize};
    }
    return f;
  }
  return f & ~uint32_t{kFilterCorrectionMask};
}

// Fits the mask to the window sent: lines that arrive with one bit are already binarized, and a
// tone curve already applied must not be applied twice. A depth of 0 leaves the mask alone.
uint32_t FilterTypeForWindow(uint32_t f, const WindowSent& window) {
  if (window.bitsPerPixel == 0) return f;
  if (window.bitsPerPixel == 1) f &= ~uint32_t{kFilterBinarizeMask};
  if (window.toneApplied) f &= ~uint32_t{kFilterCorrectionMask};
  return f;
}

// Returns 0, or PIX_ERR_TRANSFERSIZE when a scan would have no line width or no lines per buffer.
// Outside scanning those zeros are accepted. Results are gathered in z and copied at the end, so a
// failure leaves out untouched.
int32_t ComputeBytesPerRead(const TransferInputs& in, TransferSizes& out, const TransferLog& log) {
  auto fail = [&] {
    if (log) log(Format("%s; throw %d", "SetBytesPerRead", PIX_ERR_TRANSFERSIZE));
    return PIX_ERR_TRANSFERSIZE;
  };
  TransferSizes z;
  const bool s = in.colorSmoothing;
  const int64_t W = in.width;
  const uint32_t H = in.length > 0 ? uint32_t(in.length) : 0;
  const int32_t spp = in.samplesPerPixel;

  // Filter widths use the image's depth, while transfer widths below use the scanner's. A
  // 1000-pixel one-bit line binarized in software is 1000 bytes in a transfer but 128 in a read.
  z.filterBytesPerWidth = LineSize(W, in.bitsPerSample, spp);
  // The tripled width is sized as one line, because padding differs: 10 pixels of 8 bits give 32
  // bytes this way, not three times 12.
  z.filterBytesPerWidthSmoothing = s ? LineSize(3 * W, in.bitsPerSample, spp) : z.filterBytesPerWidth;

  z.bitsPerSampleOfScanner = in.bitsPerSampleOfScanner;
  // Zero means no depth was chosen yet, so the filter mask decides; a given depth is kept unless
  // the folio filter applies.
  if (z.bitsPerSampleOfScanner == 0)
    z.bitsPerSampleOfScanner = ScannerBitsFor(in.filterType, in.bitsPerSample);
  else if (FolioFiltered(in))
    z.bitsPerSampleOfScanner = in.bitsPerSample;

  // A prescan delivers grey for the panel's preview even of a one-bit scan.
  int32_t t = z.bitsPerSampleOfScanner;
  // Only the local t changes: transfers are sized for grey while z still reports the depth before
  // this step.
  if (in.prescanStatus == 1 && !FolioFiltered(in))
    t = PrescanScannerBits(t, in.gamma, in.dither == kDitherTextEnhanced);
  const uint32_t TW = LineSize(W, t, spp);
  const uint32_t TWS = s ? LineSize(3 * W, t, spp) : TW;

  z.bytesPerWidth = z.filterBytesPerWidth;
  z.bytesPerWidthSmoothing = z.filterBytesPerWidthSmoothing;
  z.bytesPerTransferWidth = TW;
  z.bytesPerTransferWidthSmoothing = TWS;
  // Both sides have equal lines once filtered, so the read line doubles; the transfer line grows
  // by the ratio of parts, which need not be equal.
  if (in.duplex2 && !in.detectPageSizeRead && !in.patchcodeOn) {
    z.bytesPerWidth = Clamp32(uint64_t(z.bytesPerWidth) * 2);
    z.bytesPerTransferWidth = DuplexTransferLine(TW, in.frontParts, in.backParts);
    z.bytesPerTransferWidthSmoothing = DuplexTransferLine(TWS, in.frontParts, in.backParts);
  }
  if (z.bytesPerTransferWidth == 0 && in.scanning) return fail();

  // This and reads() use the current line counts, so both must run again after any change to them.
  auto transfers = [&] {
    z.bytesPerTransfer = Clamp32(uint64_t(z.lineCountPerBuffer) * z.bytesPerTransferWidth);
    z.bytesPerTransferSmoothing = Clamp32(uint64_t(z.lineCountPerBufferSmoothing) * z.bytesPerTransferWidthSmoothing);
  };
  auto reads = [&] {
    z.bytesPerRead = Clamp32(uint64_t(z.lineCountPerBuffer) * z.bytesPerWidth);
    z.bytesPerReadSmoothing = Clamp32(uint64_t(z.lineCountPerBufferSmoothing) * z.bytesPerWidthSmoothing);
  };
  // Whole lines that fit the limit, capped at the page length. A limit of 65536 with 1000-byte
  // lines gives 65, which the step below lowers to 64.
  z.lineCountPerBuffer = uint32_t(std::min<uint64_t>(Quotient(in.maxTransferLength, z.bytesPerTransferWidth), H));
  z.lineCountPerBufferSmoothing =
      uint32_t(std::min<uint64_t>(Quotient(in.maxTransferLength, z.bytesPerTransferWidthSmoothing), H));
  transfers();
  if (!in.revisionDE) {
    // The fast mode's lines come in pairs that the driver doubles.
    const uint32_t step = IsFastMode(in.xResolution, in.scanningSpeed) ? 4 : 2;
    z.lineCountPerBuffer -= z.lineCountPerBuffer % step;
    z.lineCountPerBufferSmoothing -= z.lineCountPerBufferSmoothing % step;
    transfers();
  }
  reads();

  z.originalBytesPerTransferWidth = in.originalBytesPerTransferWidth;
  z.originalBytesPerTransferWidthSmoothing = in.originalBytesPerTransferWidthSmoothing;
  z.originalWidthForDetectPageSize = in.originalWidthForDetectPageSize;
  if (!in.revisionDE) {
    if (in.detectPageSize) {
      // The scanner sends lines of the width it was told to scan.
      if (z.originalBytesPerTransferWidth == 0) z.originalBytesPerTransferWidth = z.bytesPerTransferWidth;
      if (z.originalBytesPerTransferWidthSmoothing == 0)
        z.originalBytesPerTransferWidthSmoothing = z.bytesPerTransferWidthSmoothing;
      // The same number of lines measured at the width the scanner really sends. Trimming to 8
      // bytes can cost a line, so counts, transfers and reads are all derived again.
      uint64_t T = Quotient(uint64_t(z.bytesPerTransfer) * z.originalBytesPerTransferWidth, z.bytesPerTransferWidth);
      uint64_t TS = Quotient(uint64_t(z.bytesPerTransferSmoothing) * z.originalBytesPerTransferWidthSmoothing,
                             z.bytesPerTransferWidthSmoothing);
      T -= T % 8;
      TS -= TS % 8;
      if (z.originalBytesPerTransferWidth == 0 && in.scanning) return fail();
      z.lineCountPerBuffer = Clamp32(Quotient(T, z.originalBytesPerTransferWidth));
      z.lineCountPerBufferSmoothing = Clamp32(Quotient(TS, z.originalBytesPerTransferWidthSmoothing));
      transfers();
      reads();
    } else if (in.blankSkipReadMode == BlankSkipReadMode::Direct) {
      // Overwrites the original widths passed in; line counts stay as they are.
      z.originalBytesPerTransferWidth = z.bytesPerTransferWidth;
      z.originalWidthForDetectPageSize = in.limitedImageWidth;
      z.originalBytesPerTransferWidthSmoothing = z.bytesPerTransferWidthSmoothing;
    }
  }
  // Checked last because rounding to the step can leave nothing, as when the limit holds less than
  // a line pair.
  if (z.lineCountPerBuffer == 0 && in.scanning) return fail();

  // In duplex the stream also carries the lines by which the back lags the front.
  const int64_t pageLines = in.duplex2 ? int64_t(H) + in.backLineOffset : int64_t(H);
  z.expectedPageSize = pageLines <= 0 ? 0 : Clamp32(uint64_t(pageLines) * z.bytesPerTransferWidth);

  if (log) {
    const char* pad = "                 ";
    log(
        Format("SetBytesPerRead; m_dwMaxTransferLength = %d, SamplesPerPixel = %d, BitsPerSampleOfScanner = %d, "
               "nImageWidth = %d",
               int(in.maxTransferLength), spp, z.bitsPerSampleOfScanner, int(W)));
    log(Format("%sm_BytesPerTransferWidth = %d, m_BytesPerTransfer = %d, LineCountPerBuffer = %d", pad,
               int(z.bytesPerTransferWidth), int(z.bytesPerTransfer), int(z.lineCountPerBuffer)));
    log(Format("%sm_BytesPerWidth = %d, m_BytesPerRead = %d, m_dwExpectedPgaeSize = %d", pad, int(z.bytesPerWidth),
               int(z.bytesPerRead), int(z.expectedPageSize)));
    log(Format("%sOriginalBytesPerTransferWidth = %d", pad, int(z.originalBytesPerTransferWidth)));
    log(Format("%sm_BytesPerTransferWidthSmoothing = %d, m_BytesPerTransferSmoothing = %d", pad,
               int(z.bytesPerTransferWidthSmoothing), int(z.bytesPerTransferSmoothing)));
    log(Format("%sm_BytesPerWidthSmoothing = %d, m_BytesPerReadSmoothing = %d", pad, int(z.bytesPerWidthSmoothing),
               int(z.bytesPerReadSmoothing)));
  }
  out = z;
  return 0;
}

// Acts only at prescan status 2 with a batch separation status other than 2. The mask and depth
// are then always renewed, but widths are filled in, and apply set, only when the page size is
// detected.
UpdateResult UpdateBytesPerRead(const UpdateInputs& in, const ScanGeometry& geometry) {
  UpdateResult r;
  if (in.prescanStatus != 2 || in.batchSepStatus == 2) return r;
  r.updated = true;
  r.filterType = in.filterType;
  if (in.bitsPerSample == 1) {
    r.filterType &= ~uint32_t{kFilterThresholdBinarize};
    if (!in.revisionDE && (in.capabilities & kCapHalftone)) r.filterType &= ~uint32_t{kFilterTableBinarize};
  }
  // Must follow the clearing above: with no binarize bit left, a one-bit scan drops from 8 bits to
  // 1.
  r.bitsPerSampleOfScanner = ScannerBitsFor(r.filterType, in.bitsPerSample);
  if (in.detectPageSize) {
    const int32_t w = geometry.AutoScanWidth();
    r.autoWidth = w;
    const int32_t b = r.bitsPerSampleOfScanner == 1 ? in.bitsPerSample : 8;
    r.transferWidth = LineSize(w, b, in.samplesPerPixel);
    r.transferWidthSmoothing = in.colorSmoothing ? LineSize(3 * int64_t{w}, b, in.samplesPerPixel) : r.transferWidth;
    if (in.combinedDuplex) {
      r.transferWidth = DuplexTransferLine(r.transferWidth, in.frontParts, in.backParts);
      r.transferWidthSmoothing = DuplexTransferLine(r.transferWidthSmoothing, in.frontParts, in.backParts);
    }
    r.apply = true;
  }
  return r;
}

// Gives both sides the same thresholds, then corrects them per side through the model's tables.
// Without tables they are returned as set, with no clamping.
ScanWindowValues SetScanWindowValues(const ScanWindowInputs& in, const CalibrationTables* tables) {
  ScanWindowValues v;
  for (int side = 0; side < 2; ++side) {
    v.detectWidth[side] = in.detectWidthThreshold;
    v.blankPage[side] = in.blankSkipThreshold;
    v.deskew[side] = in.deskewThreshold;
    v.patchcode[side] = in.patchcodeThreshold;
  }
  if (tables == nullptr) return v;

  const bool grey = in.modeEx == 3, colour = in.modeEx == 4;
  if (in.gamma == 0 && (grey || colour) && in.contrast > 0 && in.brightness > 0) {
    // Table indexes from settings and tags are kept inside the tables.
    const int level = static_cast<int>(std::min<long>(in.contrast, kContrastLevels));
    // Brightness counts from 1, so 1 to 256 become indexes 0 to 255.
    const int b = static_cast<int>(std::min<long>(in.brightness, 256)) - 1;
    auto corrected = [&](int column, int code, int threshold) {
      const int t = std::clamp(threshold, 0, 255);
      const CalibrationSlot* c = tables->GetContrastTableSlot(level, column);
      const CalibrationSlot* br = tables->GetBrightnessTableSlot(code);
      // A table the model does not have leaves its part uncorrected.
      const int mapped = (c && *c) ? (**c)[t] : t;
      // The brightness byte is signed: 250 means -6. The sum may therefore leave 0 to 255 and is
      // clamped at the end.
      const int offset = (br && *br) ? static_cast<int8_t>((**br)[b]) : 0;
      return mapped + offset;
    };
    auto average3 = [&](int firstColumn, int firstCode, int threshold) {
      int sum = 0;
      for (int i = 0; i < 3; ++i) sum += corrected(firstColumn + i, firstCode + i, threshold);
      return sum / 3;
    };
    auto apply = [&](int32_t(&pair)[2]) {
      // Saved first, because pair[0] is overwritten before the back is computed from the same
      // threshold.
      const int t = pair[0];
      if (grey) {
        pair[0] = corrected(0, 0, t);
        pair[1] = corrected(6, 4, t);
      } else {
        pair[0] = average3(1, 1, t);
        // Model 150 averages three columns for a colour back; other models use the single column
        // that serves a grey back.
        pair[1] = in.model150 ? average3(7, 5, t) : corrected(6, 4, t);
      }
    };
    apply(v.detectWidth);
    apply(v.blankPage);
    apply(v.deskew);
    apply(v.patchcode);
  }
  for (int32_t* pair : {v.detectWidth, v.blankPage, v.deskew, v.patchcode})
    for (int side = 0; side < 2; ++side) pair[side] = std::clamp(pair[side], 0, 255);
  return v;
}

}  // namespace vz
