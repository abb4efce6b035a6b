// Device level of every tag. Standard tags derive from their framework
// level; device tags carry their number and persistence here. A tag that
// needs device behaviour replaces its line with a class of its own.
#pragma once

#include <memory>
#include <string>

#include "sdklib/sdkchoic.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdkdef.h"
// The scanner's own tags.
#include "tags/devtagblank.h"
#include "tags/devtagcolour.h"
#include "tags/devtagmode.h"
#include "tags/devtagpage.h"
#include "tags/devtagpatch.h"
#include "tags/devtagservice.h"
#include "tags/preference.h"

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
class CPageSizeTag : public SDKDeviceTagT<CPageSizeTag, SDKTagPageSizeC> {
 public:
  // Read on the scan thread: the stored name held against the page-size list of the capabilities.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CYResolutionTag : public SDKDeviceTagT<CYResolutionTag, SDKTagYResolutionC> {
 public:
  // Read on the scan thread: its own or XResolution's value against the image type's resolution record.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CScanOrientationTag : public SDKDeviceTagT<CScanOrientationTag, SDKTagScanOrientationC> {
 public:
  // Read on the scan thread: its stored value against the rotation capability and the page size.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CDataOrientationTag : public SDKDeviceTagT<CDataOrientationTag, SDKTagDataOrientationC> {
 public:
  // Read on the scan thread: its stored value or ScanOrientation's, against the image type.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CPageOrientationTag : public SDKDeviceTagT<CPageOrientationTag, SDKTagPageOrientationC> {};
class CFeedOrientationTag : public SDKDeviceTagT<CFeedOrientationTag, SDKTagFeedOrientationC> {};
class CTotalOrientationTag : public SDKDeviceTagT<CTotalOrientationTag, SDKTagTotalOrientationC> {};
class CSnapCoordsTag : public SDKDeviceTagT<CSnapCoordsTag, SDKTagSnapCoordsC> {};
class CXPositionInchTag : public SDKDeviceTagT<CXPositionInchTag, SDKTagXPositionInchC> {};
class CYPositionInchTag : public SDKDeviceTagT<CYPositionInchTag, SDKTagYPositionInchC> {};
class CImageWidthInchTag : public SDKDeviceTagT<CImageWidthInchTag, SDKTagImageWidthInchC> {
 public:
  // Keeps a width the scanner can scan across at the current resolution.
  void SetRational(long index, const SDKRationalC& value) override;
};
class CImageLengthInchTag : public SDKDeviceTagT<CImageLengthInchTag, SDKTagImageLengthInchC> {};
class CXPositionTag : public SDKDeviceTagT<CXPositionTag, SDKTagXPositionC> {};
class CYPositionTag : public SDKDeviceTagT<CYPositionTag, SDKTagYPositionC> {};
class CImageWidthTag : public SDKDeviceTagT<CImageWidthTag, SDKTagImageWidthC> {};
class CImageLengthTag : public SDKDeviceTagT<CImageLengthTag, SDKTagImageLengthC> {};
class CModeTag : public SDKDeviceTagT<CModeTag, SDKTagModeC> {};
class CPhotoMetricTag : public SDKDeviceTagT<CPhotoMetricTag, SDKTagPhotoMetricC> {
 public:
  // The plain store: the application sets it at every page.
  bool WritesOnlyStoredValues() override { return true; }
};
class CScanBitsPerPixelTag : public SDKDeviceTagT<CScanBitsPerPixelTag, SDKTagScanBitsPerPixelC> {};
class CCompressionTag : public SDKDeviceTagT<CCompressionTag, SDKTagCompressionC> {
 public:
  // Read on the scan thread: the image type, the orientations and the option switches against the capabilities.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CGroup3OptionsTag : public SDKDeviceTagT<CGroup3OptionsTag, SDKTagGroup3OptionsC> {};
class CKFactorTag : public SDKDeviceTagT<CKFactorTag, SDKTagKFactorC> {};
class CPlanarConfigurationTag : public SDKDeviceTagT<CPlanarConfigurationTag, SDKTagPlanarConfigurationC> {
 public:
  // The plain store: the application sets it at every colour page.
  bool WritesOnlyStoredValues() override { return true; }
};
class CFillOrderTag : public SDKDeviceTagT<CFillOrderTag, SDKTagFillOrderC> {};
class CColorReductMethodTag : public SDKDeviceTagT<CColorReductMethodTag, SDKTagColorReductMethodC> {};
class CColorMapTag : public SDKDeviceTagT<CColorMapTag, SDKTagColorMapC> {};
class CBrightnessTag : public SDKDeviceTagT<CBrightnessTag, SDKTagBrightnessC> {
 public:
  // Read on the scan thread: made from its two parts and their choices.
  bool ScanValueFromTagsOnly() override { return true; }
};
class CContrastTag : public SDKDeviceTagT<CContrastTag, SDKTagContrastC> {
 public:
  // Read on the scan thread: made from its two parts and their choices.
  bool ScanValueFromTagsOnly() override { return true; }
};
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
