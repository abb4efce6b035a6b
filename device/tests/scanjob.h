// A scan job as the tags describe it, for the settings-block tests: page,
// resolution, image type and sides, turned into the geometry and settings
// inputs the driver would fill.
#pragma once

#include "device/geometry.h"
#include "device/scansettings.h"
#include "device/transfersizes.h"

namespace vz::testing {

// Turns a short description of a page into the two input structures the tests hand to the driver's
// code. The defaults give a one-sided black-and-white page, and a test changes the fields it is
// about. Resolution and page size reach the geometry inputs alone, image type and margin the
// settings inputs alone, while detectPageSize goes into both so that they agree.
enum class ImageType { BlackWhite, Diffusion, Grey, Colour };

struct ScanJob {
  int32_t resolution = 200;
  InchMeasure pageWidth{17, 2}, pageLength{11, 1};  // Letter
  ImageType type = ImageType::BlackWhite;
  bool duplex = false;
  int32_t margin = 0;  // mm
  uint8_t capabilities = 0xF4;
  long scanningSpeed = 0;
  bool detectPageSize = false;

  GeometryInputs Geometry() const {
    GeometryInputs g;
    g.xResolution = g.yResolution = resolution;
    // Multiplying in 64 bits before dividing keeps the half inch: 200 * 17 / 2 is 1700 pixels.
    g.pageWidth = static_cast<int32_t>(int64_t{resolution} * pageWidth.num / pageWidth.den);
    g.imageWidth = g.pageWidth;
    g.imageLength = static_cast<int32_t>(int64_t{resolution} * pageLength.num / pageLength.den);
    g.detectPageSize = detectPageSize;
    g.autoWidth = 12141;
    g.autoLength = 21449;
    // Supplies the minimum measures for the limits, so the fields above must be set first.
    const ScanGeometry plain(g);
    g.limits.minWidth = plain.MinimumWidthMeasure();
    g.limits.minLength = plain.MinimumLengthMeasure();
    return g;
  }

  ScanSettingsInputs Settings() const {
    ScanSettingsInputs s;
    s.duplex2 = duplex;
    s.detectPageSize = detectPageSize;
    s.capabilities = capabilities;
    s.scanningSpeed = scanningSpeed;
    s.marginXLength = s.marginYLength = margin;
    switch (type) {
      case ImageType::BlackWhite: break;
      case ImageType::Diffusion: s.dither = kDitherErrorDiffusion; break;
      case ImageType::Grey: s.bitsPerSample = s.bitsPerSampleOfScanner = 8; break;
      case ImageType::Colour:
        s.bitsPerSample = s.bitsPerSampleOfScanner = 8;
        s.samplesPerPixel = 3;
        s.colourImage = true;
        break;
    }
    return s;
  }
};

}  // namespace vz::testing
