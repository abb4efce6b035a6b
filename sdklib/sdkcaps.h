// Capability data of a driver, built from the current model's group of the
// default-value table, and the window geometry computed from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdklib/sdkchoic.h"
#include "sdklib/sdkdefv.h"
#include "sdklib/sdkvalue.h"

// Image-type values: byte 0 bits per sample, byte 1 samples per pixel,
// byte 2 colour reduction method, byte 3 bits per pixel of the colour scan a
// fixed palette is made from.
bool IsLimitedImageType(long imageType);

// What the geometry reads of the tags, filled by the driver (application or
// scan side alike).
struct SDKGeometryInputs {
  long scanOrientation = 1;  // 1 when the driver has no such tag
  long dataOrientation = 1;
  long bitsPerSample = 1;
  SDKRationalC xResolution{200}, yResolution{200};
  SDKRationalC xPosition, yPosition;     // inches
  SDKRationalC imageWidth, imageLength;  // inches
  long pageWidthPacked = 0;              // FindAscii of the PageSize choice: the width
  long pageLengthPacked = 0;             // ... and its extra word, the length
};

struct SDKResolutionRecord {
  long kind = 0;  // 0 range {default, min, max, step}; 1 list {default, values...}; else none
  long count = 0;
  std::vector<SDKRationalC> values;
};

class SDKCapabilitiesC {
 public:
  // Fills everything from the table; allowFeatureBit answers the driver's
  // AllowFeatureBit for the feature word. A parse error of a page-size text
  // propagates; the lists built so far stay.
  void Build(const SDKDefaultValuesC& dv, const std::function<bool(long)>& allowFeatureBit);
  void BuildPageSizeList(const SDKDefaultValuesC& dv);

  // Geometry. Axis 1 is X (width), 0 is Y (length); scanner axis 0 is the
  // scanner's X axis, 1 its Y axis.
  static long GetPaddedBitsPerSample(long bitsPerSample);
  long GetPositionStep(long scannerAxis, long bitsPerSample) const;
  long GetExtentStep(long scannerAxis, long bitsPerSample) const;
  static bool RunsAlongScannerX(long so, long dO, long axis) { return ((so ^ dO ^ axis) & 1) == 1; }
  bool IsPageRotatable(bool pageSizeAvailable, long pageLengthPacked) const;
  void GetAreaLimits(long axis, const SDKGeometryInputs& in, SDKRationalC* min, SDKRationalC* max) const;
  void GetPixelGrid(long axis, const SDKGeometryInputs& in, long* minExt, long* maxExt, long* extentStep,
                    long* positionStep) const;
  long GetPixelGeometry(long axis, bool extent, const SDKGeometryInputs& in) const;
  long GetDevicePixelGeometry(long axis, bool extent, const SDKGeometryInputs& in) const;

  // The image type of a pixel format: 2 for three samples; else 0 for one
  // bit or less; else 2 for a palette image (a palette flag and colour
  // reduction bit 0 set, photometric 3); else 1.
  long ImageKind(long samplesPerPixel, long bitsPerSample, long photometric) const;

  // The data, as the tags read it. Image type t: 0 bitonal, 1 gray, 2 colour.
  static constexpr long kBitonal = 0, kGray = 1, kColour = 2;
  unsigned long imageTypeMask = 0;
  std::vector<long> samplesPerPixel;
  std::vector<long> bitsPerSample[2], limitedBitsPerSample[2];
  std::vector<long> imageTypes;  // palette types at the end
  long paletteTypeCount = 0;
  std::vector<long> limitedImageTypes;
  bool palette4 = false, palette8 = false, palette6Colour = false, gray4Emulation = false;
  long photometric[3] = {0, 1, 1};
  std::vector<long> compressions[3];
  bool group4 = false, group3OneD = false, group3TwoD = false, jbigGray = false, jbigBitonal = false, jpeg = false,
       jpegGray = false;
  std::vector<long> planar;
  bool chunky = false;
  long fillOrder = 1, lineAlignment = 1;
  std::vector<SDKChoiceTextEntry> ditherNames;
  std::vector<SDKChoiceTextEntry> pageSizes;
  SDKChoiceTextEntry defaultPageSize;
  SDKRationalC minX, maxX, minY, maxY;
  long minPixelsX = 0, maxPixelsX = 0, minPixelsY = 0, maxPixelsY = 0, pixelCapX = 0, pixelCapY = 0;
  long positionStep[2] = {1, 1}, extentStep[2] = {1, 1};
  bool brightnessAdjustable[3] = {}, contrastAdjustable[3] = {};
  long brightnessMax = 255, brightnessAutoOffered = 0, brightnessPreset[3] = {115, 128, 150};
  long contrastMax = 255, contrastAutoOffered = 0;
  SDKResolutionRecord resolutions[6];
  SDKRationalC previewResolution[3];
  long previewMode[3] = {};
  long windowLimit = 5, byteLimit = 2048 * 1024, pageLimit = 500;
  long featureWord = 37;
  std::vector<long> scanTypes;
  long feederCapability = 0;
  long manualTimeoutMin = 3, manualTimeoutMax = 60, manualTimeoutDefault = 30;
  bool orientationAdjust = false, rotationCapability = true;
  long softwareRotation = 1, userAxesWindow = 1, softwareFeatures = 0;
  bool softwareThresholding = false;
  long colourReduction = 0;
};
