// Framework level of the standard tags: their number and persistence. A tag
// family that adds behaviour replaces its line with a class of its own
// deriving from the same base.
#pragma once

#include "sdklib/sdktags.h"
#include "tags/sdktaglevels.h"
#include "tags/tagnumbers.h"

class SDKTagConfigurationsC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kConfigurations, false> {};
class SDKTagConfig_1C : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kConfig_1, false> {};
class SDKTagScannerIDC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kScannerID, false> {};
class SDKTagRescanC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kRescan, false> {};
class SDKTagDefaultPageSizeC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kDefaultPageSize, false> {};
class SDKTagFeederC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kFeeder, false> {};
class SDKTagScanTypeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanType, true> {};
class SDKTagTwainScanModeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kTwainScanMode, true> {};
class SDKTagManualFeedC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kManualFeed, true> {};
class SDKTagManualTimeoutC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kManualTimeout, true> {};
class SDKTagNopageTimeoutC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kNopageTimeout, true> {};
class SDKTagMaxPagesC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kMaxPages, false> {};
class SDKTagScanAheadC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanAhead, false> {};
class SDKTagScanAheadMaxPagesC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanAheadMaxPages, false> {};
class SDKTagScanAheadPagesC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanAheadPages, false> {};
class SDKTagWindowC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kWindow, false> {};
class SDKTagSubWindowC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kSubWindow, false> {};
class SDKTagSubWindowCountC : public SDKWindowOnlyIndexedT<SDKTagFrameworkT<SDKTagLongC, sdktagno::kSubWindowCount, true>> {};
class SDKTagWindowCountFrontC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kWindowCountFront, true> {};
class SDKTagWindowCountBackC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kWindowCountBack, true> {};
class SDKTagPageSizeC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kPageSize, true> {};
class SDKTagXResolutionC : public SDKTagFrameworkT<SDKTagRationalC, sdktagno::kXResolution, true> {};
class SDKTagYResolutionC : public SDKTagFrameworkT<SDKTagRationalC, sdktagno::kYResolution, true> {};
class SDKTagScanOrientationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanOrientation, true> {};
class SDKTagDataOrientationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kDataOrientation, true> {};
class SDKTagPageOrientationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPageOrientation, false> {};
class SDKTagFeedOrientationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kFeedOrientation, false> {};
class SDKTagTotalOrientationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kTotalOrientation, false> {};
class SDKTagSnapCoordsC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kSnapCoords, true> {};
class SDKTagUnitsC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kUnits, true> {};
class SDKTagXPositionInchC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagRationalC, sdktagno::kXPositionInch, true>> {};
class SDKTagYPositionInchC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagRationalC, sdktagno::kYPositionInch, true>> {};
class SDKTagImageWidthInchC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagRationalC, sdktagno::kImageWidthInch, true>> {};
class SDKTagImageLengthInchC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagRationalC, sdktagno::kImageLengthInch, true>> {};
class SDKTagXPositionC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagLongC, sdktagno::kXPosition, false>> {};
class SDKTagYPositionC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagLongC, sdktagno::kYPosition, false>> {};
class SDKTagImageWidthC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagLongC, sdktagno::kImageWidth, false>> {};
class SDKTagImageLengthC : public SDKWindowIndexedT<SDKTagFrameworkT<SDKTagLongC, sdktagno::kImageLength, false>> {};
class SDKTagModeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kMode, false> {};
class SDKTagSamplesPerPixelC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kSamplesPerPixel, true> {};
class SDKTagBitsPerSampleC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBitsPerSample, true> {};
class SDKTagPhotoMetricC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPhotoMetric, true> {};
class SDKTagScanBitsPerPixelC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kScanBitsPerPixel, true> {};
class SDKTagModeLimitC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kModeLimit, false> {};
class SDKTagCompressionC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kCompression, false> {};
class SDKTagGroup3OptionsC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kGroup3Options, false> {};
class SDKTagKFactorC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kKFactor, false> {};
class SDKTagPlanarConfigurationC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPlanarConfiguration, false> {};
class SDKTagFillOrderC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kFillOrder, false> {};
class SDKTagDitherC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kDither, true> {};
class SDKTagColorReductMethodC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kColorReductMethod, true> {};
class SDKTagColorMapC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kColorMap, true> {};
class SDKTagBrightnessAutoC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBrightnessAuto, true> {};
class SDKTagBrightnessManualC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBrightnessManual, true> {};
class SDKTagBrightnessC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBrightness, false> {};
class SDKTagContrastAutoC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kContrastAuto, true> {};
class SDKTagContrastManualC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kContrastManual, true> {};
class SDKTagContrastC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kContrast, false> {};
class SDKTagPreviewResolutionC : public SDKTagFrameworkT<SDKTagRationalC, sdktagno::kPreviewResolution, false> {};
class SDKTagPreviewModeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPreviewMode, true> {};
class SDKTagPreviewSpeedC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPreviewSpeed, true> {};
class SDKTagPreviewCallbackC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kPreviewCallback, false> {};
class SDKTagMoreSettingsC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kMoreSettings, false> {};
class SDKTagExtendedDialogC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kExtendedDialog, false> {};
class SDKTagYieldProcC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kYieldProc, false> {};
class SDKTagUseOldAffectsC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kUseOldAffects, false> {};
class SDKTagBufsizeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBufsize, false> {};
class SDKTagMaxTimeC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kMaxTime, false> {};
class SDKTagBellC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kBell, false> {};
class SDKTagFilterEnabledC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kFilterEnabled, true> {};
class SDKTagFilterParametersC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kFilterParameters, true> {};
class SDKTagFilterConfigureDlgC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kFilterConfigureDlg, false> {};
class SDKTagSoftwareFeaturesC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kSoftwareFeatures, false> {};
class SDKTagDisableTimerC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kDisableTimer, false> {};
class SDKTagWiaHandleC : public SDKTagFrameworkT<SDKTagAsciiC, sdktagno::kWiaHandle, false> {};
class SDKTagJobSepDetectedC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kJobSepDetected, false> {};
class SDKTagDetectJobSepC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kDetectJobSep, true> {};
