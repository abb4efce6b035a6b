// The driver's paper waits: the feeder or the operator's hand (manual and
// automatic feed) and the panel program's Start button, the paper query
// they use, and the small panel operations they need.
#include <windows.h>

#include "device/cscanner.h"
#include "device/hostrecord.h"
#include "device/outsidelibs.h"
#include "device/paperwaitloop.h"
#include "device/transfersizes.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "scsi/readsend.h"

using vz::OutsideFn;
using vz::OutsideLib;

namespace {
using ShowPanelFn = int32_t (*)(int32_t handle, int32_t show);
using StatusByteFn = uint8_t (*)();
using SetPanelStatusInfoFn = int32_t (*)(int32_t value);

// The caller picks F to suit the name, and nothing here checks that the two agree. Callers test
// the result before using it, so an absent entry is skipped instead of called.
template <class F>
F PanelEntry(const char* name) {
  return OutsideFn<F>(OutsideLib::PanelLink, name);
}

}  // namespace

// The driver as the waits see it.
class CScannerDriver::DriverWaitHost : public vz::PaperWaitHost {
 public:
  explicit DriverWaitHost(CScannerDriver& d) : m_d(d) {}

  void LogText(const char* text) override { m_d.LogText(text); }
  // The tick count wraps to 0 after about 49.7 days, so elapsed time has to be taken as an
  // unsigned 32-bit difference.
  uint32_t Now() override { return GetTickCount(); }
  // The leading :: reaches the Windows function; without it the method would call itself.
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
  bool ScanCancel() override { return m_d.m_bScanCancel; }
  bool ScanStop() override { return m_d.m_bScanStop; }
  bool PanelStop() override { return m_d.m_Panel.Stopped(); }
  bool EndDriver() override { return m_d.m_bEndDriver; }
  void SetPanelStop() override { m_d.SetPanelStop(); }
  void ClearPanelStop() override { m_d.ClearPanelStop(); }
  bool CallTwainYieldProc() override { return m_d.CallTwainYieldProc(); }
  bool IsPanelDialogShown() override { return m_d.IsPanelDialogShown(); }
  int32_t GetPanelStatus() override { return m_d.GetPanelStatus(); }
  std::optional<bool> GetCountOnlyStatus() override { return StatusByte("GetCountOnlyStatus"); }
  std::optional<bool> GetSeparatorStatus() override { return StatusByte("GetSeparatorStatus"); }
  void SetPanelStatusInfo(int32_t status) override {
    if (auto set = PanelEntry<SetPanelStatusInfoFn>("SetPanelStatusInfo")) set(status);
  }
  // Asks for plain pointers because the entries are only tested for presence here.
  // GetSeparatorStatus is not required: without it GetSeparatorStatus() returns an empty optional.
  bool PanelLinkComplete() override {
    return PanelEntry<void*>("GetPanelStatusInfo") && PanelEntry<void*>("SetPanelStatusInfo") &&
           PanelEntry<void*>("GetCountOnlyStatus");
  }
  int32_t ShowManualFeedPanel(bool show) override { return m_d.ShowManualFeedPanel(show); }
  void SendDriverStatusToPanel(int32_t status, int32_t option) override { m_d.SendDriverStatusToPanel(status, option); }
  void ExecObjectPositionCommand() override { m_d.ExecObjectPositionCommand(); }
  bool CheckPaper() override { return m_d.CheckPaper(); }
  void ExecAbortCommand(bool sendStatus) override { m_d.ExecAbortCommand(sendStatus); }
  void ClearScanCommandExecuted() override { m_d.m_Cycle.ClearScanCommandExecuted(); }
  void SetFront2() override { m_d.m_bFront2 = true; }
  void SetNoPageTime(uint32_t tick) override { m_d.m_Cycle.SetNoPageTime(tick); }
  // The lock covers this one read. A get followed by a set is two locked steps, so another thread
  // may change the value between them.
  int32_t DetectJobSepAtBatchStart() override {
    std::lock_guard lock(m_d.m_BatchSep.Lock());
    return m_d.m_BatchSep.State().detectJobSepAtBatchStart;
  }
  void SetDetectJobSepAtBatchStart(int32_t value) override {
    std::lock_guard lock(m_d.m_BatchSep.Lock());
    m_d.m_BatchSep.State().detectJobSepAtBatchStart = value;
  }
  void ClearRaiseError() override { m_d.m_TagMembers.m_RaiseError.AssignLong(0); }
  void HandleBatchSep() override { m_d.HandleBatchSep(); }
  void GetSettingFromPanel(int32_t kind) override { m_d.GetSettingFromPanel(kind); }
  void FixScannerBits() override { m_d.FixBitsPerSampleOfScanner(); }
  void PreparePageGeometry(bool panelStart) override { m_d.PrepareSheetGeometry(panelStart); }
  void InitializeDuplexScan() override { m_d.InitializeDuplexScan(); }
  void InitializeBlankSkip() override { m_d.InitializeBlankSkip(); }
  void SendSettingToScanner() override { m_d.SendSettingToScanner(); }

 private:
  // An empty result means the panel link has no such entry, which differs from false, where the
  // entry exists and answered 0.
  static std::optional<bool> StatusByte(const char* name) {
    if (auto get = PanelEntry<StatusByteFn>(name)) return get() != 0;
    return std::nullopt;
  }
  // The driver must outlive the host; both waits ensure this by creating the host on the stack of
  // a driver method.
  CScannerDriver& m_d;
};

// Reads one status byte from the scanner and takes bit 0 as the answer: 0x03 means paper, 0x02
// none. The read is issued on a simulated connection too, before the key is looked at.
bool CScannerDriver::CheckPaper() {
  vz::CheckPaperCDB cdb;
  cdb.DataTypeCode.Set(vz::kReadPaperStatus);
  cdb.TransferLength.Set(1);
  // Starts at 0, so a read that returns without filling the byte counts as no paper.
  uint8_t paper = 0;
  ExecRead(cdb, &paper, 1);
  // The simulated connection has no sensor: Alt held stands for a sheet.
  if (IsSimulated() && GetAsyncKeyState(VK_MENU) < 0) return true;
  return (paper & 0x01) != 0;
}

// Goes together with ShowManualFeedPanel, which opens nothing when the timeout is 0: answering
// true then keeps the missing window from being taken for a closed one.
bool CScannerDriver::IsPanelDialogShown() {
  if (m_TagMembers.m_ManualTimeout.GetLong(0) == 0) return true;
  return FindWindowA("KORVANPANELDIALOG", nullptr) != nullptr;
}

// Calls the panel directly and not through Deliver, because the answer is returned. A result of 0
// can also mean that the timeout is 0 or the entry is absent.
int32_t CScannerDriver::ShowManualFeedPanel(bool bShow) {
  if (m_TagMembers.m_ManualTimeout.GetLong(0) == 0) return 0;
  auto show = OutsideFn<ShowPanelFn>(OutsideLib::PanelLink, "ShowPanel");
  if (!show) return 0;
  return show(static_cast<int32_t>(m_Panel.Handle()), bShow ? 1 : 0);
}

bool CScannerDriver::CallTwainYieldProc() { return m_TagMembers.m_TwainYieldProc.CallYieldProc(); }

// Copies the tags once, so a wait built from the result keeps the values of its start; a tag
// changed meanwhile does not show up in these settings.
vz::PaperWaitSettings CScannerDriver::PaperWaitSettingsNow(bool panelWait) {
  vz::PaperWaitSettings s;
  s.manualFeed = GetManualFeed();
  s.manualTimeout = m_TagMembers.m_ManualTimeout.GetLong(0);
  s.autoStartDelay = m_TagMembers.m_AutoStartDelay.GetLong(0);
  s.autoNewFile = m_TagMembers.m_AutoNewFile.GetLong(0);
  s.raiseError = m_TagMembers.m_RaiseError.GetLong(0);
  // The panel offers Start unless the host scans page by page itself.
  const bool twainPageMode = m_TagMembers.m_TwainScanMode.GetLong(0) == 1 && (!panelWait || vz::AreAppSwitchesRead());
  const bool scanPage = Switch(vz::HostSwitch::TrickScanTypeAutoIsScanPage) && m_nAppScanType == 0;
  // Either condition alone withholds Start. With scan mode 1, the application switches not yet
  // read and scanPage false, a feed wait gets false here but a panel wait gets true.
  s.startAllowed = !twainPageMode && !scanPage;
  return s;
}

// The host lives in this stack frame, so nothing may hold on to it after the wait returns.
void CScannerDriver::WaitForPaperFeed(int32_t nPanelSettingKind, bool bClearPanelStop) {
  DriverWaitHost host(*this);
  vz::PaperWait(host, PaperWaitSettingsNow(false)).WaitForPaperFeed(nPanelSettingKind, bClearPanelStop);
}

int32_t CScannerDriver::WaitForUserOperationInCaseOfKorvanPanel(bool bHandleSeparation, bool bClearPanelStop) {
  DriverWaitHost host(*this);
  return vz::PaperWait(host, PaperWaitSettingsNow(true)).WaitForUserOperation(bHandleSeparation, bClearPanelStop);
}

// Collects tags, cycle state and transfer sizes into one input, lets ComputeSheetGeometry work on
// it, then stores the results in the members. The bytesPerTransferWidth values in m_Sizes are
// inputs, so they must be up to date before the call.
void CScannerDriver::PrepareSheetGeometry(bool panelStart) {
  const vz::ScanGeometry geometry = Geometry();
  vz::SheetGeometryInputs in;
  in.detectPageSize = m_TagMembers.m_DetectPageSize.GetLong(0) == 1;
  in.blankSkip = m_TagMembers.m_BlankSkip.GetLong(0) != 0;
  in.twainPreview = m_Cycle.TwainPreview();
  in.duplex2 = m_Cycle.Duplex2();
  in.patchcodeOn = IsPatchcodeOn();
  if (panelStart) {
    // Converts 1/1200 inch to pixels, rounding down: 10200 at 200 dpi gives 200 * 10200 / 1200 =
    // 1700. The product is taken in 64 bits so that it cannot overflow before the division.
    const int32_t w = static_cast<int32_t>(int64_t{geometry.Inputs().xResolution} * m_nAutoWidth / 1200);
    in.detectWidth = LimitImageWidth(geometry.AddMarginToWidth(0, w, w, 0));
  } else {
    in.detectWidth = geometry.GetMaximumWidth();
  }
  in.bitsPerSampleOfScanner = static_cast<int32_t>(m_TagMembers.m_BitsPerSampleOfScanner.GetLong(0));
  in.samplesPerPixel = static_cast<int32_t>(m_TagMembers.m_SamplesPerPixel.GetLong(0));
  // Needs all three conditions: a colour scan at 200 dpi gives false even with smoothing on.
  in.colourSmoothing100 =
      in.samplesPerPixel == 3 && geometry.Inputs().xResolution == 100 && m_TagMembers.m_ColorSmoothing.GetLong(0) == 1;
  in.frontParts = m_nFrontParts;
  in.backParts = m_nBackParts;
  in.bytesPerTransferWidth = m_Sizes.bytesPerTransferWidth;
  in.bytesPerTransferWidthSmoothing = m_Sizes.bytesPerTransferWidthSmoothing;
  // The width is limited before it goes in, while the length below is passed as the tag holds it.
  in.limitedImageWidth = LimitImageWidth(static_cast<int32_t>(m_TagMembers.m_ImageWidth.GetLong(0)));
  in.imageLength = static_cast<int32_t>(m_TagMembers.m_ImageLength.GetLong(0));

  const vz::SheetGeometry out = vz::ComputeSheetGeometry(in);
  m_bDetectPageSizeRead = out.detectPageSizeRead;
  // Written only with page size detection on; otherwise the width stored earlier stays.
  if (in.detectPageSize) m_Sizes.originalWidthForDetectPageSize = out.originalWidthForDetectPageSize;
  m_Sizes.originalBytesPerTransferWidth = out.originalBytesPerTransferWidth;
  m_Sizes.originalBytesPerTransferWidthSmoothing = out.originalBytesPerTransferWidthSmoothing;
  // An empty result leaves the window size as it was instead of setting it to 0, and width and
  // length are decided separately.
  if (out.windowWidth) m_nWindowWidth = *out.windowWidth;
  if (out.windowLength) m_nWindowLength = *out.windowLength;
}
