// The driver's paper waits: the feeder or the operator's hand (manual and
// automatic feed) and the panel program's Start button, the paper query
// they use, and the small panel operations they need.
#include <windows.h>

#include "device/cscanner.h"
#include "device/outsidelibs.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "scsi/readsend.h"

using vz::OutsideFn;
using vz::OutsideLib;

namespace {
using ShowPanelFn = int32_t (*)(int32_t handle, int32_t show);
}  // namespace

bool CScannerDriver::CheckPaper() {
  vz::CheckPaperCDB cdb;
  cdb.DataTypeCode.Set(vz::kReadPaperStatus);
  cdb.TransferLength.Set(1);
  uint8_t paper = 0;
  ExecRead(cdb, &paper, 1);
  // The simulated connection has no sensor: Alt held stands for a sheet.
  if (IsSimulated() && GetAsyncKeyState(VK_MENU) < 0) return true;
  return (paper & 0x01) != 0;
}

bool CScannerDriver::IsPanelDialogShown() {
  if (m_TagMembers.m_ManualTimeout.GetLong(0) == 0) return true;
  return FindWindowA("KORVANPANELDIALOG", nullptr) != nullptr;
}

int32_t CScannerDriver::ShowManualFeedPanel(bool bShow) {
  if (m_TagMembers.m_ManualTimeout.GetLong(0) == 0) return 0;
  auto show = OutsideFn<ShowPanelFn>(OutsideLib::PanelLink, "ShowPanel");
  if (!show) return 0;
  return show(static_cast<int32_t>(m_hPanel), bShow ? 1 : 0);
}

bool CScannerDriver::CallTwainYieldProc() { return m_TagMembers.m_TwainYieldProc.CallYieldProc(); }

void CScannerDriver::WaitForPaperFeed(int32_t, bool bClearPanelStop) {
  LogText("WaitForPaperFeed");
  m_bScanCommandExecuted = false;
  bool paper = false;
  try {
    paper = CheckPaper();
  } catch (const SDKErrorC& e) {
    if (e.code != PIX_ERR_NOPAGE) throw;
  }
  if (paper) {
    LogText("WaitForPaperFeed GO!");
    m_dwNoPageTime = 0;
    return;
  }
  if (bClearPanelStop) ClearPanelStop();
  m_dwNoPageTime = GetTickCount();
  LogThrow("WaitForPaperFeed", PIX_ERR_NOPAGE);
  SDKThrow(PIX_ERR_NOPAGE);
}

int32_t CScannerDriver::WaitForUserOperationInCaseOfKorvanPanel(bool, bool bClearPanelStop) {
  LogText("WaitForUserOperationInCaseOfKorvanPanel");
  m_bScanCommandExecuted = false;
  // Without a panel link the Start button is never seen.
  if (bClearPanelStop) ClearPanelStop();
  m_dwNoPageTime = GetTickCount();
  LogThrow("WaitForUserOperationInCaseOfKorvanPanel", PIX_ERR_NOPAGE);
  SDKThrow(PIX_ERR_NOPAGE);
}
