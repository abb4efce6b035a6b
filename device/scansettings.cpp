/*
 * Translates scan settings and page geometry into the scanner's command blocks and sends them.
 * BuildScanSettings does the arithmetic without touching the port: it fills the feeding page, the
 * enhancement page and the front window, then copies that window for the back. SendScanSettings
 * writes the blocks in a fixed order, so it needs a build first, and the send flag set there
 * decides whether it writes anything. BuildStagePage and SendScannerStage form a separate path for
 * a lone feeding page and share no blocks with a scan.
 */
#include "device/scansettings.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "device/formattext.h"
#include "device/transfersizes.h"
#include "scsi/scannerops.h"

namespace vz {
namespace {

// Wraps instead of clamping: 256 becomes 0.
uint8_t LowByte(long value) { return static_cast<uint8_t>(value & 0xFF); }

// Pixels at a resolution to 1/1200 inch, signed and truncating.
int32_t Units(int64_t pixels, int32_t resolution) {
  // The 64-bit pixel count keeps the product from overflowing before the division; 100 pixels at
  // 300 dpi give 400 units. An unset resolution yields 0 instead of dividing by zero.
  return resolution == 0 ? 0 : static_cast<int32_t>(pixels * kUnitsPerInch / resolution);
}

void LogPage32(const SettingsLog& log, const DefineScanModeData& p) {
  if (!log) return;
  log(Format(
      "DefineScanMode; PageCode = 0x32, ScanSide = %d, MF = %d, BATCH = %d, "
      "MaximumNumberOfDocumentsInBatchMode = %d, AUTO_SIZE = %d",
      p.ScanSide.Get(), p.MF.Get(), p.BATCH.Get(), p.MaximumNumberOfDocumentsInBatchMode.Get(), p.AUTO_SIZE.Get()));
}

}  // namespace

void BuildScanSettings(const ScanSettingsInputs& in, const ScanGeometry& geometry, ScanSettingsBlocks& out,
                       const SettingsLog& log) {
  if (log) log(Format("SendSettingToScanner; m_nBlankSkipReadMode = %d", LogValue(in.blankSkipReadMode)));
  out.bitsPerSampleOfScanner = in.bitsPerSampleOfScanner;
  // When this is false, only send and bitsPerSampleOfScanner are updated; the other blocks keep
  // their previous contents.
  out.send = in.driverLoaded && in.prescanStatus == 0 &&
             !(in.blankSkipReadMode == BlankSkipReadMode::FromBuffer && in.blankSkipDontSetScan);
  if (!out.send) return;

  // Units: everything below is in 1/1200 inch.
  out.units.MeasurementUnitDivisor.Set(kMeasurementUnitDivisor);

  // Page 0x32: feeding.
  const bool bothSides = in.duplex2 || in.blankSkipSheet || in.spreadSheet;
  uint32_t pagesAhead = in.scanAhead != 0 ? static_cast<uint32_t>(in.scanAheadMaxPages) : 1;
  // Rounds up so that an odd page limit still covers its last page: 5 pages become 3 sheets.
  if (in.scanAhead != 0 && (in.duplex2 || in.blankSkipSheet)) pagesAhead = (pagesAhead + 1) / 2;  // two pages a sheet
  if (log) log(Format("SendSettingToScanner; DetectPageSize = %d", in.detectPageSize ? 1 : 0));
  DefineScanModeData& p32 = out.page32;
  p32.ScanSide.Set(bothSides ? 2 : 0);
  // Manual feed overrides scan-ahead for BATCH, although the document count below still follows
  // scan-ahead.
  if (in.manualFeed == 1) {
    p32.MF.Set(1);
    p32.BATCH.Set(0);
  } else {
    p32.MF.Set(0);
    p32.BATCH.Set(in.scanAhead != 0 ? 1 : 0);
  }
  p32.AUTO_SIZE.Set(in.detectPageSize ? 1 : 0);
  p32.Deskew.Set(0);  // the driver deskews and adds margins itself
  p32.Margin.Set(0);
  p32.MaximumNumberOfDocumentsInBatchMode.Set(pagesAhead & 0xFFFF);
  LogPage32(log, p32);
  out.scanAheadWhenDefineScanMode = in.scanAhead;
  out.duplexWhenDefineScanMode = in.duplex2;

  // Page 0x36: enhancement.
  DefineScanMode36Data& p36 = out.page36;
  p36.DropOutColor.Set(in.colourImage ? 0 : LowByte(in.dropOut));
  // Colour scans on a scanner without the capability bit get a fixed 2 in place of the requested
  // intensity.
  p36.EdgeEmphasis.Set(
      in.samplesPerPixel == 3 && !(in.capabilities & kCapColorEdgeEmphasis) ? 2 : LowByte(in.edgeEmphasisIntensity));
  // Reads DropOutColor back from the page, so it must be set first. A drop-out colour suppresses
  // the emphasis colour.
  p36.EmphasisColor.Set(p36.DropOutColor.Get() == 0 && !in.colourImage ? LowByte(in.colorEmphasis) : 0);
  if (log)
    log(Format("DefineScanMode; PageCode = 0x36, EdgeEmphasis = %d, DropOutColor = %d, EmphasisColor = %d",
               p36.EdgeEmphasis.Get(), p36.DropOutColor.Get(), p36.EmphasisColor.Get()));

  // Brightness and contrast.
  long b = 0, k = 0;
  // With gamma on, b and k stay 0 here and the GRC flag is set in the window instead.
  if (in.gamma == 0) {
    b = in.brightnessAuto != 0 ? 0 : in.brightness;
    k = in.contrast;
    if (in.samplesPerPixel == 1 && in.bitsPerSample == 1 && !(in.capabilities & kCapHalftone) &&
        in.dither == kDitherErrorDiffusion) {
      // The scanner cannot diffuse: it delivers grey and the driver diffuses.
      b = k = 0;
      // The window code below reads this value, so the scan is requested as grey even though the
      // tags say one bit.
      out.bitsPerSampleOfScanner = 8;
    }
    if (in.scanRawData) b = k = 0;
  }

  // Scan area in pixels.
  const GeometryInputs& g = geometry.Inputs();
  int32_t rx = g.xResolution, ry = g.yResolution;
  int32_t x, y, width, length;
  int32_t pageWidth = g.pageWidth;
  if (in.detectPageSize) {
    x = 0;
    // Starts above the page by the margin, so y can be negative.
    y = -MarginPixels(in.marginYLength, ry);
    width = geometry.AutoScanWidth();
    length = 128;
  } else {
    x = geometry.GetXPositionWithMargin(in.marginXLength);
    y = geometry.GetYPositionWithMargin(in.marginYLength);
    width = geometry.LimitImageWidth(geometry.GetImageWidthWithMargin(in.marginXLength));
    length = geometry.GetImageLengthWithMargin(in.marginYLength);
    // Fast mode halves the length below; making it even first avoids losing a line, so 101 becomes
    // 102 and then 51.
    if (IsFastMode(rx, in.scanningSpeed)) length += length & 1;
  }
  if (in.colourImage && in.colorSmoothing == 1 && rx == 100) {
    // Read 300 dpi across; the driver averages each three samples into one.
    rx *= 3;
    // Page width and offset must grow with rx or the window would shrink and move: 850 pixels at
    // 100 dpi and 2550 at 300 dpi both make 10200 units.
    pageWidth *= 3;
    x *= 3;
    width *= 3;
  } else if (IsFastMode(rx, in.scanningSpeed)) {
    // Resolution, offset and length are halved together, so the window covers the same area with
    // half the lines: 102 lines at 200 dpi and 51 at 100 dpi are both 612 units.
    ry /= 2;
    y /= 2;
    length /= 2;
  }

  SetWindowData& w = out.front;
  w.WindowIdentifier.Set(0);
  w.XAxisResolution.Set(uint16_t(rx));
  w.YAxisResolution.Set(uint16_t(ry));
  if (in.detectPageSize) {
    w.WindowWidth.Set(kTransportUnits);
    w.WindowLength.Set(uint32_t(Units(length, ry)));
    w.XAxisUpperLeft.Set(0);
    w.YAxisUpperLeft.Set(uint32_t(Units(y, ry)));
  } else {
    w.WindowWidth.Set(uint32_t(Units(width, rx)));
    w.WindowLength.Set(uint32_t(Units(length, ry)));
    // The page runs centred on the transport.
    const int32_t left = kTransportCentreUnits - Units(pageWidth, rx) / 2 + Units(x, rx);
    // A 2550-pixel page at 300 dpi is 10200 units wide, so its left edge lies 5100 units before
    // the centre, plus x. A negative result would turn into a huge unsigned offset, hence the
    // clamp to 0.
    w.XAxisUpperLeft.Set(uint32_t(left < 0 ? 0 : left));
    w.YAxisUpperLeft.Set(uint32_t(Units(y, ry)));
  }
  switch (in.compression) {
    case 1:
    case 3:
    case 4:
      w.CompressionType.Set(WindowCompressionType(in.compression));
      w.BitOrdering.Set(0);
      break;
    default: break;
  }
  // Taken from out, not in, because the dither case above may have raised it to 8.
  const uint8_t scannerBits = LowByte(out.bitsPerSampleOfScanner);
  if (in.samplesPerPixel != 1) {
    w.ImageComposition.Set(uint8_t(ImageCompositionCode::kColor));
  } else if (scannerBits != 1) {
    w.ImageComposition.Set(uint8_t(ImageCompositionCode::kGrey));
  } else if (in.dither == kDitherErrorDiffusion) {
    w.ImageComposition.Set(uint8_t(ImageCompositionCode::kHalftone));
    w.HalftonePattern.Set(0);
    // Only b is remapped, and it has to happen before Brightness and Threshold are set from it.
    b = HalftoneLevel(static_cast<int>(b));
  } else {
    w.ImageComposition.Set(uint8_t(ImageCompositionCode::kBlackWhite));
  }
  w.Brightness.Set(ClampWindowByte(b));
  w.Threshold.Set(ClampWindowByte(b));
  w.Contrast.Set(ClampWindowByte(k));
  w.BitsPerPixel.Set(scannerBits);
  w.GRC.Set(in.gamma != 0 ? 1 : 0);
  if (log) {
    log(Format("SetWindow; WindowIdentifier = %d", 0));
    log(Format("           XAxisResolution = %d, YAxisResolution = %d", rx, ry));
    log(Format("           WindowWidth = %d, WindowLength = %d, XAxisUpperLeft = %d, YAxisUpperLeft = %d",
               int32_t(w.WindowWidth.Get()), int32_t(w.WindowLength.Get()), int32_t(w.XAxisUpperLeft.Get()),
               int32_t(w.YAxisUpperLeft.Get())));
    log(Format("           CompressionType = %d, Brightness = %d, Contrast = %d", w.CompressionType.Get(),
               w.Brightness.Get(), w.Contrast.Get()));
    log(Format("           ImageComposition = %d, BitsPerPixel = %d, GRC = %d", w.ImageComposition.Get(),
               w.BitsPerPixel.Get(), w.GRC.Get()));
    log(Format("           PageWidth = %d, ImageWidth = %d, ImageLength = %d, XPosition = %d, YPosition = %d",
               pageWidth, width, length, x, y));
  }

  // The back window differs only in its identifier.
  out.sendBack = bothSides;
  if (out.sendBack) {
    // Must follow the last change to the front window, since later changes would not reach the
    // back.
    std::copy(w.Bytes().begin(), w.Bytes().end(), out.back.Bytes().begin());
    out.back.WindowIdentifier.Set(1);
    if (log) log(Format("SetWindow; WindowIdentifier = %d", 1));
  }
}

int32_t SendScanSettings(ScannerCommandPort& port, ScanSettingsBlocks& blocks) {
  // Reports success without sending a command when the build decided against it.
  if (!blocks.send) return 0;
  port.LogText("ModeSelect");
  blocks.modeSelect.AllocationLength.Set(blocks.units.GetSize());
  // The units page goes first because the window positions and sizes are expressed in its divisor.
  // A nonzero code stops the sequence, and blocks already written are not undone.
  if (int32_t rc = port.ExecWrite(blocks.modeSelect, blocks.units)) return rc;
  if (int32_t rc = port.ExecWrite(blocks.page32Cdb, blocks.page32)) return rc;
  if (int32_t rc = port.ExecWrite(blocks.page36Cdb, blocks.page36)) return rc;
  if (int32_t rc = port.ExecWrite(blocks.windowCdb, blocks.front)) return rc;
  if (blocks.sendBack) {
    // Reuses the front's command block; the identifier inside the data tells the two windows
    // apart.
    if (int32_t rc = port.ExecWrite(blocks.windowCdb, blocks.back)) return rc;
  }
  return 0;
}

// Writes zeros explicitly to the fields a scan build sets, so a page used before carries no batch
// or duplex setting over. The document count is 0 here, whereas a scan build without scan-ahead
// uses 1.
void BuildStagePage(bool manualFeed, DefineScanModeData& page) {
  page.ScanSide.Set(0);
  page.MF.Set(manualFeed ? 1 : 0);
  page.BATCH.Set(0);
  page.AUTO_SIZE.Set(0);
  page.Deskew.Set(0);
  page.MaximumNumberOfDocumentsInBatchMode.Set(0);
  page.Margin.Set(0);
}

void SendScannerStage(ScannerCommandPort& port, bool manualFeed) {
  DefineScanModeCDB cdb;
  DefineScanModeData page;
  BuildStagePage(manualFeed, page);
  port.LogText(Format("DefineScanMode; PageCode = 0x32, ScanSide = %d, MF = %d, BATCH = %d, "
                      "MaximumNumberOfDocumentsInBatchMode = %d, AUTO_SIZE = %d",
                      page.ScanSide.Get(), page.MF.Get(), page.BATCH.Get(),
                      page.MaximumNumberOfDocumentsInBatchMode.Get(), page.AUTO_SIZE.Get())
                   .c_str());
  // The code goes no further than the log, and the finish line below is written after a failure
  // too.
  if (int32_t rc = port.ExecWrite(cdb, page))
    port.LogText(Format("SetScannerStage --> Error %d raised and ignored", rc).c_str());
  port.LogText("SetScannerStage finish");
}

}  // namespace vz
