// The scanner's side of the framework's page loop: when a sheet is fed, when
// the scanner is told to scan, how front and back sides alternate, and how a
// failure leaves the scanner and the panel at rest.
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>

#include "device/cscanner.h"
#include "device/driverlog.h"
#include "device/outsidelibs.h"
#include "device/tagvalue.h"
#include "device/transfersizes.h"
#include "isis/sdkisis.h"
#include "isis/sdkprint.h"
#include "isis/tagnumbers.h"
#include "sdklib/sdkmsg.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

// Batch separation: the next sheet starts a new batch.
constexpr int32_t kNextBatchSep = 2;
// Panel status: count-only mode.
constexpr int32_t kPanelCountOnly = 3;
// Every field of both groups of the panel's settings.
constexpr uint32_t kAllFields = 0xFFFFFFFFu;

using PanelOpenFn = int32_t (*)(int32_t handle, int32_t splash);
using PanelHandleFn = int32_t (*)(int32_t handle);

bool PanelWindowExists() { return FindWindowA("KorvanPanel", nullptr) != nullptr; }

// The separation members change under the driver's separation lock, which
// the paper waits' separation check also takes from the application's thread.
using SepGuard = std::lock_guard<std::recursive_mutex>;

bool KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Runs a callback body; a thrown code is logged with the callback's name and
// thrown on.
template <class F>
auto Logged(CScannerDriver& d, const char* where, F&& body) {
  try {
    return body();
  } catch (const SDKErrorC& e) {
    vz::DriverLog().LogPrintf("%s; throw %d", where, e.code);
    throw;
  }
}

}  // namespace

int32_t CScannerDriver::GetManualFeed() {
  const int32_t feed = static_cast<int32_t>(Long(m_TagMembers.m_ManualFeed));
  if (feed == 2 && !PanelWindowExists()) return 0;
  return feed;
}

bool CScannerDriver::NoPageTimerRunning() {
  return Switch(vz::HostSwitch::UseNoPageTime) && m_Cycle.NoPageTimerRunning();
}

void CScannerDriver::ThrowIfPanelStopped(const char* where) {
  if (!m_Panel.Stopped()) return;
  const uint32_t stoppedAt = m_Panel.StopTime();
  ClearPanelStop();
  if (!m_Cycle.WithinNoPageTimer(stoppedAt)) return;
  if (m_bBlankSkipSheet && Long(m_TagMembers.m_ScanAhead) == 0 && !m_bFront2) InitializeBlankSkip();
  LogPrintf("%s because m_bPanelStop", where);
  SDKThrow(PIX_ERR_CANCEL);
}

void CScannerDriver::FixScanWindow(bool minimumOnly) {
  auto& t = m_TagMembers;
  const vz::ScanGeometry g = Geometry();
  int32_t width = static_cast<int32_t>(Long(t.m_ImageWidth));
  if (!minimumOnly) {
    if (m_bRevisionDE) width -= width % 32;
    width = g.LimitImageWidth(width);
  }
  if (width < g.GetMinimumWidth()) {
    if (Long(t.m_XPosition) + g.GetMinimumWidth() > g.GetMaximumWidth())
      t.m_XPosition.AssignLong(g.GetMaximumWidth() - g.GetMinimumWidth());
    width = g.GetMinimumWidth();
  }
  t.m_ImageWidth.AssignLong(width);
  if (Long(t.m_ImageLength) < g.GetMinimumLength()) {
    if (Long(t.m_YPosition) + g.GetMinimumLength() > g.GetMaximumLength())
      t.m_YPosition.AssignLong(g.GetMaximumLength() - g.GetMinimumLength());
    t.m_ImageLength.AssignLong(g.GetMinimumLength());
  }
}

int32_t CScannerDriver::ScanPages(int32_t pages, uint32_t flags) {
  auto& t = m_TagMembers;
  LogPrintf("ScanPages; iNumberOfPages = %d, dwFlags = %#08x", pages, flags);
  LogPrintf("           ImageWidth = %ld, ImageLength = %ld", Long(t.m_ImageWidth), Long(t.m_ImageLength));
  m_nSavedImageWidth = static_cast<int32_t>(Long(t.m_ImageWidth));
  m_nSavedImageLength = static_cast<int32_t>(Long(t.m_ImageLength));
  m_nSavedXPosition = static_cast<int32_t>(Long(t.m_XPosition));
  m_nSavedYPosition = static_cast<int32_t>(Long(t.m_YPosition));
  // Both sides of every sheet with the duplex scan type.
  m_Cycle.SetDuplex2(Long(t.m_ScanType) == 4);
  m_Cycle.SetInScanPages(true);
  // The scan thread posts its messages to the panel while the batch runs;
  // they reach the panel before the application learns that it has ended.
  struct PanelPosts {
    explicit PanelPosts(vz::PanelExchange& panel) : m_panel(panel) { m_panel.SetPosting(true); }
    ~PanelPosts() {
      m_panel.SetPosting(false);
      m_panel.Flush();
    }
    vz::PanelExchange& m_panel;
  } posts(m_Panel);
  try {
    const int32_t result = SDKBaseClassC::ScanPages(pages, flags);
    m_Cycle.SetInScanPages(false);
    LogText("ScanPages finish");
    return result;
  } catch (const SDKErrorC& e) {
    m_Cycle.SetInScanPages(false);
    LogThrow("ScanPages", e.code);
    throw;
  }
}

int32_t CScannerDriver::ScanBatchStart(uint32_t flags) {
  ResumeCommands();  // commands given up by a cancel before this batch are sent and waited for again
  if (m_nStartUnitError != 0) {
    // A fault the unit reported at start is the first scan's answer.
    const int32_t code = m_nStartUnitError;
    m_nStartUnitError = 0;
    LogThrow("ScanBatchStart", code);
    SDKThrow(code);
  }
  m_Cycle.KeepError(vz::CycleStep::BatchStart, 0);
  m_Cycle.SetInScanPages(false);
  try {
    return ScanBatchStartEx(flags);
  } catch (const SDKErrorC& e) {
    if (!Switch(vz::HostSwitch::CatchBatchStartError)) {
      // The panel and the scanner's feed mode show the settings as they are.
      SendSettingToPanel(1, 0x6000, 0);
      SetInternalMargin();
      SetScannerStage(Long(m_TagMembers.m_ManualFeed) == 1, true);
      SendSettingToPanel(1, 0x20000, 0);
      LogThrow("ScanBatchStart", e.code);
      throw;
    }
    m_Cycle.KeepError(vz::CycleStep::BatchStart, e.code);
    LogPrintf("ScanBatchStart throws %d, and catch it", e.code);
    return 0;
  }
}

int32_t CScannerDriver::ScanBatchStartEx(uint32_t flags) {
  auto& t = m_TagMembers;
  LogPrintf("ScanBatchStart; dwFlags = %#08x", flags);
  if (Switch(vz::HostSwitch::RestoreImageSize)) {
    t.m_ImageWidth.AssignLong(m_nSavedImageWidth);
    t.m_ImageLength.AssignLong(m_nSavedImageLength);
    t.m_XPosition.AssignLong(m_nSavedXPosition);
    t.m_YPosition.AssignLong(m_nSavedYPosition);
  }
  m_Cycle.SetBatchStarted(true);
  m_nFilterThreadsOfBatch = -1;
  t.m_TwainJobSepDetected.ResetQueue();
  const uint32_t jobSepTimeout = static_cast<uint32_t>(ReadIniInt("JobSepTimeout", 5000));
  {
    SepGuard sep(m_BatchSep.Lock());
    if (!m_BatchSep.State().thisPageIsJobSeparator)
      m_BatchSep.State().detectJobSepAtBatchStart = static_cast<int32_t>(Long(t.m_DetectJobSep));
    const uint32_t now = GetTickCount();
    if (m_BatchSep.State().jobSepState != 0 && m_BatchSep.State().jobSepTime != 0 &&
        now - m_BatchSep.State().jobSepTime > jobSepTimeout)
      m_BatchSep.State().jobSepState = 0, m_BatchSep.State().jobSepTime = 0;
    if (!CatalogHost().AreAppSwitchesRead() && m_Sheet.mode == ReadMode::FromBuffer &&
        m_BatchSep.State().blankSkipTime != 0 && now - m_BatchSep.State().blankSkipTime > jobSepTimeout) {
      m_BatchSep.State().blankSkipTime = 0;
      m_Sheet.mode = ReadMode::ToBuffer;
    }
  }

  if (Switch(vz::HostSwitch::SkipScanBatchFunc)) SDKThrow(PIX_ERR_SKIPBATCH);
  if (NoPageTimerRunning()) SDKThrow(PIX_ERR_NOPAGE);
  ThrowIfPanelStopped("ScanBatchStart");
  if (m_bEndDriver) {
    ExecAbortCommand(true);
    SDKThrow(PIX_ERR_CANCEL);
  }

  m_Cycle.SetTwainPreview(m_Dialogs.PreviewFromAreaDialog());

  if (Switch(vz::HostSwitch::TrickScanTypeAutoIsScanPage) && m_nAppScanType == 0) {
    t.m_BlankSkipOriginal.AssignLong(Long(t.m_BlankSkip));
    t.m_BlankSkip.AssignLong(0);
  }

  SetDetectPageSizeTag();
  if (m_Cycle.Duplex2() && Long(t.m_ScanAhead) == 0 && !m_bFront2) return 0;  // the back side of the sheet before
  if (!m_Cycle.Duplex2()) m_bFront2 = true;

  LoadBrightnessContrastData();
  GetPageSize();
  SetInternalMargin();
  LogPrintf("ScanBatchStart(2); SamplesPerPixel = %ld, BitsPerSample = %ld", Long(t.m_SamplesPerPixel),
            Long(t.m_BitsPerSample));

  if (GetPanelStatus() == kPanelCountOnly) SDKThrow(PIX_ERR_COUNTONLY);

  const vz::ScanGeometry g = Geometry();
  if (Long(t.m_DetectPageSize) == 1) {
    t.m_ImageWidth.AssignLong(g.LimitImageWidth(g.GetMaximumWidth()));
    t.m_ImageLength.AssignLong(g.GetMaximumLength());
  } else {
    FixScanWindow();
  }

  SendSettingToPanel(1, kAllFields, kAllFields);
  if (!(Long(t.m_ScanAhead) == 0 && m_PrescanStatus == 1)) {
    SepGuard sep(m_BatchSep.Lock());
    m_BatchSep.State().batchSepStatus = 0;
  }
  m_Cycle.ClearPageCount();
  SendSettingToPanel(0, kAllFields, kAllFields);

  m_nWindowWidth = LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  m_nWindowLength = static_cast<int32_t>(Long(t.m_ImageLength));
  SDKDebugPrint(SDK_DEBUG_SCAN_THRD,
                "ScanBatchStart: ImageLength = %d, SamplesPerPixel = %d, BitsPerSample = %d, XResolution = %d\n",
                m_nWindowLength, static_cast<int>(Long(t.m_SamplesPerPixel)), static_cast<int>(Long(t.m_BitsPerSample)),
                static_cast<int>(Resolution(t.m_XResolution)));
  GetPageSize();

  if (Long(t.m_DetectPageSize) == 1) {
    const uint32_t xres = static_cast<uint32_t>(Resolution(t.m_XResolution));
    const uint32_t yres = static_cast<uint32_t>(Resolution(t.m_YResolution));
    t.m_XPosition.AssignLong(0);
    t.m_YPosition.AssignLong(0);
    int32_t width = LimitImageWidth(static_cast<int32_t>(xres * static_cast<uint32_t>(m_nAutoWidth) / 1200));
    if (m_bRevisionDE) width -= width % 32;
    t.m_ImageWidth.AssignLong(width);
    t.m_ImageLength.AssignLong(static_cast<long>(yres * static_cast<uint32_t>(m_nAutoLength) / 1200));
  }

  const bool initBlankSkip = IsInitializeBlankSkip();
  SetFilterType();
  // A text-enhanced batch (restored from a file, say) without either of
  // the libraries that do it fails here once, not at every page.
  if ((m_dwFilterType & vz::kFilterTextEnhance) && !CatalogHost().TextEngineLoaded() &&
      !CatalogHost().TableBinarizerLoaded()) {
    LogText("Text enhancement needs cvlib32.dll or TableOut_Ex.dll; neither is loaded");
    LogThrow("ScanBatchStart", PIX_ERR_NOTEXTENGINE);
    SDKThrow(PIX_ERR_NOTEXTENGINE);
  }
  FixBitsPerSampleOfScanner();
  SetBytesPerRead();
  if (initBlankSkip) {
    m_Cycle.ClearScanCommandExecuted("ScanBatchStart");
    InitializeBlankSkip();
    InitializeOriginalWidthForBlankSkip();
  }

  if (Long(t.m_ManualFeed) != 0 && Long(t.m_ManualTimeout) != 0) {
    if (!PanelWindowExists() && m_Panel.Handle())
      if (auto open = vz::OutsideFn<PanelOpenFn>(vz::OutsideLib::PanelLink, "OpenPanel"))
        open(static_cast<int32_t>(m_Panel.Handle()), 0);
    if (PanelWindowExists()) {
      ShowManualFeedPanel(true);
      SendSettingToPanel(5, kAllFields, kAllFields);
    } else {
      t.m_ManualFeed.AssignLong(0);
    }
  }

  ClearPanelStop();
  SendDriverStatusToPanel(1, 0);
  SendSettingToPanel(1, kAllFields, kAllFields);

  auto settingsDue = [&] {
    return (GetManualFeed() != 0 || m_Sheet.mode != ReadMode::FromBuffer) && !m_BatchSep.State().thisPageIsJobSeparator;
  };
  if (settingsDue()) {
    LogText("SendSettingToScanner in ScanBatchStart_1");
    SendSettingToScanner();
  }

  ExecPrescan();
  if (m_PrescanStatus == 0) {
    if (GetManualFeed() == 3 && m_Sheet.mode != ReadMode::FromBuffer) WaitForPaperFeed(2, true);
    if (settingsDue()) {
      LogText("SendSettingToScanner in ScanBatchStart_2");
      SendSettingToScanner();
    }
    // The panel feed: the sheet goes in at the operator's Start.
    while (GetManualFeed() == 2 && m_PrescanStatus == 0) {
      SendDriverStatusToPanel(1, 0);
      try {
        ExecObjectPositionCommand();
        break;
      } catch (const SDKErrorC& e) {
        if (e.code != PIX_ERR_NOPAGE) throw;
      }
      try {
        WaitForUserOperationInCaseOfKorvanPanel(true, true);
      } catch (const SDKErrorC&) {
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        throw;
      }
      ExecPrescan();
    }
  } else if (m_PrescanStatus == 2) {
    m_PrescanStatus = 0;
    if (GetManualFeed() != 1) {
      try {
        ExecObjectPositionCommand();
      } catch (const SDKErrorC&) {
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        throw;
      }
    }
  }
  LogText("ScanBatchStart end");
  return 0;
}

bool CScannerDriver::ScanPageLoaded(uint32_t) {
  auto& t = m_TagMembers;
  return Logged(*this, "ScanPageLoaded", [&] {
    m_bScanCancel = false;
    if (!IsScanRunning()) ResumeCommands();  // a cancel before has been dealt with
    if (Switch(vz::HostSwitch::SkipScanBatchFunc)) SDKThrow(PIX_ERR_NOPAGE);
    if (NoPageTimerRunning()) {
      LogText("ScanPageLoaded skipped because NoPageTimer");
      SDKThrow(PIX_ERR_NOPAGE);
    }
    ThrowIfPanelStopped("ScanPageLoaded");
    if (Switch(vz::HostSwitch::CatchBatchStartError)) {
      if (const int32_t code = m_Cycle.TakeKeptError()) SDKThrow(code);
    }
    LogPrintf("ScanPageLoaded; ImageWidth = %ld, ImageLength = %ld, Resolution = %ld", Long(t.m_ImageWidth),
              Long(t.m_ImageLength), Resolution(t.m_XResolution));
    {
      SepGuard sep(m_BatchSep.Lock());
      if (!m_BatchSep.State().thisPageIsJobSeparator)
        m_BatchSep.State().detectJobSepAtBatchStart = static_cast<int32_t>(Long(t.m_DetectJobSep));
    }
    m_Cycle.SetDuplex2(Long(t.m_ScanType) == 4);
    SetDetectPageSizeTag();

    if (m_Sheet.mode == ReadMode::FromBuffer) {
      const bool plainReading = Long(t.m_BlankSkip) == 0 || m_Cycle.TwainPreview() || m_Cycle.Duplex2();
      const bool newDetection = Long(t.m_DetectPageSize) == 1 && !Switch(vz::HostSwitch::UseOldDetectPageSize);
      if (!(plainReading && !newDetection)) {
        LogText("ScanPageLoaded skipped because m_nBlankSkipReadMode == BLANKSKIP_FROMBUFFER");
        return true;
      }
    }

    InitializeDuplexScan();
    if (Long(t.m_ScanAhead) != 0 || m_Sheet.mode != ReadMode::FromBuffer) {
      ExecAbortCommand(false);  // whatever sheet the scanner still holds
      InitializeBlankSkip();
    }
    if (m_Sheet.mode == ReadMode::Direct || m_bDetectPageSizeRead || (!m_bBlankSkipSheet && IsPatchcodeOn())) {
      auto prescanChecked = vz::OutsideFn<PanelHandleFn>(vz::OutsideLib::PanelLink, "IsPrescanChecked");
      if (IsPanelDialogShown() && prescanChecked && prescanChecked(static_cast<int32_t>(m_Panel.Handle())) > 0) {
        LogText("ExecObjectPositionCommand is skipped because Prescan is checked");
        return true;
      }
      ExecObjectPositionCommand();
      return true;
    }
    if (m_Sheet.mode == ReadMode::ToBuffer && Switch(vz::HostSwitch::BlankSkipInPageLoaded))
      BlankSkipReadAheadAtPageLoaded();
    LogText("ScanPageLoaded success");
    return true;
  });
}

int32_t CScannerDriver::ScanPageStart(uint32_t flags) {
  m_Cycle.KeepError(vz::CycleStep::PageStart, 0);
  {
    SepGuard sep(m_BatchSep.Lock());
    m_BatchSep.State().separatorPageState = 0;
    if (m_Sheet.mode != ReadMode::FromBuffer) {
      m_BatchSep.State().thisPageIsJobSeparator = m_BatchSep.State().batchSepStatus == 1;
      LogPrintf("m_bThisPageIsJobSeparator set to %d", m_BatchSep.State().thisPageIsJobSeparator ? 1 : 0);
    }
  }
  const bool catchErrors = Switch(vz::HostSwitch::CatchBatchStartError);
  if (catchErrors && m_Cycle.KeptError(vz::CycleStep::BatchStart) != 0) {
    m_Side.ClearPutBufferSize();
    LogText("ScanPageStart is skipped because ScanBatchStart throws Error");
    return 0;
  }
  try {
    return ScanPageStartEx(flags);
  } catch (const SDKErrorC& e) {
    if (!catchErrors) {
      LogThrow("ScanPageStart", e.code);
      throw;
    }
    m_Cycle.KeepError(vz::CycleStep::PageStart, e.code);
    m_Side.ClearPutBufferSize();
    LogPrintf("ScanPageStart throws %d, and catch it", e.code);
    return 0;
  }
}

int32_t CScannerDriver::ScanPageStartEx(uint32_t flags) {
  auto& t = m_TagMembers;
  m_Side.SetLastLinePending(false);
  m_BatchSep.State().twainJobSepPushed = false;
  m_BatchSep.ForgetCancelAtSeparation();  // only a separation on the batch's last page counts
  LogPrintf("ScanPageStart; dwFlags = %#08x, m_nBlankSkipReadMode = %d", flags, vz::LogValue(m_Sheet.mode));
  if (m_bEndDriver) {
    ExecAbortCommand(true);
    SDKThrow(PIX_ERR_CANCEL);
  }
  if (!m_Cycle.Duplex2()) m_bFront2 = true;
  if (Switch(vz::HostSwitch::RestoreImageSize)) {
    t.m_ImageWidth.AssignLong(m_nSavedImageWidth);
    t.m_ImageLength.AssignLong(m_nSavedImageLength);
    t.m_XPosition.AssignLong(m_nSavedXPosition);
    t.m_YPosition.AssignLong(m_nSavedYPosition);
  }
  LogPrintf("ScanPageStart; SamplesPerPixel = %ld, BitsPerSample = %ld", Long(t.m_SamplesPerPixel),
            Long(t.m_BitsPerSample));
  LogPrintf("               m_bDuplex = %d, m_bFront = %d, Window = %ld", m_bDuplex ? 1 : 0, m_bFront ? 1 : 0,
            Long(t.m_Window));
  LogPrintf("               m_bDuplex2 = %d, m_bFront2 = %d, m_bCurrentIsFront = %d, ScanAheadPages = %ld",
            m_Cycle.Duplex2() ? 1 : 0, m_bFront2 ? 1 : 0, m_Sheet.currentFront ? 1 : 0, Long(t.m_ScanAheadPages));

  m_Side.ClearPutBufferSize();
  if (IsSimulated() && KeyHeld(VK_SHIFT)) {
    ExecAbortCommand(true);
    SDKThrow(PIX_ERR_CANCEL);
  }
  // The operator's Stop seen before this page's sheet is fed ends the batch
  // here: a batch stop followed by this page's own SCAN would take in one
  // more sheet after the Stop.
  const bool newSheetDue = m_bFront2 && !m_Cycle.ScanCommandExecuted() && m_PrescanStatus == 0 &&
                           m_Sheet.mode != ReadMode::FromBuffer && Long(t.m_ScanAhead) == 0;
  if (newSheetDue && Long(t.m_TwainScanMode) != 1) {
    CheckPanelStop();
    ThrowIfPanelStopped("ScanPageStart");
  }
  StopBatchIfAsked("ScanPageStart if PANELSTATUS_STOP ?");
  if (m_bScanCancel) {
    ExecAbortCommand(false);
    SDKThrow(PIX_ERR_CANCEL);
  }

  SetDetectPageSizeTag();
  SetBytesPerRead();

  if (m_bFront2) {
    InitializeDuplexScan();
    ApplyReadModeRule();
  }
  uint32_t widthA = 0, widthB = 0;
  bool widthsApply = false;
  if (m_Sheet.mode == ReadMode::Direct || m_Sheet.mode == ReadMode::ToBuffer) {
    if (UpdateBytesPerRead(widthA, widthB, widthsApply)) {
      m_Cycle.ClearScanCommandExecuted("ScanPageStart");
    }
  }
  if (m_bFront2) {
    m_dwFilterType = AddBinarizeFilterTypeEx(m_dwFilterType);
    ApplyReadModeRule();
    PageStartProc(true);
    m_dwFilterType = AddBinarizeFilterTypeEx(m_dwFilterType);
    if (widthsApply && m_PrescanStatus == 0) {
      m_Sizes.originalBytesPerTransferWidth = widthA;
      m_Sizes.originalBytesPerTransferWidthSmoothing = widthB;
    }
  }

  const vz::ScanGeometry g = Geometry();
  if (IsSimulated()) {
    // The simulated connection has no data: the page is the lines the
    // scanner would send (half, rounded up, in the fast mode; the back's lag
    // in duplex), each a whole transfer line, so that it ends on a line.
    uint64_t lines = uint64_t(std::max(0, g.GetImageLengthWithMargin(m_nMarginYLength)));
    if (vz::IsFastMode(static_cast<int32_t>(Resolution(t.m_XResolution)), Long(t.m_ScanningSpeed)))
      lines = (lines + 1) / 2;
    if (m_Cycle.Duplex2()) lines += uint64_t(std::max(0, m_nBackLineOffset));
    const uint64_t bytes = lines * m_Sizes.bytesPerTransferWidth;
    m_dwSimulatedBytesLeft = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  }

  // The next sheet is read whole, and sheets with both sides blank are
  // passed over, until one has a side to deliver.
  if (m_Sheet.mode == ReadMode::ToBuffer && m_Cycle.ScanCommandExecuted()) ReadAheadUntilSide(ReadAheadAt::PageStart);

  if (Long(t.m_DetectPageSize) == 1 && m_Sheet.mode == ReadMode::FromBuffer) {
    // The span found on the held sheet.
    t.m_XPosition.AssignLong(m_nDetectedXPosition);
    t.m_ImageWidth.AssignLong(m_nDetectedImageWidth);
    SetBytesPerRead();
  }
  if (Long(t.m_DetectPageSize) == 1 && m_Sheet.mode == ReadMode::Direct) {
    if (!m_bFront2) {
      t.m_XPosition.AssignLong(m_nDetectedXPosition);
      int32_t width = g.LimitImageWidth(m_nDetectedImageWidth);
      if (m_bRevisionDE) width -= width % 32;
      t.m_ImageWidth.AssignLong(width);
    } else if (m_BatchSep.State().batchSepStatus == 1) {
      m_nDetectedXPosition = static_cast<int32_t>(Long(t.m_XPosition));
      m_nDetectedImageWidth = g.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
    } else {
      if (!m_Cycle.ScanCommandExecuted()) ExecScanCommand(true, false, true);
      vz::LimitedWidth found;
      try {
        found = ExecReadImageSize();
      } catch (const SDKErrorC& e) {
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        SDKThrow(e.code == PIX_ERR_SHORTPAGE ? PIX_ERR_NOPAGE : e.code);
      }
      t.m_XPosition.AssignLong(found.scan.x);
      int32_t width = g.LimitImageWidth(found.scan.width);
      if (m_bRevisionDE) width -= width % 32;
      t.m_ImageWidth.AssignLong(width);
      m_nDetectedXPosition = static_cast<int32_t>(Long(t.m_XPosition));
      m_nDetectedImageWidth = static_cast<int32_t>(Long(t.m_ImageWidth));
    }
    SetBytesPerRead();
  }

  // The sheet's window has gone out: the page's filters stay within what the
  // scanner sends for it (grey to binarise, or its own 1-bit lines untouched).
  m_dwFilterType =
      vz::FilterTypeForWindow(AddBinarizeFilterType(m_dwFilterType), {m_nWindowBitsPerPixel, m_bWindowToneApplied});
  ApplyReadModeRule();
  FixBitsPerSampleOfScanner();
  SetBytesPerRead();

  // A back side read from a buffered sheet starts at the back-line offset:
  // the page reader takes it from the page's set-up (backLineOffset).
  m_Side.BeginPage();
  BeginPageSession();
  return 0;
}

void CScannerDriver::PageStartProc(bool flag) {
  LogPrintf("PageStartProc; m_bScanCommandExecuted = %d, m_PrescanStatus = %d, BitsPerSampleOfScanner = %ld",
            m_Cycle.ScanCommandExecuted() ? 1 : 0, m_PrescanStatus, Long(m_TagMembers.m_BitsPerSampleOfScanner));
  const int32_t feed = GetManualFeed();
  if (m_PrescanStatus == 0 && feed == 1 && m_Sheet.mode != ReadMode::FromBuffer) {
    WaitForPaperFeed(2, true);
    m_Cycle.ClearScanCommandExecuted();
  }
  if (m_Cycle.ScanCommandExecuted() && m_PrescanStatus != 1) {
    LogText("PageStartProc_2");
    try {
      IsNextPageExist();
    } catch (const SDKErrorC& e) {
      if (feed == 0 || e.code != PIX_ERR_NOPAGE) {
        SendDriverStatusToPanel(0, 0);
        ExecAbortCommand(true);
        throw;
      }
      // The feeder ran empty: the operator may still put paper in.
      ExecAbortCommand(false);
      try {
        if (feed == 3)
          WaitForPaperFeed(2, true);
        else
          WaitForUserOperationInCaseOfKorvanPanel(true, true);
      } catch (const SDKErrorC&) {
        SendDriverStatusToPanel(0, 0);
        throw;
      }
      SendDriverStatusToPanel(1, 0);
      ExecScanCommand(true, true, flag);
    }
    return;
  }
  LogText("PageStartProc_1");
  if (feed == 0)
    ExecScanCommand(false, false, flag);
  else if (feed == 2)
    ExecScanCommand(true, m_BatchSep.State().batchSepStatus == kNextBatchSep, flag);
  else
    ExecScanCommand(true, true, flag);
}

void CScannerDriver::IsNextPageExist() {
  if (m_BatchSep.State().batchSepStatus == kNextBatchSep) {
    LogText("IsNextPageExist return OK because m_nBatchSepStatus == BATCHSEP_NEXTBATCHSEP");
    return;
  }
  try {
    // A sheet fed while the last one's sides were filtered: its feed's
    // outcome stands for this one.
    if (m_Sheet.mode != ReadMode::FromBuffer && !m_Sheet.TakeFedSheet()) ExecObjectPositionCommand();
    if (IsSimulated()) {
      if (KeyHeld(VK_CONTROL)) {
        ExecAbortCommand(true);
        SDKThrow(PIX_ERR_NOPAGE);
      }
      if (m_bSimulatedStop) {
        m_bSimulatedStop = false;
        SDKThrow(PIX_ERR_NOPAGE);
      }
    }
  } catch (const SDKErrorC& e) {
    if (e.code == PIX_ERR_NOPAGE) {
      LogText("IsNextPageExist --> none");
      ExecAbortCommand(false);
    } else {
      SendDriverStatusToPanel(0, 0);
      ExecAbortCommand(true);
    }
    LogThrow("IsNextPageExist", e.code);
    throw;
  }
}

int32_t CScannerDriver::ScanPageFinish(uint32_t flags) {
  auto& t = m_TagMembers;
  LogPrintf("ScanPageFinish; ImageWidth = %ld, ImageLength = %ld, ScanType = %ld", Long(t.m_ImageWidth),
            Long(t.m_ImageLength), Long(t.m_ScanType));
  const long scanAhead = Long(t.m_ScanAhead);
  LogPrintf("                m_nScanAheadWhenDefineScanMode = %d, ScanAhead = %ld",
            m_Cycle.ScanAheadWhenDefineScanMode(), scanAhead);
  // The grey copies of the page's sides are of no use past its end.
  GrayImage().Free(true);
  GrayImage().Free(false);

  if (Long(t.m_RestorePageSize) != 0) {
    LogText("Restore PageSize in ScanPageFinish");
    const std::string original = t.m_PageSizeOriginal.GetAscii();
    t.m_DetectPageSizeEx.SetLong(0, 0);
    t.m_PageSize.AssignAscii(original.c_str());
    t.m_DetectPageSizeEx.SetLong(0, 1);
    t.m_RestorePageSize.SetLong(0, 0);
    PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagAsciiC>(TAG_PAGESIZE, original.c_str()));
    PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagLongC>(TAG_USER3, 0));
    LogText("Finish restore PageSize in ScanPageFinish");
  }
  if (Switch(vz::HostSwitch::TrickScanTypeAutoIsScanPage) && m_nAppScanType == 0) {
    LogText("Restore BlankSkip in ScanPageFinish");
    t.m_BlankSkip.AssignLong(Long(t.m_BlankSkipOriginal));
    LogText("Finish restore BlankSkip in ScanPageFinish");
  }

  const bool sheetDone = !m_Cycle.DuplexWhenDefineScanMode() || !m_bFront2;
  if (scanAhead == 0 && !(m_PrescanStatus == 1 && m_BatchSep.State().batchSepStatus == kNextBatchSep) && sheetDone)
    ExecAbortCommand(true);  // the sheet goes out after its last side

  if (sheetDone) {
    if (m_Cycle.ScanAheadWhenDefineScanMode() == 0 && m_Sheet.mode != ReadMode::FromBuffer) {
      m_Cycle.ClearScanCommandExecuted("ScanPageFinish");
    }
    if (!(m_BatchSep.State().batchSepStatus == kNextBatchSep && scanAhead == 0) && m_PrescanStatus != 0 &&
        (m_Sheet.mode == ReadMode::Direct || m_Sheet.mode == ReadMode::ToBuffer))
      m_PrescanStatus = scanAhead == 0 ? 0 : 2;
  }

  std::unique_lock sep(m_BatchSep.Lock());
  auto separatorReset = [&] {
    m_BatchSep.State().separatorBackPending = false;
    m_bFront = true;
    t.m_Window.AssignLong(-Long(t.m_WindowCountBack));
    m_Sheet.currentFront = true;
    m_bFront2 = true;
  };
  if (m_BatchSep.State().batchSepStatus == 0) {
    if (m_Sheet.mode == ReadMode::Direct) {
      // A duplex page without data (the sheet never came) keeps the side; a
      // side read to its end turns to the other, however few lines the
      // scanner gave it, so that a short sheet's back is not dropped.
      const bool flip = m_Cycle.Duplex2() && (scanAhead != 0 || m_Side.SideCame());
      m_bFront2 = flip ? !m_bFront2 : true;
      if (flip) LogPrintf("m_bFront2 set to %d in ScanPageFinish", m_bFront2 ? 1 : 0);
    } else if (m_Sheet.mode == ReadMode::ToBuffer) {
      if (m_BatchSep.State().separatorBackPending)
        separatorReset();
      else
        m_bFront2 = true;
    } else if (m_Sheet.mode == ReadMode::FromBuffer) {
      if (m_BatchSep.State().jobSepState == 1 && m_Cycle.Duplex2() && m_bFront2) {
        m_bFront2 = false;
        LogText("m_bFront2 set to false in ScanPageFinish");
        if (m_bSizeByDeskew) m_Sheet.currentFront = !m_Sheet.currentFront;
      } else if (m_Cycle.Duplex2() && !m_bFront2) {
        m_bFront2 = true;
        m_Sheet.mode = ReadMode::ToBuffer;
        LogText("m_bFront2 set to true in ScanPageFinish");
        LogText("m_nBlankSkipReadMode set to TOBUFFER in ScanPageFinish");
      } else if (m_BatchSep.State().separatorBackPending) {
        separatorReset();
      } else {
        m_bFront2 = m_Sheet.currentFront;
        LogText(m_bFront2 ? "m_bFront2 set to true in ScanPageFinish" : "m_bFront2 set to false in ScanPageFinish");
      }
    }
  } else if (m_BatchSep.State().batchSepStatus == kNextBatchSep && m_BatchSep.State().separatorBackPending) {
    separatorReset();
  }
  sep.unlock();
  LogPrintf("ScanPageFinish; next m_bFront2 = %d", m_bFront2 ? 1 : 0);

  const long manualFeed = Long(t.m_ManualFeed);
  if (manualFeed >= 1 && manualFeed <= 3 && !IsPanelDialogShown()) ScanStopByPanel();

  if (!m_BatchSep.State().twainJobSepPushed) {
    t.m_TwainJobSepDetected.PushValue(0);
    m_BatchSep.State().twainJobSepPushed = true;
  }
  sep.lock();
  if (m_BatchSep.State().separatorPageState != 1) {
    m_Sheet.folio.Free();
    m_Sheet.folioReady = false;
  }
  m_BatchSep.State().separatorPageState = 0;
  sep.unlock();
  SDKBaseClassC::ScanPageFinish(flags);
  LogText("ScanPageFinish finish");
  return 0;
}

uint32_t CScannerDriver::CycleHost::Now() { return GetTickCount(); }

void CScannerDriver::CycleHost::Log(const char* text) { m_d.LogText(text); }

void CScannerDriver::ScanPageToAppFinish(int32_t status) {
  m_Cycle.PageToApplication();
  LogPrintf("ScanPageToAppFinish; lStatus = %d, m_dwTotalPagesToApplication = %u", status,
            m_Cycle.TotalPagesToApplication());
  SDKBaseClassC::ScanPageToAppFinish(status);
}

int32_t CScannerDriver::ScanBatchFinish(uint32_t flags) {
  auto& t = m_TagMembers;
  LogPrintf("ScanBatchFinish; ImageWidth = %ld, ImageLength = %ld", Long(t.m_ImageWidth), Long(t.m_ImageLength));
  LogPrintf("                 m_nScanAheadWhenDefineScanMode = %d, ScanAhead = %ld",
            m_Cycle.ScanAheadWhenDefineScanMode(), Long(t.m_ScanAhead));
  // A batch that ended inside a page keeps no grey copy of its sides.
  GrayImage().Free(true);
  GrayImage().Free(false);
  if (Long(t.m_RestorePageSize) != 0) {
    const std::string original = t.m_PageSizeOriginal.GetAscii();
    t.m_PageSize.AssignAscii(original.c_str());
    t.m_RestorePageSize.SetLong(0, 0);
    PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagAsciiC>(TAG_PAGESIZE, original.c_str()));
    PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagLongC>(TAG_USER3, 0));
  }
  if (Switch(vz::HostSwitch::ScanAheadOffAfterScanning) && Long(t.m_ScanAhead) == 1)
    PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagLongC>(TAG_SCANAHEAD, 0));
  // A cancel that came only after the page ended with a separation is the
  // application ending that page's stack, not a cancel of the batch.
  const bool cancelled = m_BatchSep.TakeCancelAtSeparation(m_bScanCancel.load());
  if (Long(t.m_ScanAhead) != 0) {
    m_bFront2 = true;
  } else if (cancelled && m_Sheet.mode != ReadMode::Direct) {
    SepGuard sep(m_BatchSep.Lock());
    m_Sheet.mode = ReadMode::Direct;
    m_bFront2 = true;
  }
  m_Cycle.SetTwainPreview(false);
  if (!(m_PrescanStatus == 1 && m_BatchSep.State().batchSepStatus == kNextBatchSep)) ExecAbortCommand(true);
  bool reportMode = false;
  int32_t mode = 0;
  {
    SepGuard sep(m_BatchSep.Lock());
    if ((reportMode = !m_BatchSep.State().thisPageIsJobSeparator))
      mode = std::exchange(m_BatchSep.State().detectJobSepAtBatchStart, 0);
  }
  if (reportMode) PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagLongC>(TAG_DETECTJOBSEP, mode));
  // The side the batch was scanned with, as its settings were taken.
  PutBufferTraced(m_qScan, std::make_unique<SDKMsgTagLongC>(TAG_USER32, m_Panel.Snapshot().Duplex == 3 ? 1 : 0));
  SDKBaseClassC::ScanBatchFinish(flags);
  // The filter threads and their work memory stay for the next batch.
  CancelThreadFilteredSides();
  CancelDuplexSidesAhead();
  // A sheet fed ahead and not delivered went out with the batch's unload.
  m_Sheet.next = {};
  m_nFilterThreadsOfBatch = -1;
  m_Cycle.SetBatchStarted(false);
  LogText("ScanBatchFinish finish");
  return 0;
}

int32_t CScannerDriver::ScanCancel(uint32_t) {
  LogText("ScanCancel -- do nothing");
  LogText(m_bScanCancel ? "m_bScanCancel = true" : "m_bScanCancel = false");
  return 0;
}

int32_t CScannerDriver::ScanStop(uint32_t flags) {
  LogText("ScanStop");
  return SDKBaseClassC::ScanStop(flags);
}

void CScannerDriver::PreScanHook() { GetSettingFromPanel(1); }

void CScannerDriver::WaitForApplicationToGetData() {
  LogText("WaitForApplicationToGetData");
  if (m_bScanning) {
    LogText("wait for not m_bScanning");
    // The application is in this call and takes no data meanwhile: a scan
    // thread that waits for it would wait out the whole limit, so the wait
    // ends as soon as the thread does.
    const uint32_t start = GetTickCount();
    bool waitsForApplication = false;
    while (m_bScanning && GetTickCount() - start < kWaitForApplicationMs) {
      if ((waitsForApplication = m_qScan.IsWaitingForReader())) break;
      Sleep(1);
    }
    if (m_bScanning) {
      if (waitsForApplication) LogText("scan thread waits for the application");
      SetScanCancel();
      SetScanStop();
      // The thread leaves its flow-control wait and sees the cancel.
      m_qScan.AbortWaits();
    }
    LogText("exit loop");
  }
  LogText("WaitForApplicationToGetData finish");
}
