// CScannerDriver: the device driver, the most derived class of the driver
// object. For now it adds only its default-value table; its tags, its
// device and its scan cycle join as they are built.
#pragma once

#include "scsi/sdkscannerdev.h"
#include "sdklib/sdkdrvr.h"

// The driver object is also its device: the device part (combined Still
// Image / ASPI device under the command layer) shares the one SDKDevC with the
// driver base.
class CScannerDriver : public SDKBaseClassC, public SDKScannerDeviceC {
 public:
  CScannerDriver();
  ~CScannerDriver() override;

  const SDKDefaultRow* GetDefaultTagTable() override;

  // The driver base answers these too; the device part's answers hold.
  bool MatchSTI(const void* entry) override { return SDKScannerDeviceC::MatchSTI(entry); }
  uint32_t GetAspiVersion() override { return SDKScannerDeviceC::GetAspiVersion(); }
};
