// Job separation: recording a separator (a patch sheet or a new sheet after
// a pause) and turning it, at the start of a page's data, into what the
// application is told.
#include "device/cscanner.h"
#include "device/hostrecord.h"
#include "isis/sdkisis.h"

namespace {
// Separation is off while an announced host has it switched off.
bool SeparationOff(const CScannerDriver& d) { return vz::AreAppSwitchesRead() && !d.m_bTwainBatchSep; }
}  // namespace

int32_t CScannerDriver::GetPatchCodeAction(int32_t nPatchType, int32_t nDetectJobSep) {
  switch (nPatchType) {
    case 9:
    case 10:
      return 2;
    case 11:
    case 26:
      if (nDetectJobSep == 1 || nDetectJobSep == 3) return 1;
      if (nDetectJobSep == 2 || (nDetectJobSep >= 4 && nDetectJobSep <= 6)) return 3;
      return 0;
    default:
      return 0;
  }
}

void CScannerDriver::HandleBatchSep() {
  if (SeparationOff(*this)) return;
  if (Switch(vz::HostSwitch::TrickScanTypeAutoIsScanPage) && m_nAppScanType == 0) return;
  std::lock_guard lock(m_BatchSepLock);
  m_bThisPageIsJobSeparator = true;
  if (m_nDetectJobSepAtBatchStart == 1 || m_nDetectJobSepAtBatchStart == 3) {
    m_nJobSepState = 2;
    return;
  }
  if (m_nBatchSepStatus == 0)
    m_nBatchSepStatus = 1;
  else if (m_nBatchSepStatus == 2)
    m_nBatchSepStatus = 0;
}

int32_t CScannerDriver::ExecBatchSep(int32_t) {
  if (SeparationOff(*this)) return 0;
  LogText("ExecBatchSep");
  std::lock_guard lock(m_BatchSepLock);
  if (m_nJobSepState == 0 && m_nBatchSepStatus == 0) return 0;
  if (m_nBatchSepStatus == 2) m_nBatchSepStatus = 0;
  return 0;
}
