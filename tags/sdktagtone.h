// Tone tags: Brightness and Contrast fold an automatic setting and a manual
// level into one value; the four internal tags hold the parts.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

class SDKToneLinksC {
 protected:
  SDKTagLinkC m_bAuto{"BrightnessAuto"}, m_bManual{"BrightnessManual"}, m_cAuto{"ContrastAuto"},
      m_cManual{"ContrastManual"}, m_spp{"SamplesPerPixel"}, m_bps{"BitsPerSample"}, m_pm{"PhotoMetric"},
      m_gamma{"Gamma"}, m_modeEx{"ModeEx"}, m_dither{"Dither"};
  // Image type for the tone rules: 0 bitonal, 1 grey, 2 colour.
  long ToneImageType(SDKTagBaseC* from);
};

// Brightness and Contrast as the application sees them: made from their parts,
// so neither kept in profiles nor sticky themselves.
class SDKToneVisibleC : public SDKTagLongC, protected SDKToneLinksC {
 public:
  bool IsPersistent() override { return false; }
  bool IsSticky() override { return false; }
};

// The automatic and manual parts: kept in profiles, not sticky.
class SDKTonePartC : public SDKTagLongC, protected SDKToneLinksC {
 public:
  bool IsPersistent() override { return true; }
  bool IsSticky() override { return false; }
};

class SDKTagBrightnessC : public SDKToneVisibleC {
 public:
  uint16_t GetTagNumber() override { return TAG_BRIGHTNESS; }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  std::string GetValueText(long index, unsigned long mask) override;
  void SetAutoValueText(long index, const char* text, unsigned long mask);
};

class SDKTagContrastC : public SDKToneVisibleC {
 public:
  uint16_t GetTagNumber() override { return TAG_CONTRAST; }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetValueText(long index, unsigned long mask) override;
  void SetAutoValueText(long index, const char* text, unsigned long mask);
};

class SDKTagBrightnessAutoC : public SDKTonePartC {
 public:
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override;
  long GetDisabledValue() override { return 1; }
};

class SDKTagBrightnessManualC : public SDKTonePartC {
 public:
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override;
  long GetDisabledValue() override;
  // The presets: 0, -1 and -2 select the three preset levels.
  void SetLong(long index, long value) override;
};

class SDKTagContrastAutoC : public SDKTonePartC {
 public:
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override;
  long GetDisabledValue() override { return 1; }
};

class SDKTagContrastManualC : public SDKTonePartC {
 public:
  void GetChoice(SDKChoicePtrC& holder) override;
  bool IsAvailable() override;
  long GetDisabledValue() override;
};

// Device levels: preference reset, the scanner's mode and the panel follow.
class CBrightnessAutoTag : public SDKDeviceTagT<CBrightnessAutoTag, SDKTagBrightnessAutoC> {
 public:
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the capabilities'
  // range, available by the image type or the automatic part.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CBrightnessManualTag : public SDKDeviceTagT<CBrightnessManualTag, SDKTagBrightnessManualC> {
 public:
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the capabilities'
  // range, available by the image type or the automatic part.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CContrastAutoTag : public SDKDeviceTagT<CContrastAutoTag, SDKTagContrastAutoC> {
 public:
  bool IsAvailable() override;
  // Automatic contrast that cannot be had (no gamma) is refused.
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the capabilities'
  // range, available by the image type, the model and Dither's value.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CContrastManualTag : public SDKDeviceTagT<CContrastManualTag, SDKTagContrastManualC> {
 public:
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  // Read on the scan thread: its stored value against the capabilities'
  // range, available by the image type or the automatic part.
  bool ScanValueFromTagsOnly() override { return true; }
};
