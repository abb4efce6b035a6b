// Device level of every tag. Standard tags derive from their framework
// level; device tags carry their number and persistence here. A tag that
// needs device behaviour replaces its line with a class of its own.
#pragma once

#include <memory>
#include <string>

#include "sdklib/sdkchoic.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdkdef.h"

// A page counter kept in the device class, not in the value store: every
// index reads the counter; a negative value is stored as 0.
template <class Self, uint16_t Number>
class SDKDeviceCounterTagT : public SDKDeviceTagT<Self, SDKTagFrameworkT<SDKTagLongC, Number, false>> {
 public:
  long GetLong(long) override { return m_lCounter; }
  void SetLong(long, long value) override { m_lCounter = value < 0 ? 0 : static_cast<int32_t>(value); }
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(0L), SDKRationalC(2147483647L), SDKRationalC(1),
                                            SDKRationalC(0L)));
  }

 private:
  int32_t m_lCounter = 0;
};

class CConfigurationsTag : public SDKDeviceTagT<CConfigurationsTag, SDKTagConfigurationsC> {};
class CConfig_1Tag : public SDKDeviceTagT<CConfig_1Tag, SDKTagConfig_1C> {};
class CScannerIDTag : public SDKDeviceTagT<CScannerIDTag, SDKTagScannerIDC> {};
class CRescanTag : public SDKDeviceTagT<CRescanTag, SDKTagRescanC> {};
class CDefaultPageSizeTag : public SDKDeviceTagT<CDefaultPageSizeTag, SDKTagDefaultPageSizeC> {};
class CFeederTag : public SDKDeviceTagT<CFeederTag, SDKTagFeederC> {};
class CMaxPagesTag : public SDKDeviceTagT<CMaxPagesTag, SDKTagMaxPagesC> {};
class CScanAheadMaxPagesTag : public SDKDeviceTagT<CScanAheadMaxPagesTag, SDKTagScanAheadMaxPagesC> {};
class CScanAheadPagesTag : public SDKDeviceTagT<CScanAheadPagesTag, SDKTagScanAheadPagesC> {};
class CSubWindowTag : public SDKDeviceTagT<CSubWindowTag, SDKTagSubWindowC> {};
class CSubWindowCountTag : public SDKDeviceTagT<CSubWindowCountTag, SDKTagSubWindowCountC> {};
class CWindowCountFrontTag : public SDKDeviceTagT<CWindowCountFrontTag, SDKTagWindowCountFrontC> {};
class CWindowCountBackTag : public SDKDeviceTagT<CWindowCountBackTag, SDKTagWindowCountBackC> {};
class CPageSizeTag : public SDKDeviceTagT<CPageSizeTag, SDKTagPageSizeC> {};
class CYResolutionTag : public SDKDeviceTagT<CYResolutionTag, SDKTagYResolutionC> {};
class CScanOrientationTag : public SDKDeviceTagT<CScanOrientationTag, SDKTagScanOrientationC> {};
class CDataOrientationTag : public SDKDeviceTagT<CDataOrientationTag, SDKTagDataOrientationC> {};
class CPageOrientationTag : public SDKDeviceTagT<CPageOrientationTag, SDKTagPageOrientationC> {};
class CFeedOrientationTag : public SDKDeviceTagT<CFeedOrientationTag, SDKTagFeedOrientationC> {};
class CTotalOrientationTag : public SDKDeviceTagT<CTotalOrientationTag, SDKTagTotalOrientationC> {};
class CSnapCoordsTag : public SDKDeviceTagT<CSnapCoordsTag, SDKTagSnapCoordsC> {};
class CXPositionInchTag : public SDKDeviceTagT<CXPositionInchTag, SDKTagXPositionInchC> {};
class CYPositionInchTag : public SDKDeviceTagT<CYPositionInchTag, SDKTagYPositionInchC> {};
class CImageWidthInchTag : public SDKDeviceTagT<CImageWidthInchTag, SDKTagImageWidthInchC> {};
class CImageLengthInchTag : public SDKDeviceTagT<CImageLengthInchTag, SDKTagImageLengthInchC> {};
class CXPositionTag : public SDKDeviceTagT<CXPositionTag, SDKTagXPositionC> {};
class CYPositionTag : public SDKDeviceTagT<CYPositionTag, SDKTagYPositionC> {};
class CImageWidthTag : public SDKDeviceTagT<CImageWidthTag, SDKTagImageWidthC> {};
class CImageLengthTag : public SDKDeviceTagT<CImageLengthTag, SDKTagImageLengthC> {};
class CModeTag : public SDKDeviceTagT<CModeTag, SDKTagModeC> {};
class CPhotoMetricTag : public SDKDeviceTagT<CPhotoMetricTag, SDKTagPhotoMetricC> {};
class CScanBitsPerPixelTag : public SDKDeviceTagT<CScanBitsPerPixelTag, SDKTagScanBitsPerPixelC> {};
class CCompressionTag : public SDKDeviceTagT<CCompressionTag, SDKTagCompressionC> {};
class CGroup3OptionsTag : public SDKDeviceTagT<CGroup3OptionsTag, SDKTagGroup3OptionsC> {};
class CKFactorTag : public SDKDeviceTagT<CKFactorTag, SDKTagKFactorC> {};
class CPlanarConfigurationTag : public SDKDeviceTagT<CPlanarConfigurationTag, SDKTagPlanarConfigurationC> {};
class CFillOrderTag : public SDKDeviceTagT<CFillOrderTag, SDKTagFillOrderC> {};
class CColorReductMethodTag : public SDKDeviceTagT<CColorReductMethodTag, SDKTagColorReductMethodC> {};
class CColorMapTag : public SDKDeviceTagT<CColorMapTag, SDKTagColorMapC> {};
class CBrightnessTag : public SDKDeviceTagT<CBrightnessTag, SDKTagBrightnessC> {};
class CContrastTag : public SDKDeviceTagT<CContrastTag, SDKTagContrastC> {};
class CPreviewResolutionTag : public SDKDeviceTagT<CPreviewResolutionTag, SDKTagPreviewResolutionC> {};
class CPreviewModeTag : public SDKDeviceTagT<CPreviewModeTag, SDKTagPreviewModeC> {};
class CPreviewSpeedTag : public SDKDeviceTagT<CPreviewSpeedTag, SDKTagPreviewSpeedC> {};
class CPreviewCallbackTag : public SDKDeviceTagT<CPreviewCallbackTag, SDKTagPreviewCallbackC> {};
class CMoreSettingsTag : public SDKDeviceTagT<CMoreSettingsTag, SDKTagMoreSettingsC> {};
class CExtendedDialogTag : public SDKDeviceTagT<CExtendedDialogTag, SDKTagExtendedDialogC> {};
class CYieldProcTag : public SDKDeviceTagT<CYieldProcTag, SDKTagYieldProcC> {};
class CUseOldAffectsTag : public SDKDeviceTagT<CUseOldAffectsTag, SDKTagUseOldAffectsC> {};
class CBufsizeTag : public SDKDeviceTagT<CBufsizeTag, SDKTagBufsizeC> {};
class CBellTag : public SDKDeviceTagT<CBellTag, SDKTagBellC> {};
class CFilterEnabledTag : public SDKDeviceTagT<CFilterEnabledTag, SDKTagFilterEnabledC> {};
class CFilterParametersTag : public SDKDeviceTagT<CFilterParametersTag, SDKTagFilterParametersC> {};
class CFilterConfigureDlgTag : public SDKDeviceTagT<CFilterConfigureDlgTag, SDKTagFilterConfigureDlgC> {};
class CSoftwareFeaturesTag : public SDKDeviceTagT<CSoftwareFeaturesTag, SDKTagSoftwareFeaturesC> {};
class CDisableTimerTag : public SDKDeviceTagT<CDisableTimerTag, SDKTagDisableTimerC> {};
class CWiaHandleTag : public SDKDeviceTagT<CWiaHandleTag, SDKTagWiaHandleC> {};
class CTwainScanModeExTag : public SDKDeviceTagT<CTwainScanModeExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainScanModeEx, false>> {};
class CResolutionExTag : public SDKDeviceTagT<CResolutionExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kResolutionEx, false>> {};
class CModeExTag : public SDKDeviceTagT<CModeExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kModeEx, false>> {};
class CTransparencyTypeTag : public SDKDeviceTagT<CTransparencyTypeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTransparencyType, true>> {};
class CUserPreferenceTag : public SDKDeviceTagT<CUserPreferenceTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kUserPreference, false>> {};
class CUserPreferenceEnabledTag : public SDKDeviceTagT<CUserPreferenceEnabledTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kUserPreferenceEnabled, false>> {};
class CDetectPageSizeTag : public SDKDeviceTagT<CDetectPageSizeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDetectPageSize, false>> {};
class CDetectPageSizeExTag : public SDKDeviceTagT<CDetectPageSizeExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDetectPageSizeEx, true>> {};
class CPageSizeOriginalTag : public SDKDeviceTagT<CPageSizeOriginalTag, SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kPageSizeOriginal, false>> {};
class CImageWidthOriginalTag : public SDKDeviceTagT<CImageWidthOriginalTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kImageWidthOriginal, false>> {};
class CImageLengthOriginalTag : public SDKDeviceTagT<CImageLengthOriginalTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kImageLengthOriginal, false>> {};
class CXPositionOriginalTag : public SDKDeviceTagT<CXPositionOriginalTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kXPositionOriginal, false>> {};
class CYPositionOriginalTag : public SDKDeviceTagT<CYPositionOriginalTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kYPositionOriginal, false>> {};
class CRestorePageSizeTag : public SDKDeviceTagT<CRestorePageSizeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kRestorePageSize, false>> {};
class CTwainButtonVisibleTag : public SDKDeviceTagT<CTwainButtonVisibleTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainButtonVisible, false>> {};
class CScanSideTag : public SDKDeviceTagT<CScanSideTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanSide, false>> {};
class CBlankSkipTag : public SDKDeviceTagT<CBlankSkipTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBlankSkip, true>> {};
class CBlankSkipOriginalTag : public SDKDeviceTagT<CBlankSkipOriginalTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBlankSkipOriginal, false>> {};
class CBlankSkipSliceTag : public SDKDeviceTagT<CBlankSkipSliceTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBlankSkipSlice, true>> {};
class CBlankSkipSliceExTag : public SDKDeviceTagT<CBlankSkipSliceExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBlankSkipSliceEx, false>> {};
class CBitsPerSampleOfScannerTag : public SDKDeviceTagT<CBitsPerSampleOfScannerTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBitsPerSampleOfScanner, false>> {};
class CJobSepDetectedTag : public SDKDeviceTagT<CJobSepDetectedTag, SDKTagJobSepDetectedC> {};
class CDetectJobSepTag : public SDKDeviceTagT<CDetectJobSepTag, SDKTagDetectJobSepC> {};
class CAutoNewFileTag : public SDKDeviceTagT<CAutoNewFileTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kAutoNewFile, true>> {};
class CAutoStartDelayTag : public SDKDeviceTagT<CAutoStartDelayTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kAutoStartDelay, true>> {};
class CScanningSpeedTag : public SDKDeviceTagT<CScanningSpeedTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanningSpeed, true>> {};
class CScanFastAddOneLineTag : public SDKDeviceTagT<CScanFastAddOneLineTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanFastAddOneLine, false>> {};
class CDeskewTag : public SDKDeviceTagT<CDeskewTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDeskew, true>> {};
class CMarginTag : public SDKDeviceTagT<CMarginTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kMargin, true>> {};
class CMarginLengthTag : public SDKDeviceTagT<CMarginLengthTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kMarginLength, true>> {};
class CDropOutTag : public SDKDeviceTagT<CDropOutTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDropOut, true>> {};
class CGammaColorTag : public SDKDeviceTagT<CGammaColorTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaColor, false>> {};
class CGammaTableRedTag : public SDKDeviceTagT<CGammaTableRedTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaTableRed, false>> {};
class CGammaTableGreenTag : public SDKDeviceTagT<CGammaTableGreenTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaTableGreen, false>> {};
class CGammaTableBlueTag : public SDKDeviceTagT<CGammaTableBlueTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaTableBlue, false>> {};
class CGammaTableGreyTag : public SDKDeviceTagT<CGammaTableGreyTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaTableGrey, false>> {};
class CGammaLengthRedTag : public SDKDeviceTagT<CGammaLengthRedTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaLengthRed, false>> {};
class CGammaLengthGreenTag : public SDKDeviceTagT<CGammaLengthGreenTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaLengthGreen, false>> {};
class CGammaLengthBlueTag : public SDKDeviceTagT<CGammaLengthBlueTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaLengthBlue, false>> {};
class CGammaLengthGreyTag : public SDKDeviceTagT<CGammaLengthGreyTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGammaLengthGrey, false>> {};
class CGammaTag : public SDKDeviceTagT<CGammaTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kGamma, true>> {};
class CEdgeEmphasisIntensityTag : public SDKDeviceTagT<CEdgeEmphasisIntensityTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kEdgeEmphasisIntensity, true>> {};
class CPatchcodeEnableTag : public SDKDeviceTagT<CPatchcodeEnableTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kPatchcodeEnable, true>> {};
class CPatchOrientationTag : public SDKDeviceTagT<CPatchOrientationTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kPatchOrientation, true>> {};
class CDetectPatchTypeTag : public SDKDeviceTagT<CDetectPatchTypeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDetectPatchType, true>> {};
class CTwainJobSepDetectedTag : public SDKDeviceTagT<CTwainJobSepDetectedTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainJobSepDetected, false>> {};
class CCropDetectTag : public SDKDeviceTagT<CCropDetectTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kCropDetect, true>> {};
class CCropMethodTag : public SDKDeviceTagT<CCropMethodTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kCropMethod, true>> {};
class CVZ4KAutoNewFileTag : public SDKDeviceTagT<CVZ4KAutoNewFileTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kVZ4KAutoNewFile, false>> {};
class CVZ4KBlankSkipTag : public SDKDeviceTagT<CVZ4KBlankSkipTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kVZ4KBlankSkip, false>> {};
class CVZ4KBlankSkipSliceTag : public SDKDeviceTagT<CVZ4KBlankSkipSliceTag, SDKTagFrameworkT<SDKTagRationalC, sdktagno::kVZ4KBlankSkipSlice, false>> {};
class CColorEmphasisTag : public SDKDeviceTagT<CColorEmphasisTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kColorEmphasis, true>> {};
class CDropOutExTag : public SDKDeviceTagT<CDropOutExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDropOutEx, false>> {};
// The dialog's view of DropOutEx: value, setter, choices and texts are
// DropOutEx's; it is offered only while the image is not colour.
class CDropOutForDlgTag : public SDKDeviceTagT<CDropOutForDlgTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDropOutForDlg, false>>,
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
// Scanner-side smoothing of colour pages; the panel program shows it.
class CColorSmoothingTag : public SDKDeviceTagT<CColorSmoothingTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kColorSmoothing, true>> {
 public:
  void SetLong(long index, long value) override;
  void RestoreValue() override;
  long GetDisabledValue() override { return 0; }
};
class CScannedPageCountTag : public SDKDeviceCounterTagT<CScannedPageCountTag, sdktagno::kScannedPageCount> {};
class CFeedCountTag : public SDKDeviceCounterTagT<CFeedCountTag, sdktagno::kFeedCount> {};
class CDocumentDetectedTag : public SDKDeviceTagT<CDocumentDetectedTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDocumentDetected, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override {
    static const long values[] = {0, 1};
    h.Set(std::make_unique<SDKChoiceLongListC>(2, values, 0));
  }
};
class CScannerTotalCounterTag : public SDKDeviceTagT<CScannerTotalCounterTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kScannerTotalCounter, false>> {};
// A mirror of BrightnessAuto: reads and offers what that tag reads and offers.
// Hidden from hosts whose settings switch it off (number 0).
class CTextEnhanceTag : public SDKDeviceTagT<CTextEnhanceTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTextEnhance, false>> {
 public:
  uint16_t GetTagNumber() override;
  long GetLong(long index) override;
  void SetLong(long index, long value) override;
  void GetChoice(SDKChoicePtrC& h) override;
  long GetDisabledValue() override { return 0; }

 private:
  SDKTagLinkC m_brightnessAuto{"BrightnessAuto"};
};
class CTextEnhancedModeTag : public SDKDeviceTagT<CTextEnhancedModeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTextEnhancedMode, true>> {};
class CTextEnhancedBrightnessTag : public SDKDeviceTagT<CTextEnhancedBrightnessTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTextEnhancedBrightness, true>> {
 public:
  // Offered while text enhancement is on.
  bool IsAvailable() override { return SDKTagLong0(m_textEnhance, this, 0) != 0; }
  void SetLong(long index, long value) override;
  void GetChoice(SDKChoicePtrC& h) override {
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(1), SDKRationalC(255), SDKRationalC(1), SDKRationalC(128)));
  }
  long GetDisabledValue() override { return 128; }

 private:
  SDKTagLinkC m_textEnhance{"TextEnhance"};
};
class CBrightnessExTag : public SDKDeviceTagT<CBrightnessExTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kBrightnessEx, false>> {};
class CRaiseErrorTag : public SDKDeviceTagT<CRaiseErrorTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kRaiseError, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 1)); }
};
class CDoTestUnitReadyTag : public SDKDeviceTagT<CDoTestUnitReadyTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kDoTestUnitReady, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, 0, 1)); }
};
class CFirmVersionTag : public SDKDeviceTagT<CFirmVersionTag, SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kFirmVersion, false>> {
 public:
  void GetChoice(SDKChoicePtrC& h) override { h.Set(std::make_unique<SDKChoiceAsciiCurrentC>(this, std::string(), 1)); }
};
class CInfoButtonTag : public SDKDeviceTagT<CInfoButtonTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kInfoButton, false>> {};
class CTagSpreadSizeTag : public SDKDeviceTagT<CTagSpreadSizeTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTagSpreadSize, true>> {};
class CTwainYieldProcTag : public SDKDeviceTagT<CTwainYieldProcTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainYieldProc, false>> {};
class CTwainBatchsepDlgTag : public SDKDeviceTagT<CTwainBatchsepDlgTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainBatchsepDlg, false>> {};
class CFeederAlignmentTag : public SDKDeviceTagT<CFeederAlignmentTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kFeederAlignment, false>> {};
class CLastPageSideTag : public SDKDeviceTagT<CLastPageSideTag, SDKTagFrameworkT<SDKTagLongC, sdktagno::kLastPageSide, false>> {};
