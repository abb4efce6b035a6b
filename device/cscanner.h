// CScannerDriver: the device driver, the most derived class of the driver
// object. For now it adds only its default-value table; its tags, its
// device and its scan cycle join as they are built.
#pragma once

#include <atomic>

#include "scsi/scannercmdset.h"
#include "scsi/sdkscannerdev.h"
#include "sdklib/sdkdrvr.h"
#include "tags/tagmembers.h"

// The driver object is also its device: the device part (combined Still
// Image / ASPI device under the command layer) shares the one SDKDevC with the
// driver base.
// The scanner's command-set operations (device information, model check,
// gamma tables, calibration tables) come with vz::CScannerCommandSetT.
class CScannerDriver : public SDKBaseClassC,
                       public SDKScannerDeviceC,
                       public vz::CScannerCommandSetT<CScannerDriver> {
 public:
  CScannerDriver();
  ~CScannerDriver() override;

  const SDKDefaultRow* GetDefaultTagTable() override;

  // The driver base answers these too; the device part's answers hold.
  bool MatchSTI(const void* entry) override { return SDKScannerDeviceC::MatchSTI(entry); }
  uint32_t GetAspiVersion() override { return SDKScannerDeviceC::GetAspiVersion(); }

  // Sends a gamma-table tag's 256 values to the slot GammaColor selects.
  int32_t SendGammaWorker(SDKTagBaseC* tag) override;

  // A profile restores only into a started driver with its device ready;
  // afterwards batch separation is off again unless the host has used it.
  int32_t TagRestoreFileEx(SDKProfileReader reader, void* data) override;

  // The 147 tag members; each registers itself with the tag table.
  SDKTagMembersC m_TagMembers{m_Tags};

  // ---- what the device tags ask of the driver (device/taghost.cpp) ----
  // Keeps ModeEx in line with the image tags; a nested call returns at once.
  void SetModeExTag();
  // TwainScanModeEx from TwainScanMode and ScanAhead.
  void ApplyTwainScanMode();
  // Margin and the margin lengths scanned around the page, in millimetres.
  void SetInternalMargin();
  int32_t m_nMarginXLength = 0;
  int32_t m_nMarginYLength = 0;
  std::atomic<bool> m_bFront2{true};  // the next page delivered is a front side

 private:
  bool InstallTagHost();
  std::atomic<bool> m_bInSetModeExTag{false};
  bool m_bTagHostInstalled = InstallTagHost();

 public:

 protected:
  // An ASPI open keeps the scanner's INQUIRY data; a Still Image open keeps
  // none, and the model check asks the scanner itself.
  std::span<const uint8_t> DeviceInquiryData() override {
    return IsAspiConnection() ? SDKScsiC::GetInquiryData() : std::span<const uint8_t>{};
  }
};
