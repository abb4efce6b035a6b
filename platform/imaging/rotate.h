// Rotation of raster images by quarter turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vz::imaging {

struct Raster {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;    // 1, 2, 4, or a multiple of 8
  std::size_t stride = 0;  // bytes from one line to the next
  std::vector<std::uint8_t> bytes;
};

// Bytes of one line without padding.
constexpr std::size_t PackedStride(int width, int bitsPerPixel) {
  return (std::size_t(width) * std::size_t(bitsPerPixel) + 7) / 8;
}

// Turns the image clockwise by quarterTurns * 90 degrees (any integer;
// taken modulo 4). Sub-byte pixels are packed most significant bits first.
// The result has packed lines. The source must hold height * stride bytes.
Raster RotateClockwise(const Raster& source, int quarterTurns);

}  // namespace vz::imaging
