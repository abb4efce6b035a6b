/*
 * Holds the cycle-state operations that log or touch several fields: handing out kept errors one
 * per call, and clearing flags, set-up and totals.
 */
#include "device/scancyclestate.h"

#include <iterator>
#include <string>
#include <utility>

namespace vz {

int32_t ScanCycle::TakeKeptError() {
  static constexpr const char* kBy[] = {"ScanBatchStart", "ScanPageStart", "ScanReadData"};
  static_assert(std::size(kBy) == std::tuple_size_v<decltype(m_kept)>);
  for (size_t i = 0; i < m_kept.size(); ++i) {
    // Only the slots reached are emptied, so a later step's error waits for the next call: {0, 5,
    // 7} gives 5, then 7, then 0.
    const int32_t code = std::exchange(m_kept[i], 0);
    if (code == 0) continue;
    m_host.Log(("ScanPageLoaded throw " + std::to_string(code) + " (by last " + kBy[i] + ")").c_str());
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
  m_kept.fill(0);
  // Zero makes NoPageTimerRunning answer false whatever the clock says.
  m_dwNoPageTime = 0;
  m_bBatchStarted = m_bInScanPages = false;
  m_dwTotalPagesFromScanner = m_dwTotalPagesToApplication = 0;
  m_bDuplex2 = m_bDuplexWhenDefineScanMode = false;
  m_nScanAheadWhenDefineScanMode = 0;
  m_bTwainPreview = false;
  m_bScanCommandExecuted = false;
}

}  // namespace vz
