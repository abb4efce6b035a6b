// Tag numbers that travel through the scan queue, under the scan engine's
// names: the image description tags the stages follow, and the private
// numbers that drive the stages and never reach the application.
#pragma once

#include <cstdint>

#include "isis/tagnumbers.h"

namespace sdk::tag {

inline constexpr std::uint16_t kImageWidth = TAG_IMAGEWIDTH;
inline constexpr std::uint16_t kImageLength = TAG_IMAGELENGTH;
inline constexpr std::uint16_t kBitsPerSample = TAG_BITSPERSAMPLE;
inline constexpr std::uint16_t kCompression = TAG_COMPRESSION;
inline constexpr std::uint16_t kPhotometric = TAG_PHOTOMETRICINTERPRETATION;
inline constexpr std::uint16_t kFillOrder = TAG_FILLORDER;
inline constexpr std::uint16_t kOrientation = TAG_ORIENTATION;
inline constexpr std::uint16_t kSamplesPerPixel = TAG_SAMPLESPERPIXEL;
inline constexpr std::uint16_t kXResolution = TAG_XRESOLUTION;
inline constexpr std::uint16_t kYResolution = TAG_YRESOLUTION;
inline constexpr std::uint16_t kPlanarConfiguration = TAG_PLANARCONFIGURATION;
inline constexpr std::uint16_t kGroup3Options = TAG_GROUP3OPTIONS;
inline constexpr std::uint16_t kColorMap = TAG_COLORMAP;
inline constexpr std::uint16_t kContrast = TAG_CONTRAST;
inline constexpr std::uint16_t kFeeder = TAG_FEEDER;
inline constexpr std::uint16_t kScanAhead = TAG_SCANAHEAD;
inline constexpr std::uint16_t kScanType = TAG_SCANTYPE;
inline constexpr std::uint16_t kScanAheadMaxPages = TAG_SCANAHEAD_MAXPAGES;
inline constexpr std::uint16_t kDetectJobSep = TAG_DETECTJOBSEP;
inline constexpr std::uint16_t kJobSepDetected = TAG_JOBSEPDETECTED;
inline constexpr std::uint16_t kControlSheet = TAG_CONTROLSHEET;
inline constexpr std::uint16_t kManualFeed = TAG_MANUALFEED;
inline constexpr std::uint16_t kNoPageTimeout = TAG_NOPAGE_TIMEOUT;
inline constexpr std::uint16_t kBrightness = TAG_BRIGHTNESS;
inline constexpr std::uint16_t kWindow = TAG_WINDOW;
inline constexpr std::uint16_t kColorReductionMethod = TAG_COLORREDUCTIONMETHOD;
inline constexpr std::uint16_t kThresholdType = TAG_THRESHOLDTYPE;

// Private numbers.
inline constexpr std::uint16_t kThresholder = 0x7837;        // address of the driver's thresholder object
inline constexpr std::uint16_t kThreshSeparate = 0x7838;     // thresholded image as a second window
inline constexpr std::uint16_t kThreshWindow = 0x7839;       // window value of that second window
inline constexpr std::uint16_t kThreshPhotometric = 0x783A;  // photometric of the thresholded output
inline constexpr std::uint16_t kNibblePack = 0x783B;         // pack 8-bit grey into 4-bit
inline constexpr std::uint16_t kLineAlignment = 0xA05F;      // byte multiple the device pads lines to

// TAG_FEEDER bits.
inline constexpr std::int32_t kFeederPresent = 0x1;
inline constexpr std::int32_t kFlatbedPresent = 0x2;
inline constexpr std::int32_t kFeederSensesPaper = 0x10000;
inline constexpr std::int32_t kFeederPreferred = 0x40000;
inline constexpr std::int32_t kFeederCanStop = 0x8000000;

// TAG_SCANTYPE values.
inline constexpr std::int32_t kScanAutomatic = 0;
inline constexpr std::int32_t kScanFlatbed = 2;
inline constexpr std::int32_t kScanFeeder = 3;
inline constexpr std::int32_t kScanDuplexFront = 4;
inline constexpr std::int32_t kScanDuplexBack = 5;
inline constexpr std::int32_t kScanBackOnly = 6;

inline constexpr std::int32_t kCompressionNone = 1;
inline constexpr std::int32_t kCompressionJpeg = 6;
inline constexpr std::int32_t kPlanarLinePlanes = 5000;  // one line per colour plane

}  // namespace sdk::tag
