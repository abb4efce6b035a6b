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

void ScanCycle::Reset() {
  m_batchStartError = m_pageStartError = m_readDataError = 0;
  noPageTime = 0;
  batchStarted = inScanPages = false;
  totalPagesFromScanner = totalPagesToApplication = 0;
}

}  // namespace vz
