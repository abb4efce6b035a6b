// The exports of panellink.dll, for callers that bind them by name. Handles
// are 32-bit values from RegisterDriver, valid in the registering process
// only; texts are zero-terminated single-byte strings.
#pragma once

#include <cstdint>

#include "panellink/drvsetting.h"

// Asked by the library's waits (OpenPanel, PrescanDialog) about every 100 ms;
// non-zero ends the wait as cancelled.
typedef int32_t (*PanelCancelCheck)(void* context);

extern "C" {
int32_t AttachPanel(int32_t handle);
int32_t ClosePanel(int32_t handle);
int32_t DetachPanel(int32_t handle);
int32_t DoRescan(int32_t handle);
uint8_t GetCountOnlyStatus();
int32_t GetDriverHelpPath(char* path, const char* fileName);
int32_t GetDriverLangID();
int32_t GetPanelSetting(int32_t handle, DRVSETTING* block);
int32_t GetPanelStatusInfo();
uint8_t GetSeparatorStatus();
int32_t IsDriverRegistered();
int32_t IsPrescanChecked(int32_t handle);
int32_t LockSTI(int32_t takeBack, int32_t timeoutMillis);
int32_t OpenPanel(int32_t handle, int32_t splash);
int32_t PrescanDialog(int32_t handle, int32_t value, int32_t flags);
int32_t RegisterDriver();
int32_t ScannerReadServiceData(const uint8_t* address, uint32_t* number1, uint32_t* number2, uint32_t* number3,
                               uint32_t* number4);
int32_t SendDriverStatus(int32_t handle, int32_t type, int32_t value);
int32_t SendInterfaceToPanel(int32_t handle, int32_t layer, int32_t interfaceNumber, const char* deviceName,
                             const char* internalName, int32_t maxTransfer);
int32_t SendMeToPanel(int32_t handle, const char* programPath);
int32_t SendScsiIdToPanel(int32_t handle, int32_t hostAdapter, int32_t target);
// The block is the caller's whole block (by address) or, from the older
// driver module, the block passed by value; the x64 calling convention hands
// a by-value block of this size over as the address of the caller's copy, so
// one signature serves both. Only as many bytes are read as the caller's
// module passes.
int32_t SendSettingToPanel(int32_t handle, const DRVSETTING* block);
int32_t SendStatusBarText(int32_t handle, const char* text);
int32_t SetPanelCount(int32_t handle, int32_t count);
int32_t SetPanelStatusInfo(int32_t value);
int32_t SetSimulationMode(int32_t handle, int32_t flag);
int32_t ShowPanel(int32_t handle, int32_t show);
int32_t StopScan();
int32_t UnregisterDriver(int32_t handle);
int32_t WaitForPanelButton(int32_t handle, int32_t timeoutMillis);
// Names the driver's cancel test for the waits of this handle (null: none).
int32_t SetPanelCancelCheck(int32_t handle, PanelCancelCheck check, void* context);
}
