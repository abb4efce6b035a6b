#include "device/scancyclestate.h"

#include <string>

namespace vz {

int32_t& ScanCycle::Slot(CycleStep step) {
  switch (step) {
    case CycleStep::BatchStart: return m_batchStartError;
    case CycleStep::PageStart: return m_pageStartError;
    case CycleStep::ReadData: break;
  }
  return m_readDataError;
}

int32_t ScanCycle::KeptError(CycleStep step) const {
  switch (step) {
    case CycleStep::BatchStart: return m_batchStartError;
    case CycleStep::PageStart: return m_pageStartError;
    case CycleStep::ReadData: break;
  }
  return m_readDataError;
}

int32_t ScanCycle::TakeKeptError() {
  struct Kept {
    int32_t& code;
    const char* by;
  } kept[] = {
      {m_batchStartError, "ScanBatchStart"}, {m_pageStartError, "ScanPageStart"}, {m_readDataError, "ScanReadData"}};
  for (Kept& k : kept) {
    if (k.code == 0) continue;
    const int32_t code = k.code;
    k.code = 0;
    m_host.Log(("ScanPageLoaded throw " + std::to_string(code) + " (by last " + k.by + ")").c_str());
    return code;
  }
  return 0;
}

void ScanCycle::SetTwainPreview(bool preview) {
  m_bTwainPreview = preview;
  if (preview) m_host.Log("m_bTwainPreview = true");
}

void ScanCycle::ClearScanCommandExecuted(const char* where) {
  m_bScanCommandExecuted = false;
  if (where) m_host.Log((std::string("m_bScanCommandExecuted = false in ") + where).c_str());
}

void ScanCycle::Reset() {
  m_batchStartError = m_pageStartError = m_readDataError = 0;
  m_dwNoPageTime = 0;
  m_bBatchStarted = m_bInScanPages = false;
  m_dwTotalPagesFromScanner = m_dwTotalPagesToApplication = 0;
  m_bDuplex2 = m_bDuplexWhenDefineScanMode = false;
  m_nScanAheadWhenDefineScanMode = 0;
  m_bTwainPreview = false;
  m_bScanCommandExecuted = false;
}

}  // namespace vz
