// Device tags of the sides scanned, blank-page skipping, job separation,
// new files, the feeder's start delay and the side of the last page.
#pragma once

#include <atomic>

#include "tags/devtagmode.h"
#include "tags/sdkdef.h"

// Simplex, duplex, blank pages skipped or folio: a view of ScanType,
// BlankSkip and TagSpreadSize.
class CScanSideTag : public SDKDevTagT<CScanSideTag, SDKDevLongT<sdktagno::kScanSide, false>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetDisabledValue() override;
};

class CBlankSkipTag : public SDKDevTagT<CBlankSkipTag, SDKDevLongT<sdktagno::kBlankSkip, true>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  // A negative index is the driver's own form of element 0: the panel hears
  // of it with other flags.
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  long GetTwainInfo() override;

 private:
  std::atomic<bool> m_bNotifying{false};
};

class CBlankSkipOriginalTag
    : public SDKDevTagT<CBlankSkipOriginalTag, SDKDevLongT<sdktagno::kBlankSkipOriginal, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
};

// The blank-page threshold in tenths of a percent. While blank skipping is
// off it reads the last value set, fitted to its range.
class CBlankSkipSliceTag : public SDKDevTagT<CBlankSkipSliceTag, SDKDevLongT<sdktagno::kBlankSkipSlice, true>> {
 public:
  bool IsAvailable() override { return LongOf("BlankSkip") == 1; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, 200, 1, 20); }
  void SetLong(long index, long value) override;
  void SetDefaultOne() override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  long GetDisabledValue() override { return m_lLastValue; }
  long GetTwainInfo() override;

 private:
  int32_t m_lLastValue = 0;
};

// A second view of the threshold for the extended dialogs.
class CBlankSkipSliceExTag : public SDKDevTagT<CBlankSkipSliceExTag, SDKDevLongT<sdktagno::kBlankSkipSliceEx, false>> {
 public:
  bool IsAvailable() override { return LongOf("BlankSkip") == 1 && LongOf("ScanType") == 3; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, 200, 1, 20); }
  long GetLong(long) override { return LongOf("BlankSkipSlice", 20); }
  void SetLong(long, long value) override { Assign("BlankSkipSlice", value); }
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetDisabledValue() override { return LongOf("BlankSkipSlice", 20); }
};

class CJobSepDetectedTag : public SDKDevTagT<CJobSepDetectedTag, SDKTagJobSepDetectedC> {};

class CDetectJobSepTag : public SDKDevTagT<CDetectJobSepTag, SDKTagDetectJobSepC> {
 public:
  bool IsPersistent() override { return true; }
  bool IsAvailable() override { return !Host().AreAppSwitchesRead() || Host().TwainBatchSepSetting() != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1, 2>(h, 0); }
  void SetLong(long index, long value) override;
};

class CAutoNewFileTag : public SDKDevTagT<CAutoNewFileTag, SDKDevLongT<sdktagno::kAutoNewFile, true>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1, 2>(h, 0); }
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  long GetTwainInfo() override;
};

// Seconds before the feeder starts by itself. While the feed is not the
// automatic one it reads the last value set, fitted to its range.
class CAutoStartDelayTag : public SDKDevTagT<CAutoStartDelayTag, SDKDevLongT<sdktagno::kAutoStartDelay, true>> {
 public:
  bool IsAvailable() override { return LongOf("ManualFeed") == 3; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, 60, 1, 0); }
  void SetLong(long index, long value) override;
  void SetDefaultOne() override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  long GetDisabledValue() override { return m_lLastValue; }
  long GetTwainInfo() override;

 private:
  int32_t m_lLastValue = 0;
};

class CLastPageSideTag : public SDKDevTagT<CLastPageSideTag, SDKDevLongT<sdktagno::kLastPageSide, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetTwainInfo() override;
  // The plain store: the application sets it at every page.
  bool WritesOnlyStoredValues() override { return true; }
};
