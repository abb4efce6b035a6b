// The operator waits of the scan cycle: paper or the panel's Start, polled
// every 100 ms and ended by any stop request; the paper wait is also bounded
// by ManualTimeout.
#include "device/paperwaitloop.h"

#include <algorithm>

#include "device/formattext.h"
#include "device/transfersizes.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace vz {
namespace {
constexpr long kMaxAutoStartDelay = 60;  // seconds
constexpr const char* kPaperWait = "WaitForPaperFeed";
constexpr const char* kPanelWait = "WaitForUserOperationInCaseOfKorvanPanel";
}  // namespace

bool PaperWait::TimedOut(uint32_t started) {
  if (m_set.manualTimeout <= 0) return true;
  const uint64_t bound = static_cast<uint64_t>(m_set.manualTimeout) * 1000;
  return static_cast<uint32_t>(m_host.Now() - started) >= bound;
}

bool PaperWait::StopAsked() {
  return m_host.ScanCancel() || m_host.ScanStop() || m_host.PanelStop() || m_host.EndDriver();
}

void PaperWait::FailNoPage(const char* where, const char* why, bool clearPanelStop, bool rest) {
  m_host.LogText(Format("%s %s", where, why).c_str());
  if (clearPanelStop) m_host.ClearPanelStop();
  if (rest) {
    m_host.SendDriverStatusToPanel(kDriverIdle, 0);
    // The empty feeder is the answer; a failing unload does not replace it.
    try {
      m_host.ExecAbortCommand(true);
    } catch (const SDKErrorC& e) {
      m_host.LogText(Format("%s; unload failed %d", where, e.code).c_str());
    }
  }
  m_host.SetNoPageTime(m_host.Now());
  m_host.LogText(Format("%s; throw %d", where, PIX_ERR_NOPAGE).c_str());
  SDKThrow(PIX_ERR_NOPAGE);
}

void PaperWait::SeparationCheck(bool allowAuto) {
  if (m_host.DetectJobSepAtBatchStart() == 0) return;
  bool separate = false;
  if (m_set.autoNewFile == kNewFileAuto)
    separate = allowAuto;
  else if (m_set.autoNewFile == kNewFilePanel)
    separate = m_host.GetSeparatorStatus().value_or(false);
  if (!separate) return;
  // Recorded as a new batch, whatever the application's separation mode.
  const int32_t kept = m_host.DetectJobSepAtBatchStart();
  m_host.SetDetectJobSepAtBatchStart(2);
  try {
    m_host.HandleBatchSep();
  } catch (...) {
    m_host.SetDetectJobSepAtBatchStart(kept);
    throw;
  }
  m_host.SetDetectJobSepAtBatchStart(kept);
}

void PaperWait::WaitForPaperFeed(int32_t panelSettingKind, bool clearPanelStop) {
  m_host.LogText(kPaperWait);
  const uint32_t delay = static_cast<uint32_t>(std::clamp(m_set.autoStartDelay, 0L, kMaxAutoStartDelay)) * 1000;
  m_host.ClearScanCommandExecuted();
  m_host.LogText("m_bScanCommandExecuted = false in WaitForPaperFeed");
  bool firstPass = true;
  bool delayRunning = false;
  uint32_t delayStart = 0;
  m_host.ClearPanelStop();
  m_host.SetFront2();
  m_host.SetPanelStatusInfo(0);
  const uint32_t started = m_host.Now();

  for (;;) {
    if (!m_host.IsPanelDialogShown()) {
      m_host.SetPanelStop();
    } else {
      const int32_t status = m_host.GetPanelStatus();
      if (status == PANELSTATUS_STOP) m_host.SetPanelStop();
      if (status == kPanelStart && !StopAsked()) break;
    }
    if (m_host.CallTwainYieldProc()) m_host.SetPanelStop();
    if (StopAsked()) FailNoPage(kPaperWait, "ScanCancel", clearPanelStop, true);

    // The panel counts pages only: nothing is fed meanwhile.
    if (m_host.GetCountOnlyStatus().value_or(false)) {
      delayRunning = false;
      firstPass = false;
      if (TimedOut(started)) FailNoPage(kPaperWait, "ManualFeedStop", clearPanelStop, true);
      m_host.Sleep(kPaperPollMs);
      continue;
    }

    bool taken = false;
    try {
      if (m_set.manualFeed == kFeedManual) {
        m_host.ExecObjectPositionCommand();
        taken = true;
      } else if (!m_host.CheckPaper()) {
        delayRunning = false;
      } else if (firstPass) {
        taken = true;
      } else if (!delayRunning) {
        // A sheet put in now is taken only if it is still there after the
        // start delay.
        delayRunning = true;
        delayStart = m_host.Now();
      } else {
        taken = static_cast<uint32_t>(m_host.Now() - delayStart) >= delay;
      }
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_NOPAGE) {
        m_host.SendDriverStatusToPanel(kDriverIdle, 0);
        try {
          m_host.ExecAbortCommand(true);
        } catch (const SDKErrorC&) {
          // the look's own error is the one reported
        }
        m_host.LogText(Format("%s; throw %d", kPaperWait, e.code).c_str());
        throw;
      }
      delayRunning = false;
    }
    if (taken) break;

    if (firstPass) {
      m_host.SendDriverStatusToPanel(kDriverWaitingForPaper, m_set.startAllowed ? 1 : 0);
      firstPass = false;
    }
    if (TimedOut(started)) FailNoPage(kPaperWait, "ManualFeedStop", clearPanelStop, true);
    m_host.Sleep(kPaperPollMs);
  }

  // Paper after a pause (or a separation left pending) may open a new batch;
  // paper found at once does not.
  if (!firstPass || m_set.raiseError == PIX_ERR_BATCHSEP) {
    m_host.ClearRaiseError();
    SeparationCheck(true);
  }
  m_host.LogText("WaitForPaperFeed GO!");
  m_host.SetNoPageTime(0);
  m_host.GetSettingFromPanel(panelSettingKind);
  m_host.FixScannerBits();
  m_host.PreparePageGeometry(false);
  m_host.InitializeDuplexScan();
  m_host.InitializeBlankSkip();
  m_host.LogText("SendSettingToScanner in WaitForPaperFeed");
  m_host.SendSettingToScanner();
  m_host.SendDriverStatusToPanel(kDriverScanning, 0);
}

int32_t PaperWait::WaitForUserOperation(bool handleSeparation, bool clearPanelStop) {
  m_host.LogText(kPanelWait);
  int32_t status = kPanelNone;
  if (!m_host.ScanCancel() && !m_host.PanelStop()) m_host.ShowManualFeedPanel(true);
  m_host.SendDriverStatusToPanel(kDriverWaitingForPaper, m_set.startAllowed ? 1 : 0);
  m_host.SetPanelStatusInfo(0);
  m_host.ClearScanCommandExecuted();
  m_host.LogText("m_bScanCommandExecuted = false in WaitForUserOperationInCaseOfKorvanPanel");
  const bool linkComplete = m_host.PanelLinkComplete();
  m_host.ClearPanelStop();
  m_host.SetFront2();

  // No time-out: only Start, a stop request or the driver's end ends it
  // (a cancel always reaches it), whatever ManualTimeout says.
  while (status == kPanelNone || status == kPanelCountOnly) {
    if (linkComplete && !m_host.GetCountOnlyStatus().value_or(false)) {
      if (!m_host.IsPanelDialogShown()) {
        m_host.SetPanelStop();
      } else {
        status = m_host.GetPanelStatus();
        if (status == PANELSTATUS_STOP) m_host.SetPanelStop();
        // An answer the panel does not define is no answer.
        if (status < kPanelNone || status > kPanelCountOnly) status = kPanelNone;
      }
    }
    if (m_host.CallTwainYieldProc()) m_host.SetPanelStop();
    if (StopAsked()) FailNoPage(kPanelWait, "ScanCancel", clearPanelStop, false);
    if (status == kPanelStart) break;
    m_host.Sleep(kPaperPollMs);
  }

  m_host.LogText("WaitForUserOperationInCaseOfKorvanPanel GO!");
  m_host.SetNoPageTime(0);
  SeparationCheck(handleSeparation);
  m_host.GetSettingFromPanel(2);
  m_host.FixScannerBits();
  m_host.PreparePageGeometry(true);
  m_host.InitializeDuplexScan();
  m_host.InitializeBlankSkip();
  m_host.LogText("SendSettingToScanner in WaitForUserOperationInCaseOfKorvanPanel");
  m_host.SendSettingToScanner();
  return status;
}

SheetGeometry ComputeSheetGeometry(const SheetGeometryInputs& in) {
  SheetGeometry out;
  if (!in.detectPageSize) {
    out.originalBytesPerTransferWidth = in.bytesPerTransferWidth;
    out.originalBytesPerTransferWidthSmoothing = in.bytesPerTransferWidthSmoothing;
    out.windowWidth = in.limitedImageWidth;
    out.windowLength = in.imageLength;
    return out;
  }
  out.detectPageSizeRead = !in.blankSkip || in.twainPreview || in.duplex2;
  out.originalWidthForDetectPageSize = in.detectWidth;
  const uint32_t line = LineSize(in.detectWidth, in.bitsPerSampleOfScanner, in.samplesPerPixel);
  const uint32_t smoothing = in.colourSmoothing100
                                 ? LineSize(3 * int64_t{in.detectWidth}, in.bitsPerSampleOfScanner, in.samplesPerPixel)
                                 : line;
  // A duplex sheet read as it comes carries both sides in one transfer line.
  const bool combined = in.duplex2 && !out.detectPageSizeRead && !in.patchcodeOn;
  out.originalBytesPerTransferWidth = combined ? DuplexTransferLine(line, in.frontParts, in.backParts) : line;
  out.originalBytesPerTransferWidthSmoothing =
      combined ? DuplexTransferLine(smoothing, in.frontParts, in.backParts) : smoothing;
  return out;
}

}  // namespace vz
