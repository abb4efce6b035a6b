// Device tags of patch codes, detected separations for a TWAIN layer,
// border removal, folio scanning, the alias tags and the feeder alignment.
#pragma once

#include <mutex>
#include <vector>

#include "tags/devtagmode.h"

class CPatchcodeEnableTag : public SDKDevTagT<CPatchcodeEnableTag, SDKDevLongT<sdktagno::kPatchcodeEnable, true>> {
 public:
  bool IsAvailable() override { return !Host().AreAppSwitchesRead() || Host().TwainBatchSepSetting() != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetTwainInfo() override;
  // Patch codes are read: the switch and job separation are both on.
  bool IsPatchcodeOn();
};

class CPatchOrientationTag : public SDKDevTagT<CPatchOrientationTag, SDKDevLongT<sdktagno::kPatchOrientation, true>> {
 public:
  bool IsAvailable() override { return LongOf("PatchcodeEnable") != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<1, 2, 3, 4>(h, 1); }
  void SetLong(long index, long value) override { StoreResetting(index, value); }
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetDisabledValue() override { return 1; }
  long GetTwainInfo() override;
};

// The patch types accepted, one bit per type.
class CDetectPatchTypeTag : public SDKDevTagT<CDetectPatchTypeTag, SDKDevLongT<sdktagno::kDetectPatchType, true>> {
 public:
  bool IsAvailable() override { return LongOf("PatchcodeEnable") != 0; }
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 63, 1)); }
  void SetLong(long index, long value) override { StoreResetting(index, value); }
  long GetTwainInfo() override;
};

// Page by page, whether a batch separation was detected: the scan thread
// pushes, the application's reads of element 0 take. The queue is locked
// between the two.
class CTwainJobSepDetectedTag
    : public SDKDevTagT<CTwainJobSepDetectedTag, SDKDevLongT<sdktagno::kTwainJobSepDetected, false>> {
 public:
  bool IsAvailable() override { return Host().TwainBatchSepSetting() != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  long GetLength() override;
  long GetTwainInfo() override;
  virtual void ResetQueue();
  virtual void PushValue(long value);
  virtual long GetQueuedCount();

 private:
  void Put(long index, long value);  // caller holds the lock
  void ShiftLeft();                  // caller holds the lock
  std::mutex m_lock;
  std::vector<long> m_queue;
  long m_nPosition = 0;
};

// Opens the extended batch-separation dialog for the caller's record. The
// value is the record's address, taken pointer-wide; the record is copied at
// once and not kept.
class CTwainBatchsepDlgTag : public SDKDevTagT<CTwainBatchsepDlgTag, SDKDevLongT<sdktagno::kTwainBatchsepDlg, false>>,
                             public SDKAddressTagI {
 public:
  void SetLong(long, long value) override { SetAddress(static_cast<uintptr_t>(static_cast<uint32_t>(value))); }
  void SetAddress(uintptr_t address) override;
  void SetDefaultOne() override { SetStoredLong(0, 0); }
  long GetTwainInfo() override;
};

class CCropDetectTag : public SDKPanelTagT<CCropDetectTag, SDKDevLongT<sdktagno::kCropDetect, true>, 1, 0, 0x1> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetTwainInfo() override;
};

class CCropMethodTag : public SDKDevTagT<CCropMethodTag, SDKDevLongT<sdktagno::kCropMethod, true>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0>(h, 0); }
  long GetTwainInfo() override;
};

// Folio scanning.
class CTagSpreadSizeTag : public SDKDevTagT<CTagSpreadSizeTag, SDKDevLongT<sdktagno::kTagSpreadSize, true>> {
 public:
  bool IsAvailable() override { return IsModel150(); }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  long GetTwainInfo() override;
  // Folio is on: switched on, not duplex and no blank skipping.
  bool IsSpreadOn();

 private:
  void FollowChange();
};

class CVZ4KAutoNewFileTag : public SDKDevTagT<CVZ4KAutoNewFileTag, SDKDevLongT<sdktagno::kVZ4KAutoNewFile, false>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1, 2>(h, 0); }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
};

class CVZ4KBlankSkipTag : public SDKDevTagT<CVZ4KBlankSkipTag, SDKDevLongT<sdktagno::kVZ4KBlankSkip, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
};

// The blank-page threshold as a fraction (BlankSkipSlice / 1000).
class CVZ4KBlankSkipSliceTag
    : public SDKDevTagT<CVZ4KBlankSkipSliceTag,
                        SDKTagFrameworkT<SDKTagRationalC, sdktagno::kVZ4KBlankSkipSlice, false>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override;
  SDKRationalC GetRational(long index) override;
  void SetRational(long index, const SDKRationalC& value) override;
  // The class's own reading: the member's would ask for the disabled value again.
  SDKRationalC GetDisabledValue() override { return CVZ4KBlankSkipSliceTag::GetRational(0); }
  long GetTwainInfo() override;
};

class CFeederAlignmentTag : public SDKDevTagT<CFeederAlignmentTag, SDKDevLongT<sdktagno::kFeederAlignment, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  long GetTwainInfo() override;
};
