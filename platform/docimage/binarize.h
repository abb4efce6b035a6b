// Grey to black and white for the binarising filters: a fixed threshold and
// error diffusion. Results are 1-bit lines, most significant bit first, a
// set bit dark; pixels past the given width are white.
#pragma once

#include <cstddef>
#include <cstdint>

namespace docimage {

// A pixel darker than the threshold (v < threshold) is black.
void ThresholdLine(const std::uint8_t* src, int width, int threshold, std::uint8_t* dst);

// Floyd-Steinberg error diffusion of `height` lines. `firstLine` is the
// line's position on the page: it fixes the serpentine direction of each
// line, so that a page binarised in pieces alternates as it would whole.
// Each call starts without carried error. Source and destination may be the
// same memory (the bit lines are never longer than the grey lines).
struct DiffusionArgs {
  const std::uint8_t* src = nullptr;
  std::ptrdiff_t srcStride = 0;
  int srcWidth = 0;  // pixels of a source line; further pixels are white
  std::uint8_t* dst = nullptr;
  std::ptrdiff_t dstStride = 0;
  int width = 0;  // pixels of a result line
  int height = 0;
  int threshold = 128;
  int firstLine = 0;
};
void DiffuseError(const DiffusionArgs& a);

// Fixed threshold over lines, with the same conventions.
void ThresholdRect(const DiffusionArgs& a);

}  // namespace docimage
