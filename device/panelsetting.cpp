/*
 * Converts between the driver's tag values and the panel's DRVSETTING block, working on its
 * arguments alone. FillSettingToPanel writes just the fields its two masks select, so a block
 * reused across calls accumulates values, while FillSettingSnapshot refreshes a wider set whatever
 * was announced before. Once the panel has answered into the snapshot,
 * CopyPanelSettingToDriverSetting passes its side and dither values through PanelSideRule and
 * PanelDitherText to learn what to store in the tags.
 */
#include "device/panelsetting.h"

#include <cstdio>

namespace vz {

namespace {

constexpr int32_t kUnitDivisor = 1200;
constexpr int32_t kScanModeSinglePage = 2;

// Returns before formatting when no log is given, since calling an empty std::function throws.
// Formats with a single %d ignore the surplus `b`, and text beyond 127 characters is cut.
void Log(const PanelLog& log, const char* format, int32_t a, int32_t b = 0) {
  if (!log) return;
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  log(line);
}

// Scales 1/1200 inch to lines at the vertical resolution, rounding down: 13200 at 200 dpi gives
// 200 * 13200 / 1200 = 2200. The product must fit 32 unsigned bits.
int32_t AutoLength(const PanelTagValues& v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v.yResolution) * v.autoLength / 1200u);
}

}  // namespace

void FillSettingToPanel(DRVSETTING& b, uint32_t options, uint32_t mask, uint32_t mask2, const PanelTagValues& v,
                        const ScanGeometry& g, const PanelLog& log) {
  b.Mask = static_cast<int32_t>(mask);
  b.Mask2 = static_cast<int32_t>(mask2);
  const bool autoSize = v.AutoSize();
  auto has = [mask](uint32_t bit) { return (mask & bit) != 0; };
  // Changes the block's mask and not `mask`, so the has() tests further down still see what the
  // caller asked for.
  auto clear = [&b](uint32_t bit) { b.Mask = static_cast<int32_t>(static_cast<uint32_t>(b.Mask) & ~bit); };

  if (has(DRVSET_RESOLUTION)) {
    b.Resolution = v.xResolution;
    Log(log, "SendSettingToPanel; Resolution = %d, XResolution = %d", b.Resolution, v.xResolution);
  }
  if (has(DRVSET_UNITDIVISOR)) b.UnitDivisor = kUnitDivisor;
  if (has(DRVSET_SCANNINGSPEED)) b.ScanningSpeed = v.scanningSpeed;
  if (has(DRVSET_WINDOWLEFT)) b.WindowLeft = autoSize ? 0 : g.GetXPositionWithMargin(v.marginX);
  // With automatic size the window starts above the sheet by the margin, converted from
  // millimetres to lines: 5 mm at 200 dpi is 200 * 5 * 10 / 254 = 39, so the top is -39.
  if (has(DRVSET_WINDOWTOP))
    b.WindowTop = autoSize ? -(v.yResolution * v.marginY * 10 / 254) : g.GetYPositionWithMargin(v.marginY);
  if (has(DRVSET_IMAGEWIDTH))
    b.ImageWidth = g.LimitImageWidth(autoSize ? g.AutoScanWidth() : g.GetImageWidthWithMargin(v.marginX));
  if (has(DRVSET_IMAGELENGTH)) b.ImageLength = autoSize ? AutoLength(v) : g.GetImageLengthWithMargin(v.marginY);
  if (has(DRVSET_BRIGHTNESS)) {
    b.Brightness = v.brightness;
    Log(log, "SendSettingToPanel; Brightness = %d", b.Brightness);
  }
  if (has(DRVSET_BRIGHTNESSAUTO)) {
    b.BrightnessAuto = v.brightnessAuto;
    Log(log, "SendSettingToPanel; BrightnessAuto = %d", b.BrightnessAuto);
  }
  if (has(DRVSET_CONTRAST)) b.Contrast = v.contrast;
  if (has(DRVSET_CONTRASTAUTO)) b.ContrastAuto = v.contrastAuto;
  if (has(DRVSET_SAMPLESPERPIXEL)) {
    b.SamplesPerPixel = v.samplesPerPixel;
    Log(log, "SendSettingToPanel; SamplesPerPixel = %d", b.SamplesPerPixel);
  }
  if (has(DRVSET_BITSPERSAMPLE)) {
    b.BitsPerSample = v.bitsPerSample;
    Log(log, "SendSettingToPanel; BitsPerSample = %d", b.BitsPerSample);
  }
  if (has(DRVSET_DUPLEX)) {
    // With both options set the scan side wins; the duplex flag alone sends 1 or 0.
    if (options & (kPanelSendScanSide | kPanelSendDuplexFlag)) {
      b.Duplex = (options & kPanelSendScanSide) ? v.scanSide : (v.duplex2 ? 1 : 0);
      Log(log, "SendSettingToPanel; nDuplex = %d", b.Duplex);
    } else {
      clear(DRVSET_DUPLEX);
      if (log) log("SendSettingToPanel; nDuplex are skipped");
    }
  }
  if (has(DRVSET_INITIALDUPLEX)) {
    b.InitialDuplex = v.scanSide;
    Log(log, "SendSettingToPanel; nInitialDuplex = %d", b.InitialDuplex);
  }
  if (has(DRVSET_EDGEEMPHASIS)) b.EdgeEmphasis = v.edgeEmphasis;
  if (has(DRVSET_DROPOUT)) b.Dropout = v.dropOut;
  if (has(DRVSET_MANUALFEED)) b.ManualFeed = v.manualFeed;
  if (has(DRVSET_DITHER)) {
    if (v.BlackAndWhite())
      b.Dither = v.dither;
    else
      clear(DRVSET_DITHER);
  }
  if (has(DRVSET_AUTOSTARTDELAY)) b.AutoStartDelay = v.autoStartDelay;
  if (has(DRVSET_USERGAMMA)) b.UserGamma = v.gamma != 0 ? 1 : 0;
  if (has(DRVSET_PAGEWIDTH)) b.PageWidth = g.LimitImageWidth(autoSize ? g.AutoScanWidth() : v.pageWidth);
  if (has(DRVSET_PAGELENGTH)) b.PageLength = autoSize ? AutoLength(v) : v.pageLength;
  if (has(DRVSET_MODEEX)) {
    b.ModeEx = v.modeEx;
    Log(log, "SendSettingToPanel; ModeEx = %d", b.ModeEx);
  }
  if (has(DRVSET_DETECTPAGESIZE)) {
    b.DetectPageSize = autoSize ? 1 : 0;
    Log(log, "SendSettingToPanel; nDetectPageSize = %d", b.DetectPageSize);
  }
  // The new-file value goes out as 0 while job separation is off, whatever its own tag says.
  if (has(DRVSET_AUTONEWFILE)) b.AutoNewFile = v.detectJobSep != 0 ? v.autoNewFile : 0;
  if (has(DRVSET_DESKEW)) b.Deskew = v.deskew;
  // Packs both margins into one number, X in the low byte and Y in the next: 3 and 5 give 3 + 5 *
  // 256 = 1283.
  if (has(DRVSET_MARGINLENGTH)) b.MarginLength = (v.marginX & 0xFF) + (v.marginY & 0xFF) * 256;
  if (has(DRVSET_ORIGINALWINDOWLEFT)) b.OriginalWindowLeft = v.xPosition - g.GetXPositionWithMargin(v.marginX);
  if (has(DRVSET_ORIGINALWINDOWTOP)) b.OriginalWindowTop = v.yPosition - g.GetYPositionWithMargin(v.marginY);
  if (has(DRVSET_ORIGINALIMAGEWIDTH)) b.OriginalImageWidth = g.LimitImageWidth(v.imageWidth);
  if (has(DRVSET_ORIGINALIMAGELENGTH)) b.OriginalImageLength = v.imageLength;

  // Detection sits in the low 16 bits and the method above them: detection 1 with method 2 gives 1
  // + 2 * 65536 = 131073.
  if (mask2 & DRVSET_CROP) b.Crop = (v.cropDetect & 0xFFFF) + (v.cropMethod & 0xFFFF) * 65536;
  if (mask2 & DRVSET_COLOREMPHASIS) b.ColorEmphasis = v.colorEmphasis;
  if (mask2 & DRVSET_COLORSMOOTHING) b.ColorSmoothing = v.colorSmoothing;
  if (mask2 & DRVSET_TEXTENHANCE_MODE) b.TextEnhanceMode = v.textEnhancedMode;
  if (mask2 & DRVSET_TEXTENHANCE_BRIGHTNESS) b.TextEnhanceBrightness = v.textEnhancedBrightness;
}

void FillSettingSnapshot(DRVSETTING& b, int32_t sideFlag, const PanelTagValues& v, const ScanGeometry& g) {
  b.Mask = static_cast<int32_t>(DRVSET_ALL);
  b.AutoStartDelay = v.autoStartDelay;
  b.BitsPerSample = v.bitsPerSample;
  b.SamplesPerPixel = v.samplesPerPixel;
  b.Brightness = v.brightness;
  b.BrightnessAuto = v.brightnessAuto;
  b.Contrast = v.contrast;
  b.ContrastAuto = v.contrastAuto;
  // Grey and colour report 1, no dithering, because PanelValues reads the dither setting in black
  // and white only.
  b.Dither = v.BlackAndWhite() ? v.dither : 1;
  b.Dropout = v.dropOut;
  // GetSettingFromPanel passes its kind as this flag, so kinds 1 and 2 both refresh the side
  // fields; with 0 they keep what an earlier snapshot or panel answer left.
  if (sideFlag != 0) {
    b.Duplex = v.scanSide;
    b.InitialDuplex = v.scanSide;
  }
  b.EdgeEmphasis = v.edgeEmphasis;
  b.ImageLength = g.GetImageLengthWithMargin(v.marginY);
  b.ImageWidth = g.GetImageWidthWithMargin(v.marginX);
  b.WindowLeft = v.xPosition;
  b.WindowTop = v.yPosition;
  b.ManualFeed = v.manualFeed;
  b.Resolution = v.xResolution;
  b.ScanningSpeed = v.scanningSpeed;
  b.UnitDivisor = kUnitDivisor;
  b.UserGamma = v.gamma != 0 ? 1 : 0;
  b.ModeEx = v.modeEx;
  b.DetectPageSize = v.AutoSize() ? 1 : 0;
}

// An unknown kind, or a kind 2 block without a side choice, returns the default result, whose
// false `apply` makes the caller leave its side tags alone.
PanelSideChange PanelSideRule(int32_t kind, const DRVSETTING& panel, int32_t twainScanModeEx) {
  PanelSideChange change;
  const bool singlePage = twainScanModeEx == kScanModeSinglePage;
  if (kind == 1) {
    change.apply = true;
    change.leaveSinglePage = (panel.Duplex == 1 || panel.Duplex == 2) && singlePage;
  } else if (kind == 2) {
    // The panel marks a block that carries no side choice with 4.
    if (panel.InitialDuplex == 4) return change;
    change.apply = true;
    // Any non-zero side counts here, where kind 1 accepts 1 and 2 only: a Duplex of 3 in
    // single-page mode sets the flag for kind 2 but not for kind 1.
    change.leaveSinglePage = panel.Duplex != 0 && singlePage;
  } else {
    return change;
  }
  change.scanSide = panel.Duplex;
  // Only 1 turns the flag on; a Duplex of 2 travels as the scan side with the flag off.
  change.duplex2 = panel.Duplex == 1;
  return change;
}

// On null, CopyPanelSettingToDriverSetting leaves the Dither tag as it is; a text the tag refuses
// is logged there and dropped.
const char* PanelDitherText(int32_t dither) {
  switch (dither) {
    case 1: return "None";
    case 2: return "Error Diffusion";
    case 3: return "Text Enhanced";
    default: return nullptr;
  }
}

}  // namespace vz
