// Whole sheets read before their sides are delivered: the scan cycle's part
// around the sheet reader (stops and cancels at each sheet, the read-ahead
// until a sheet has a side to deliver, the patch check that steers the
// separation). Runs on the scan thread.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/cscanner.h"
#include "device/patchcode.h"
#include "device/tagvalue.h"
#include "isis/sdkprompt.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

// Panel status: Stop pressed.
constexpr int32_t kPanelStop = 2;

}  // namespace

bool CScannerDriver::ReadWholePageAndCheckBlank() {
  auto& t = m_TagMembers;
  LogText("ReadWholePageAndCheckBlank");
  if (CallTwainYieldProc()) ScanStopByPanel();
  if (m_bScanStop || m_Panel.Stopped()) {
    m_bScanStop = false;
    ExecStopBatchCommand(false);
  }
  if (m_bScanCancel) {
    ExecAbortCommand(false);
    LogThrow("ReadWholePageAndCheckBlank", PIX_ERR_CANCEL);
    SDKThrow(PIX_ERR_CANCEL);
  }
  BeginPageSession();  // the sheet is read with the settings the page start has made so far
  const bool sideToServe = m_Sheet.ReadAndTestSheet(SheetHost());
  if (Long(t.m_TwainScanMode) != 1 && GetPanelStatus() == kPanelStop) ScanStopByPanel();
  return sideToServe;
}

int32_t CScannerDriver::CheckPatchOfSide(const vzdev::ImageRecord& page, bool bFront) {
  auto& t = m_TagMembers;
  int32_t type = 0;
  if (page.width > 0 && page.height > 0) {
    vzdev::PatchCodeReader::Settings settings;
    settings.simulatePatch = ReadIniInt("SimulatePatch", 0) != 0;
    vzdev::PatchCodeReader::Hooks hooks;
    hooks.log = [this](const std::string& line) { LogText(line.c_str()); };
    // The operator answers through the one prompt, so an unattended host
    // never blocks.
    hooks.askSimulated = [] {
      switch (SDKPrompt(nullptr, "Patch II ?", "Patchcode", MB_YESNOCANCEL)) {
        case IDYES: return 2;
        case IDNO: return 5;
        default: return 0;
      }
    };
    hooks.showResult = [](const std::string& text) { SDKPrompt(nullptr, text.c_str(), "Patchcode", MB_OK); };
    // A page on which no patch was found is kept for the log's reader only
    // while the log is on, in the temporary folder.
    settings.saveImage = ReadIniInt("SaveImage", 0) != 0 && IsDriverLogOn();
    hooks.saveCandidate = [this](const std::vector<uint8_t>& bytes) {
      char temp[MAX_PATH] = {};
      const DWORD n = GetTempPathA(sizeof temp, temp);
      if (n == 0 || n >= sizeof temp) return;
      SYSTEMTIME now;
      GetLocalTime(&now);
      const std::string name = vzdev::PatchCandidateFileName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                                             now.wSecond, now.wMilliseconds);
      std::ofstream out(std::filesystem::path(temp) / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) LogPrintf("patch candidate not written to %s", name.c_str());
    };
    vzdev::PatchCodeReader reader(settings, hooks);
    vz::ScanWindowInputs wi;
    wi.patchcodeThreshold = m_nPatchcodeThreshold;
    const vz::ScanWindowValues window = vz::SetScanWindowValues(wi, nullptr);
    vzdev::ImageRecord grey;
    const vzdev::ImageRecord* copy = GrayImage().GetImage(bFront, &page, &grey);
    type = reader.IsPatchCode(bFront, page, copy, Resolution(t.m_XResolution), Resolution(t.m_YResolution),
                              window.patchcode[bFront ? 0 : 1], static_cast<int32_t>(Long(t.m_PatchOrientation)),
                              static_cast<uint32_t>(Long(t.m_DetectPatchType)));
  }
  std::lock_guard lock(m_BatchSep.Lock());
  (bFront ? m_nPatchTypeFront : m_nPatchTypeBack) = type;
  m_BatchSep.PatchFound(type, page.width > 0 && page.height > 0, GetTickCount());
  return type;
}

void CScannerDriver::ReadAheadUntilSide(ReadAheadAt at) {
  auto& t = m_TagMembers;
  const bool atLoad = at == ReadAheadAt::PageLoaded, atStart = at == ReadAheadAt::PageStart,
             atRead = at == ReadAheadAt::Read;
  // At a data request the sheet is due whatever the separation says; at page
  // start a read mode set back to direct (a cancel) ends the loop too.
  while (atRead || (m_BatchSep.State().batchSepStatus != 1 && !(atStart && m_Sheet.mode == ReadMode::Direct))) {
    try {
      if (ReadWholePageAndCheckBlank()) return;
      // Both sides blank: the sheet goes, the next one is scanned. At
      // page-loaded time the rescans also clear the panel's Stop.
      if (atLoad) {
        CheckPanelStop();
        StopReadAheadAtPageLoaded();
      } else {
        StopBatchIfAsked(nullptr);
      }
      if (atRead) {
        if (Long(t.m_ScanAhead) == 0) ExecScanCommand(true, false, false);
      } else if (m_PrescanStatus == 0) {
        if (atLoad || (!m_bScanCancel && !m_Panel.Stopped())) {
          if (GetManualFeed() == 1) {
            m_Cycle.NoPageNow();
            SDKThrow(PIX_ERR_NOPAGE);
          }
          if (Long(t.m_ScanAhead) == 0) ExecScanCommand(true, false, atLoad);
        }
      } else {
        m_PrescanStatus = 2;
        uint32_t a = 0, b = 0;
        bool apply = false;
        // Only the page-loaded read keeps the widths the prescan updated.
        if (UpdateBytesPerRead(a, b, apply) && apply && atLoad) {
          m_Sizes.originalBytesPerTransferWidth = a;
          m_Sizes.originalBytesPerTransferWidthSmoothing = b;
        }
        if (atStart && (GetManualFeed() == 1 || GetManualFeed() == 3)) SDKThrow(PIX_ERR_NOPAGE);
        if (atLoad || (!m_bScanCancel && !m_Panel.Stopped())) ExecScanCommand(true, false, atLoad);
      }
    } catch (const SDKErrorC& e) {
      const int32_t feed = GetManualFeed();
      const bool stopped = m_bScanCancel || m_Panel.Stopped();
      const bool noPage = e.code == PIX_ERR_NOPAGE;
      if (!noPage || stopped || feed == 0) {
        if (atLoad && m_Panel.Stopped()) ClearPanelStop();
        if ((atStart && stopped && noPage) || (atRead && stopped)) {
          ClearPanelStop();
          LogText(atStart ? "ScanPageStart ScanCancel" : "ScanReadData ScanCancel");
        }
        if (!atRead && noPage && feed == 0) m_Cycle.NoPageNow();
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        throw;
      }
      // No paper yet: wait for the panel's Start or for paper, and scan on.
      if (feed == 2 || atRead) {
        WaitForUserOperationInCaseOfKorvanPanel(true, true);
        SendDriverStatusToPanel(1, 0);
        if (atStart)
          ExecScanCommand(true, true, true);
        else if (atRead || Long(t.m_ScanAhead) == 0)
          ExecScanCommand(true, false, true);
      } else {
        WaitForPaperFeed(2, true);
        ExecScanCommand(true, atStart, true);
        SendDriverStatusToPanel(1, 0);
      }
    }
  }
}

void CScannerDriver::StopReadAheadAtPageLoaded() {
  if (!m_bScanStop && !m_Panel.Stopped()) return;
  m_bScanStop = false;
  ClearPanelStop();
  if (Long(m_TagMembers.m_ScanAhead) == 0) {
    SendDriverStatusToPanel(0, 0);
    m_Sheet.mode = ReadMode::Direct;
    m_bFront2 = true;
    LogText("ScanPageLoaded because of a stop");
    SDKThrow(PIX_ERR_CANCEL);
  }
  ExecStopBatchCommand(false);
}

void CScannerDriver::BlankSkipReadAheadAtPageLoaded() {
  auto& t = m_TagMembers;
  if (m_Sheet.stopAfterHeld) {
    // The sheet read ahead when the stop came has been delivered.
    m_Sheet.stopAfterHeld = false;
    SendDriverStatusToPanel(0, 0);
    m_Sheet.mode = ReadMode::Direct;
    m_bFront2 = true;
    LogText("ScanPageLoaded because of the stop after the sheet read ahead");
    SDKThrow(PIX_ERR_CANCEL);
  }
  // The batch's scan set-up, made here because the sheet is scanned before
  // the batch starts.
  m_bFront2 = true;
  LoadBrightnessContrastData();
  GetPageSize();
  SetInternalMargin();
  const vz::ScanGeometry g = Geometry();
  // The window as the batch start fixes it (a model that scans widths in
  // steps of 32 included), so that the sheet is read at the width its sides
  // are delivered with; the blank-skip set-up is made again on that window,
  // or the batch start would find its snapshot changed, start the set-up
  // over and lose the back of the sheet read here.
  if (Long(t.m_DetectPageSize) == 1) {
    t.m_ImageWidth.AssignLong(g.LimitImageWidth(g.GetMaximumWidth()));
    t.m_ImageLength.AssignLong(g.GetMaximumLength());
    FixScanWindow(true);
  } else {
    FixScanWindow();
  }
  InitializeBlankSkip();
  m_nWindowWidth = LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  m_nWindowLength = static_cast<int32_t>(Long(t.m_ImageLength));
  SetFilterType();
  FixBitsPerSampleOfScanner();
  SetBytesPerRead();
  InitializeOriginalWidthForBlankSkip();
  SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  ExecPrescan();
  ExecScanCommand(true, false, true);
  ReadAheadUntilSide(ReadAheadAt::PageLoaded);
  // A stop that came with the last sheet read: without scan-ahead a sheet
  // that has a side to deliver is still delivered (it has left the feeder),
  // and the batch ends at the next page-loaded check.
  if (m_Sheet.mode == ReadMode::FromBuffer && (m_bScanStop || m_Panel.Stopped()) && Long(t.m_ScanAhead) == 0) {
    m_bScanStop = false;
    ClearPanelStop();
    m_Sheet.stopAfterHeld = true;
    LogText("ScanPageLoaded: stop after the sheet read ahead");
    return;
  }
  StopReadAheadAtPageLoaded();
}

void CScannerDriver::ExecReadToDetectWidthBuffer(uint64_t size) {
  BeginPageSession();  // the page start reads the sheet's first lines
  m_Sheet.ReadDetectionLines(SheetHost(), size);
}

std::optional<vz::DetectedWidth> CScannerDriver::DetectWidthInHeadLines(uint32_t firstLine, uint32_t lines) {
  const std::optional<vz::Span> span = m_Sheet.DetectWidthInHeadLines(SheetHost(), firstLine, lines);
  if (!span) return std::nullopt;
  return vz::DetectedWidth{span->x, span->width};
}
