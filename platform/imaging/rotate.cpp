/*
 * Turns a packed raster by whole quarter turns, mapping each source pixel to its place in a fresh
 * image. Pixels of whole bytes are copied as bytes; smaller ones go through two bit helpers that
 * must agree on the same shift.
 */
#include "platform/imaging/rotate.h"

#include <cstring>

namespace vz::imaging {
namespace {

// Reads and writes one sub-byte pixel (1, 2 or 4 bits) of a packed line.
inline unsigned GetSmall(const std::uint8_t* row, int x, int bpp) {
  const int bit = x * bpp;
  // At 2 bits, pixel 5 starts at bit 10, so it sits in byte 1 with shift 8 - 2 - 2 = 4. Sizes 1, 2
  // and 4 divide 8, so no pixel straddles two bytes.
  const int shift = 8 - bpp - (bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bpp) - 1);
}
inline void SetSmall(std::uint8_t* row, int x, int bpp, unsigned v) {
  const int bit = x * bpp;
  const int shift = 8 - bpp - (bit & 7);
  row[bit >> 3] = std::uint8_t((row[bit >> 3] & ~(((1u << bpp) - 1) << shift)) | (v << shift));
}

}  // namespace

Raster RotateClockwise(const Raster& src, int quarterTurns) {
  // The C++ remainder of a negative number is not positive, hence the second step: -1 becomes 3.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  Raster dst;
  dst.bitsPerPixel = src.bitsPerPixel;
  dst.width = (turns & 1) ? src.height : src.width;
  dst.height = (turns & 1) ? src.width : src.height;
  dst.stride = PackedStride(dst.width, dst.bitsPerPixel);
  dst.bytes.assign(dst.stride * std::size_t(dst.height), 0);
  if (src.width <= 0 || src.height <= 0) return dst;

  const int bpp = src.bitsPerPixel;
  const std::size_t pixelBytes = std::size_t(bpp / 8);
  // Where source pixel (x, y) lands.
  auto target = [&](int x, int y, int& tx, int& ty) {
    switch (turns) {
      case 0:
        tx = x;
        ty = y;
        break;
      case 1:
        // With a source 3 wide and 2 high, the top right pixel (2, 0) lands at (1, 2), the bottom
        // right of the result.
        tx = src.height - 1 - y;
        ty = x;
        break;
      case 2:
        tx = src.width - 1 - x;
        ty = src.height - 1 - y;
        break;
      default:
        tx = y;
        ty = src.width - 1 - x;
        break;
    }
  };
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* row = src.bytes.data() + std::size_t(y) * src.stride;
    for (int x = 0; x < src.width; ++x) {
      int tx, ty;
      target(x, y, tx, ty);
      std::uint8_t* out = dst.bytes.data() + std::size_t(ty) * dst.stride;
      if (bpp >= 8)
        std::memcpy(out + std::size_t(tx) * pixelBytes, row + std::size_t(x) * pixelBytes, pixelBytes);
      else
        SetSmall(out, tx, bpp, GetSmall(row, x, bpp));
    }
  }
  return dst;
}

}  // namespace vz::imaging
