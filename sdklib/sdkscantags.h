// Tag numbers that travel through the scan queue: the image description tags
// the stages follow, and the private numbers that drive the stages and never
// reach the application.
#pragma once

#include <cstdint>

namespace sdk::tag {

inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kFillOrder = 266;
inline constexpr std::uint16_t kOrientation = 274;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kGroup3Options = 292;
inline constexpr std::uint16_t kColorMap = 320;
inline constexpr std::uint16_t kContrast = 0x501;
inline constexpr std::uint16_t kFeeder = 0x503;
inline constexpr std::uint16_t kScanAhead = 0x50D;
inline constexpr std::uint16_t kScanType = 0x514;
inline constexpr std::uint16_t kScanAheadMaxPages = 0x57C;
inline constexpr std::uint16_t kDetectJobSep = 0x5A7;
inline constexpr std::uint16_t kJobSepDetected = 0x5A8;
inline constexpr std::uint16_t kControlSheet = 0x1060;
inline constexpr std::uint16_t kManualFeed = 0x1061;
inline constexpr std::uint16_t kNoPageTimeout = 0x14F1;
inline constexpr std::uint16_t kBrightness = 0x502;
inline constexpr std::uint16_t kWindow = 0x69A;
inline constexpr std::uint16_t kColorReductionMethod = 0x103F;
inline constexpr std::uint16_t kThresholdType = 0x1045;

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
