// Preview tags: what a fast preview uses, and the application's preview
// callback for the settings dialog's preview button.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

class SDKTagPreviewResolutionC : public SDKTagRationalC {
 public:
  uint16_t GetTagNumber() override { return TAG_PREVIEW_RES; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& holder) override;
  void SetLong(long index, long value) override { SetStoredRational(index, SDKRationalC(value)); }

 private:
  SDKTagLinkC m_speed{"PreviewSpeed"};
};

class SDKTagPreviewModeC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_PREVIEW_MODE; }
  bool IsPersistent() override { return true; }
  void GetChoice(SDKChoicePtrC& holder) override;

 private:
  SDKTagLinkC m_speed{"PreviewSpeed"};
};

class SDKTagPreviewSpeedC : public SDKTagLongC {
 public:
  bool IsPersistent() override { return true; }
  void GetChoice(SDKChoicePtrC& holder) override { SetLongList(holder, {0, 1}, 1); }
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// The value is a function address: kept pointer-wide beside the 32-bit
// value store, never saved to a profile and kept across the defaults.
class SDKTagPreviewCallbackC : public SDKTagLongC, public SDKAddressTagI {
 public:
  uint16_t GetTagNumber() override { return TAG_PREVIEW_CALLBACK; }
  bool IsPersistent() override { return false; }
  void SetDefault() override {}
  long GetLong(long) override { return static_cast<long>(static_cast<int32_t>(m_callback)); }
  void SetLong(long, long value) override { m_callback = static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
  // The whole address, as the set message carries it.
  uintptr_t GetCallback() const { return m_callback; }
  void SetAddress(uintptr_t address) override { m_callback = address; }

 private:
  uintptr_t m_callback = 0;
};
