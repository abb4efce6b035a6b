// The library's per-process state: the driver handles, the drivers' cancel
// tests and the settings size in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "panellink/handletable.h"
#include "panellink/panellink.h"

DriverHandleTable& Handles();
inline bool KnownHandle(int32_t handle) { return Handles().Contains(static_cast<uint32_t>(handle)); }

void SetCancelCheck(uint32_t handle, PanelCancelCheck check, void* context);
void DropCancelCheck(uint32_t handle);
// Whether the driver of this handle has asked to stop waiting.
bool CancelRequested(uint32_t handle);

struct SettingSize {
  size_t size;    // bytes the calling driver module passes (156, 148, 140 or 132)
  int modelFlag;  // 1 current model (ScanSetting), 0 older module (ScanSettingOld)
};
SettingSize GetSettingSize();
void ClearSettingSizeCache();
// A driver registered: the panel resets its settings, so what it was sent
// before no longer counts.
void ForgetPanelSettings();
