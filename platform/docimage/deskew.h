// Straightening a scanned sheet: the skew is taken from the sheet's edges
// against the dark backing, or from its text lines when no edge shows; the
// sheet is then turned straight and, on request, cut out. A boundary printed
// on the sheet (a thresholded ramp, a dark area) is no edge, and a page with
// no trustworthy angle is left as it is.
#pragma once

#include <cstdint>

namespace docimage {

// Mode bits of StraightenScan.
inline constexpr int kDeskewCutToPaper = 4;   // put the sheet at the top left; size is the sheet's
inline constexpr int kDeskewKeepBacking = 2;  // fill uncovered areas with the backing, not white

// Pixel codes: 1 (1-bit, a 1 bit is paper/white), 8 (grey), 124 (colour as
// three 8-bit plane rows per line: red, green, blue).
inline constexpr int kPixelBits1 = 1;
inline constexpr int kPixelGrey8 = 8;
inline constexpr int kPixelPlanar24 = 124;

struct DeskewResult {
  // 0: straightened; 1: no skew measurable (the destination holds a copy
  // of the source); -1: arguments unusable (the destination is untouched).
  int code = -1;
  double angle = 0;  // skew found, radians, positive when lines fall to the right
  int width = 0;     // size of the result in the destination
  int height = 0;
};

// source and destination each hold lines rows of bytesPerLine bytes per
// plane (three planes per line for code 124) and must not overlap.
// threshold: grey levels above it are paper.
DeskewResult StraightenScan(const std::uint8_t* source, std::uint8_t* destination, int bytesPerLine, int width,
                            int lines, int pixelCode, int threshold, int mode);

}  // namespace docimage
