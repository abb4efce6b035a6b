// Device tags of the scan mode, the resolution and colour mode selectors of
// the dialogs, and a few internal values.
#pragma once

#include <atomic>

#include "isis/tagnumbers.h"
#include "tags/devtagbase.h"

template <uint16_t Number, bool Persistent>
using SDKDevLongT = SDKTagFrameworkT<SDKTagLongC, Number, Persistent>;

// Standard, Scan Ahead or Scan Single Page: ScanAhead and TwainScanMode in
// one setting.
class CTwainScanModeExTag : public SDKDevTagT<CTwainScanModeExTag, SDKDevLongT<sdktagno::kTwainScanModeEx, false>> {
 public:
  bool IsAvailable() override { return !Host().TwainScanModeDisabled(); }
  void GetChoice(SDKChoicePtrC& h) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
  // Sets ScanAhead and TwainScanMode for a mode. Each driver has its own
  // guard, so a nested call of the same driver returns at once while other
  // drivers are not held up.
  virtual void ApplyScanModeEx(long mode);

 private:
  std::atomic<bool> m_bApplying{false};
};

class CResolutionExTag : public SDKDevTagT<CResolutionExTag, SDKDevLongT<sdktagno::kResolutionEx, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// Black and white, text enhanced, error diffusion, grey, colour.
class CModeExTag : public SDKDevTagT<CModeExTag, SDKDevLongT<sdktagno::kModeEx, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;

 private:
  std::atomic<bool> m_bApplying{false};
};

class CTransparencyTypeTag : public SDKDevTagT<CTransparencyTypeTag, SDKDevLongT<sdktagno::kTransparencyType, true>> {
 public:
  bool IsAvailable() override { return LongOf("BitsPerSample", 1) == 1; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  void SetLong(long index, long value) override { StoreResetting(index, value); }
  std::string GetChoiceText(long index, unsigned long) override;
};

// Tells the dialogs whether a preference set is selected (the Delete button).
class CUserPreferenceEnabledTag
    : public SDKDevTagT<CUserPreferenceEnabledTag, SDKDevLongT<sdktagno::kUserPreferenceEnabled, false>> {
 public:
  bool IsAvailable() override { return LongOf("UserPreference") != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
};

class CTwainButtonVisibleTag
    : public SDKDevTagT<CTwainButtonVisibleTag, SDKDevLongT<sdktagno::kTwainButtonVisible, false>> {
 public:
  bool IsVisible() override { return Host().TwainButtonSetting(); }
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 1); }
};

class CScanningSpeedTag : public SDKPanelTagT<CScanningSpeedTag, SDKDevLongT<sdktagno::kScanningSpeed, true>, 0, 5> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  long GetTwainInfo() override;
};

class CScanFastAddOneLineTag
    : public SDKDevTagT<CScanFastAddOneLineTag, SDKDevLongT<sdktagno::kScanFastAddOneLine, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
};

// The bits per sample asked of the scanner (the application may get fewer).
class CBitsPerSampleOfScannerTag
    : public SDKDevTagT<CBitsPerSampleOfScannerTag, SDKDevLongT<sdktagno::kBitsPerSampleOfScanner, false>> {};

class CDropOutTag : public SDKPanelTagT<CDropOutTag, SDKDevLongT<sdktagno::kDropOut, true>, 1, 0x10000> {
 public:
  bool IsAvailable() override { return IsModel150Or151(); }
  void GetChoice(SDKChoicePtrC& h) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetTwainInfo() override;
};
