/*
 * Starts scans, moves paper and works out where a sheet lies across the scan width. A scan begins
 * either with the SCAN command or, after an accepted prescan, with CLIP WINDOW; prescanStatus
 * tells the later steps which one happened. Failures in the scan and prescan steps go through one
 * exit that unloads the sheet at most once, using a flag that the unload itself sets. The width
 * comes from the scanner's own data or from detection in the first lines, and is then limited to
 * what the scan covers.
 */
#include "device/scancmds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "device/formattext.h"
#include "device/geometry.h"
#include "device/transfersizes.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace vz {
namespace {

// Big-endian read. Each byte is widened before its shift, so a top byte of 0x80 or more doesn't
// overflow a signed int.
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// One unload at a time in the process: an unload asked for while one runs is
// dropped, not delayed.
std::atomic<bool> g_abortRunning{false};

// The panel's prescan options and settings mask sent before the dialog.
constexpr int32_t kPrescanPanelOptions = 0;
constexpr uint32_t kPrescanPanelMask = 0x1600078;

}  // namespace

// Uses bytes 0 to 3 for the left edge and 8 to 11 for the width; the other eight are ignored. At
// 1200 units per inch, 10200 units at 200 dpi become 1700 pixels.
DetectedWidth ImageSizeToPixels(const uint8_t (&data)[kImageSizeBytes], int32_t xResolution) {
  const auto pixels = [xResolution](uint32_t units) {
    // The product is taken in 64 bits because units times resolution can pass 32 bits; the
    // division drops any fraction.
    return static_cast<int32_t>(int64_t{units} * xResolution / kUnitsPerInch);
  };
  return {pixels(Be32(data)), pixels(Be32(data + 8))};
}

// Converts 15 mm plus the top margin to lines. At 200 dpi with a 5 mm margin that is 200 * 20000 /
// 25400 = 157 lines, 39 of them margin; fast mode halves these to 78 and 19.
DetectionRead DetectionReadSize(int32_t yResolution, int32_t xResolution, long scanningSpeed, int32_t marginYLength,
                                uint32_t bytesPerLine) {
  DetectionRead r;
  const bool fast = IsFastMode(xResolution, scanningSpeed);
  int64_t n = int64_t{yResolution} * (int64_t{marginYLength} * 1000 + 15000) / 25400;
  int64_t margin = int64_t{yResolution} * marginYLength * 1000 / 25400;
  if (fast) {
    n /= 2;
    margin /= 2;
  }
  // A margin below -15 mm would give a negative count, which would wrap to a huge size in the
  // unsigned product below.
  n = std::max<int64_t>(n, 0);
  r.bytes = uint64_t(n) * bytesPerLine;
  if (r.bytes % 8 != 0) {
    // Only an odd count changes. 157 lines of 1700 bytes are 266900, not a multiple of 8, so 158
    // lines are read, 268600 bytes.
    n += n & 1;
    r.bytes = uint64_t(n) * bytesPerLine;
  }
  r.lines = static_cast<uint32_t>(n);
  // Kept within 0 and n so that the caller can subtract marginLines from lines without wrapping.
  r.marginLines = static_cast<uint32_t>(std::clamp<int64_t>(margin, 0, n));
  return r;
}

LimitedWidth LimitDetectedWidth(DetectedWidth found, const ImageSizeRequest& request, const ScanGeometry& geometry) {
  const int32_t original = request.originalWidthForDetectPageSize;
  int32_t x = found.x, w = found.width;
  // Width 0 means no sheet edge was found, so the full original width is taken from the left.
  if (w == 0) {
    x = 0;
    w = original;
  }
  const int32_t maxW = geometry.GetMaximumWidth();
  if (x + w > maxW) w = maxW - x;
  LimitedWidth out;
  // Stored before the margin is added, so detected holds the sheet itself and scan the widened
  // area.
  out.detected = {x, w};
  if (request.marginXLength != 0) {
    // The width is extended first because it is computed from the left edge before the margin
    // moves it.
    w = geometry.AddMarginToWidth(x, maxW, w, request.marginXLength);
    x = std::max(0, x - MarginPixels(request.marginXLength, request.xResolution));
  }
  // Within the scan as the scanner was told it.
  if (original > 0 && x >= original) x = original - 1;
  // With an original width of 1700, x = 1690 and w = 100 leave w = 10.
  if (x + w > original) w = original - x;
  // Applied last, so the minimum width wins over the limits above.
  w = std::max(w, geometry.GetMinimumWidth());
  out.scan = {x, w};
  return out;
}

PrescanWidths ComputePrescanWidths(const PrescanWidthInputs& in) {
  PrescanWidths out;
  const int32_t bits = PrescanScannerBits(in.bitsPerSampleOfScanner, in.gamma, in.ditherChoiceIndex3);
  // The panel's prescan windows ask for raw tones: brightness and contrast 0.
  out.window = {bits, false};
  // Without page-size detection the current line sizes and image width pass through unchanged.
  if (!in.detectPageSize) {
    out.originalBytesPerTransferWidth = in.bytesPerTransferWidth;
    out.originalBytesPerTransferWidthSmoothing = in.bytesPerTransferWidthSmoothing;
    out.originalWidthForDetectPageSize = in.limitedImageWidth;
    return out;
  }
  // Detection needs the whole scanner width, so the line sizes are recomputed for it, with three
  // times the pixels per line when colour smoothing is on.
  out.originalWidthForDetectPageSize = in.maximumWidth;
  out.originalBytesPerTransferWidth = LineSize(in.maximumWidth, bits, in.samplesPerPixel);
  out.originalBytesPerTransferWidthSmoothing = in.colorSmoothing
                                                   ? LineSize(3 * int64_t{in.maximumWidth}, bits, in.samplesPerPixel)
                                                   : out.originalBytesPerTransferWidth;
  return out;
}

void ScanCommands::Leave(const char* where, int32_t code) {
  // An error from a nested ExecPrescan arrives here a second time through ExecScanCommand; the
  // flag keeps the unload from being repeated.
  if (!m_sheetUnloaded) {
    m_host.SendDriverStatusToPanel(0, 0);
    ExecAbortCommand(true);
  }
  m_host.LogText(Format("%s; throw %d", where, code).c_str());
  SDKThrow(code);
}

// The length in the command block and the length written must agree: 2 sends both window IDs, 1
// only the front one.
void ScanCommands::SendScan() {
  ScanCDB cdb;
  ScanData windows;
  const bool bothSides = m_state.duplexWhenDefineScanMode || m_state.blankSkipSheet || m_state.spreadSheet;
  cdb.TransferLength.Set(bothSides ? 2 : 1);
  m_host.ExecWrite(cdb, windows, bothSides ? 2 : 1);
}

void ScanCommands::ExecScanCommand(bool waitOnNoPaper, bool prescanFirst, bool clearPanelStop) {
  m_host.LogText("ExecScanCommand");
  m_host.LogText(Format("ExecScanCommand; DetectPageSize = %d", int(m_host.DetectPageSize())).c_str());
  if (m_state.batchSepStatus == 1) return;  // the batch ends after this sheet
  if (m_state.prescanStatus == 1 && m_state.batchSepStatus == 2) {
    // The accepted prescan has already started this scan, so no SCAN is sent; without scan-ahead
    // it is just marked as executed.
    if (m_host.ScanAhead() == 0) {
      m_state.scanCommandExecuted = true;
      m_host.LogText("m_bScanCommandExecuted = true in ExecScanCommand");
    }
    return;
  }
  if (m_state.prescanStatus != 0) return;

  m_sheetUnloaded = false;
  try {
    if (prescanFirst) {
      ExecPrescan();
      if (m_state.prescanStatus != 0) return;  // the prescan started the scan
    }
    // Repeats only after a missing-paper error with manual feed and waiting allowed; any other
    // error leaves through the outer handler.
    for (;;) {
      try {
        m_host.FixScannerBits();
        m_host.LogText("SendSettingToScanner in ExecScanCommand");
        m_host.SendSettingToScanner();
        if (m_host.ManualFeed() == 2) ExecObjectPositionCommand();  // the panel feeds
        m_host.SendDriverStatusToPanel(1, 0);
        m_host.LogText("ExecScan");
        SendScan();
        m_state.scanCommandExecuted = true;
        m_host.LogText("m_bScanCommandExecuted = true in ExecScanCommand");
        return;
      } catch (const SDKErrorC& e) {
        const int32_t feed = m_host.ManualFeed();
        if (feed == 0 || !waitOnNoPaper || e.code != PIX_ERR_NOPAGE) throw;
        m_host.WaitForPaper(feed, clearPanelStop);
        m_host.SendDriverStatusToPanel(1, 0);
        // The batch state may have changed during the wait, in which case no scan is started.
        if (m_state.batchSepStatus != 0) return;
        // This call is outside the inner try, so a cancelled prescan, which also throws
        // PIX_ERR_NOPAGE, ends the scan instead of starting another paper wait.
        ExecPrescan();
        if (m_state.prescanStatus != 0) return;
      }
    }
  } catch (const SDKErrorC& e) {
    Leave("ExecScanCommand", e.code);
  }
}

void ScanCommands::ExecPrescan() {
  if (m_state.prescanStatus != 0 || m_state.blankSkipReadMode == BlankSkipReadMode::FromBuffer ||
      !m_host.PrescanAvailable())
    return;
  m_sheetUnloaded = false;
  try {
    m_host.LogText("ExecPrescan");
    m_host.LogText(Format("ExecPrescan; DetectPageSize = %d", int(m_host.DetectPageSize())).c_str());
    m_host.SendSettingsToPanel(kPrescanPanelOptions, kPrescanPanelMask);
    m_host.SendSettingToScanner();

    const int32_t kind = m_state.twainPreview ? 3 : 1;
    m_state.inPrescan = true;
    int32_t result;
    try {
      // inPrescan must be cleared on every way out of the dialog, hence the catch for all
      // exception types.
      result = m_host.PrescanDialog(kind);
    } catch (...) {
      m_state.inPrescan = false;
      throw;
    }
    m_state.inPrescan = false;

    switch (result) {
      case PRESCAN_OK:
        m_host.LogText("ExecPrescan: PRESCAN_OK");
        m_state.prescanStatus = 1;
        m_host.GetSettingFromPanel(2);
        m_host.SendDriverStatusToPanel(1, 0);
        m_host.KeepPrescanWidths();
        m_host.LogText("ClipWindow");
        ExecClipWindow();
        m_state.scanCommandExecuted = true;
        m_host.LogText("m_bScanCommandExecuted = true in ExecPrescan");
        return;
      case PRESCAN_CANCEL:
        m_host.LogText("ExecPrescan: PRESCAN_CANCEL");
        // Unloading here sets m_sheetUnloaded, so Leave doesn't normally unload again for the
        // error thrown below.
        ExecAbortCommand(true);
        m_state.noPageTime = m_host.Now();
        SDKThrow(PIX_ERR_NOPAGE);
      case PRESCAN_PANELNOTFOUND:
      case PRESCAN_NOTCHECKED:
        m_host.LogText("ExecPrescan: PRESCAN_PANELNOTFOUND or PRESCAN_NOTCHECKED");
        m_state.prescanStatus = 0;  // scan without a prescan
        return;
      default:
        ExecAbortCommand(true);
        m_host.LogText(Format("Prescan result = %d", result).c_str());
        SDKThrow(PIX_ERR_UNKNOWN);
    }
  } catch (const SDKErrorC& e) {
    Leave("ExecPrescan", e.code);
  }
}

void ScanCommands::ExecObjectPositionCommand() {
  // Cleared before each attempt, so a nonzero time comes from a later no-paper result.
  m_state.noPageTime = 0;
  if (m_state.blankSkipReadMode == BlankSkipReadMode::FromBuffer) {
    m_host.LogText("ExecObjectPositionCommand is skipped because m_nBlankSkipReadMode = BLANKSKIP_FROMBUFFER");
    return;
  }
  m_host.LogText("ExecObjectPositionCommand");
  try {
    ObjectPositionCDB cdb;
    m_host.ExecCommand(cdb);
  } catch (const SDKErrorC& e) {
    if (e.code == PIX_ERR_NOPAGE) m_state.noPageTime = m_host.Now();
    m_host.LogText(Format("%s; throw %d", "ExecObjectPositionCommand", e.code).c_str());
    throw;
  }
}

void ScanCommands::ExecAbortCommand(bool sendStatus) {
  // exchange tests and sets in one step, so two threads can't both enter.
  if (g_abortRunning.exchange(true)) {
    m_host.LogText("Skip ExecAbortCommand because bExec");
    return;
  }
  // Declared after the check above, so a dropped call doesn't clear the flag of the one still
  // running.
  struct Release {
    ~Release() { g_abortRunning = false; }
  } release;
  if (!m_state.driverStarted) {
    m_host.LogText("Skip ExecAbortCommand because !m_bDriverStarted");
    return;
  }
  m_host.LogText("preExecAbortCommand");
  if (m_state.releaseUnitDisabled && m_state.endDriver) {
    m_host.LogText("Skip ExecAbortCommand because m_bReleaseUnitDisabled && m_bEndDriver");
  } else {
    m_host.LogText("ExecAbortCommand");
    try {
      AbortCDB cdb;
      // The block defaults to load; this turns it into an unload.
      cdb.PositionFunction.Set(kPositionUnload);
      m_host.ExecCommand(cdb);
    } catch (const SDKErrorC& e) {
      // Swallowed so that a failed unload doesn't replace the error Leave is about to throw.
      m_host.LogText(Format("ExecAbortCommand --> Error %d raised and ignored", e.code).c_str());
    }
  }
  // Also set when the command was skipped for the disabled release unit or failed, so Leave won't
  // try again.
  m_sheetUnloaded = true;
  if (sendStatus) m_host.SendDriverStatusToPanel(0, 0);
}

// Unlike the unload, a failure here reaches the caller, and the panel status is then not sent.
void ScanCommands::ExecStopBatchCommand(bool sendStatus) {
  if (!m_state.driverLoaded) return;
  m_host.LogText("ExecStopBatchCommand");
  StopBatchCDB cdb;
  m_host.ExecCommand(cdb);
  if (sendStatus) m_host.SendDriverStatusToPanel(0, 0);
  if (m_host.IsSimulated()) m_state.simulatedStop = true;
}

void ScanCommands::ExecClipWindow() {
  ClipWindowCDB cdb;
  m_host.ExecCommand(cdb);
}

DetectedWidth ScanCommands::ReadImageSize(int32_t xResolution) {
  ExecReadImageSizeCDB cdb;
  cdb.DataTypeCode.Set(kReadImageSize);
  cdb.TransferLength.Set(kImageSizeBytes);
  // Zeroed first: bytes the read doesn't fill count as 0, and a zero width is later replaced by
  // the full width.
  uint8_t data[kImageSizeBytes] = {};
  m_host.ExecRead(cdb, data, kImageSizeBytes);
  return ImageSizeToPixels(data, xResolution);
}

LimitedWidth ScanCommands::ExecReadImageSize(const ImageSizeRequest& request, const ScanGeometry& geometry) {
  const DetectionRead read = DetectionReadSize(request.yResolution, request.xResolution, request.scanningSpeed,
                                               request.marginYLength, request.originalBytesPerTransferWidth);
  auto fail = [&](int32_t code) {
    m_host.LogText(Format("%s; throw %d", "DetectImageWidth", code).c_str());
    SDKThrow(code);
  };
  DetectedWidth found;
  if (request.capabilities & kCapImageSize) {
    m_host.LogText("ExecReadImageSize");
    try {
      found = ReadImageSize(request.xResolution);
      // The detection lines are read on this path too, although the width is already known from
      // the image-size data.
      m_host.ReadDetectionLines(read.bytes);
    } catch (const SDKErrorC& e) {
      fail(e.code);
    }
  } else {
    try {
      m_host.ReadDetectionLines(read.bytes);
    } catch (const SDKErrorC& e) {
      // A short page is an acceptable result only on this path; with image-size data it is raised
      // like any other error.
      if (e.code != PIX_ERR_SHORTPAGE) fail(e.code);
      // The sheet is shorter than the detection lines: take the whole width.
      DetectedWidth whole{request.xPosition, request.originalWidthForDetectPageSize};
      if (request.marginTag == 1) {
        // Returned without the usual limits, so x can go negative: with m = 39, x = 0 and width
        // 1700 become -39 and 1778.
        const int32_t m = MarginPixels(request.marginXLength, request.xResolution);
        whole.width += 2 * m;
        whole.x -= m;
      }
      return {whole, whole};
    }
    const std::optional<DetectedWidth> inImage =
        m_host.DetectWidthInLines(read.marginLines, read.lines - read.marginLines);
    // A failed detection keeps the requested left edge, while a detection that found zero width
    // starts from 0; both take the full original width.
    if (!inImage)
      found = {request.xPosition, request.originalWidthForDetectPageSize};
    else if (inImage->width == 0)
      found = {0, request.originalWidthForDetectPageSize};
    else
      found = *inImage;
  }
  return LimitDetectedWidth(found, request, geometry);
}

}  // namespace vz
