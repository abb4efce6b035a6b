// Device tags of gamma, dropout and emphasis colours, edge emphasis, colour
// smoothing and text enhancement.
#pragma once

#include "tags/devtagmode.h"
#include "tags/sdktagtone.h"

class CGammaTag : public SDKDevTagT<CGammaTag, SDKDevLongT<sdktagno::kGamma, true>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<0, 1>(h, 0); }
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  void RestoreValue() override;
};

// Which of the scanner's gamma tables a gamma send addresses.
class CGammaColorTag : public SDKDevTagT<CGammaColorTag, SDKDevLongT<sdktagno::kGammaColor, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// A gamma table: any element value, 256 elements by default.
template <class Self, uint16_t Number>
class SDKGammaTableT : public SDKDevTagT<Self, SDKDevLongT<Number, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 256)); }
};
// A gamma table's length: 256 only.
template <class Self, uint16_t Number>
class SDKGammaLengthT : public SDKDevTagT<Self, SDKDevLongT<Number, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<256>(h, 256); }
};
class CGammaTableRedTag : public SDKGammaTableT<CGammaTableRedTag, sdktagno::kGammaTableRed> {};
class CGammaTableGreenTag : public SDKGammaTableT<CGammaTableGreenTag, sdktagno::kGammaTableGreen> {};
class CGammaTableBlueTag : public SDKGammaTableT<CGammaTableBlueTag, sdktagno::kGammaTableBlue> {};
class CGammaTableGreyTag : public SDKGammaTableT<CGammaTableGreyTag, sdktagno::kGammaTableGrey> {};
class CGammaLengthRedTag : public SDKGammaLengthT<CGammaLengthRedTag, sdktagno::kGammaLengthRed> {};
class CGammaLengthGreenTag : public SDKGammaLengthT<CGammaLengthGreenTag, sdktagno::kGammaLengthGreen> {};
class CGammaLengthBlueTag : public SDKGammaLengthT<CGammaLengthBlueTag, sdktagno::kGammaLengthBlue> {};
class CGammaLengthGreyTag : public SDKGammaLengthT<CGammaLengthGreyTag, sdktagno::kGammaLengthGrey> {};

class CEdgeEmphasisIntensityTag
    : public SDKPanelTagT<CEdgeEmphasisIntensityTag, SDKDevLongT<sdktagno::kEdgeEmphasisIntensity, true>, 1, 0x8000> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { SDKDevList<1, 2, 3, 4, 5>(h, 3); }
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetTwainInfo() override;
};

class CColorEmphasisTag
    : public SDKPanelTagT<CColorEmphasisTag, SDKDevLongT<sdktagno::kColorEmphasis, true>, 1, 0, 0x2> {
 public:
  bool IsAvailable() override { return Host().ColorEmphasisCapable(); }
  void GetChoice(SDKChoicePtrC& h) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
  long GetTwainInfo() override;
};

// Dropout colour in the low 16 bits, emphasis colour in the high 16 bits.
class CDropOutExTag : public SDKDevTagT<CDropOutExTag, SDKDevLongT<sdktagno::kDropOutEx, false>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

// The dialog's view of DropOutEx, offered while the image is not colour.
class CDropOutForDlgTag : public SDKDevTagT<CDropOutForDlgTag, SDKDevLongT<sdktagno::kDropOutForDlg, false>>,
                          protected SDKToneLinksC {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetChoiceText(long index, unsigned long mask) override;

 private:
  SDKTagLinkC m_dropOutEx{"DropOutEx"};
};

// Scanner-side smoothing of colour pages.
class CColorSmoothingTag
    : public SDKPanelTagT<CColorSmoothingTag, SDKDevLongT<sdktagno::kColorSmoothing, true>, 1, 0, 0x4> {
 public:
  bool IsAvailable() override { return Host().ColorSmoothingCapable(); }
  void GetChoice(SDKChoicePtrC& h) override;
  long GetTwainInfo() override;
};

// A mirror of BrightnessAuto for black-and-white pages. Hidden from hosts
// whose settings switch it off (number 0).
class CTextEnhanceTag : public SDKDevTagT<CTextEnhanceTag, SDKDevLongT<sdktagno::kTextEnhance, false>>,
                        protected SDKToneLinksC {
 public:
  uint16_t GetTagNumber() override;
  bool IsAvailable() override { return ToneImageType(this) == 0; }
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetTwainInfo() override;

 private:
  SDKTagLinkC m_brightnessAuto{"BrightnessAuto"};
};

// The text-enhancement method: 0 the engine, 1 the table binarizer.
class CTextEnhancedModeTag : public SDKDevTagT<CTextEnhancedModeTag, SDKDevLongT<sdktagno::kTextEnhancedMode, true>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override;
  long GetTwainInfo() override;
};

class CTextEnhancedBrightnessTag
    : public SDKDevTagT<CTextEnhancedBrightnessTag, SDKDevLongT<sdktagno::kTextEnhancedBrightness, true>> {
 public:
  bool IsAvailable() override { return LongOf("TextEnhance") != 0; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 1, 255, 1, 128); }
  void SetLong(long index, long value) override;
  long GetDisabledValue() override { return 128; }
  long GetTwainInfo() override;
  // The brightness offset of text enhancement: 50 for 1 down to -50 for 255.
  int GetBrightnessOffset();
};

// The brightness control of the extended dialogs: the text-enhancement
// brightness while text enhancement is on, else the manual brightness.
class CBrightnessExTag : public SDKDevTagT<CBrightnessExTag, SDKDevLongT<sdktagno::kBrightnessEx, false>> {
 public:
  bool IsAvailable() override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  std::string GetValueText(long index, unsigned long mask) override;
  long GetDisabledValue() override;

 private:
  SDKTagBaseC& Shown();
};
