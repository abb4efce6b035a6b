// The driver's side of the settings exchange with the panel program.
#include <windows.h>

#include "device/cscanner.h"

void CScannerDriver::SendSettingToPanel(uint32_t, uint32_t, uint32_t) {
  if (m_hPanel == 0) return;
}

void CScannerDriver::GetSettingFromPanel(int32_t) {
  if (m_hPanel == 0) return;
}

void CScannerDriver::SaveCurrentSetting(int32_t) {}

void CScannerDriver::CopyPanelSettingToDriverSetting(int32_t) {
  if (m_hPanel == 0) return;
}

void CScannerDriver::SendDriverStatusToPanel(int32_t, int32_t) {
  if (m_hPanel == 0) return;
}

void CScannerDriver::SendPanelCount(int32_t) {
  if (m_hPanel == 0) return;
}

void CScannerDriver::RestoreScanTagValues() {}
