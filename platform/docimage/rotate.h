// Rotation of a page by any angle about a chosen centre.
#pragma once

#include <cstdint>

#include "platform/docimage/image.h"

namespace docimage {

// Where the rotation takes place: the source point (srcX, srcY) lands on
// the destination point (dstX, dstY); the content turns by angle radians,
// clockwise on the screen for a positive angle (y grows downwards).
struct Turn {
  double srcX = 0, srcY = 0;
  double dstX = 0, dstY = 0;
  double angle = 0;
};

// 8-bit rotation with bilinear interpolation. Destination pixels whose
// source lies outside the image take fill; edge pixels blend with it.
// Source and destination must not overlap.
// With `bands` above 1 the lines are turned in that many bands on threads
// started for the call (the bytes are the same for any number); without,
// on the calling thread alone.
void RotateGray(const GrayView& source, const GrayView& destination, const Turn& turn, std::uint8_t fill);
void RotateGray(const GrayView& source, const GrayView& destination, const Turn& turn, std::uint8_t fill, int bands);

// 1-bit rotation: each destination pixel takes the source pixel under its
// centre, so strokes keep their weight and no grey appears. Outside pixels
// take fill.
void RotateBits(const BitView& source, const BitView& destination, const Turn& turn, bool fill);
void RotateBits(const BitView& source, const BitView& destination, const Turn& turn, bool fill, int bands);

}  // namespace docimage
