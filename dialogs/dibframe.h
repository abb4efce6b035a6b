// Frames of the animation window: packed device-independent bitmaps (a
// header, the colour table actually present, the pixel rows) checked before
// they are drawn, and the four frames of the certification mark, which the
// driver draws itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vz::dialogs {

// The 40-byte header of a packed bitmap, little-endian.
struct DibHeader {
  uint32_t biSize;
  int32_t biWidth, biHeight;
  uint16_t biPlanes, biBitCount;
  uint32_t biCompression, biSizeImage;
  int32_t biXPelsPerMeter, biYPelsPerMeter;
  uint32_t biClrUsed, biClrImportant;
};
static_assert(sizeof(DibHeader) == 40);

// Where a frame's pixels start: the header, then the colour table present
// (biClrUsed entries, or all 2^bits for 8 bits or fewer when it is 0, plus
// three masks for bit fields). None for a header that cannot be drawn
// safely: an unknown size, depth or compression, a colour table larger than
// the depth allows, or dimensions beyond 16384 pixels. With the frame's size
// known, the pixel rows must fit in it too.
std::optional<size_t> DibPixelOffset(const DibHeader& h, std::optional<size_t> frameSize = std::nullopt);
// The bytes of the rows of a frame (each row padded to 4 bytes).
size_t DibImageBytes(const DibHeader& h);

// The most frames an animation takes from a caller's table.
inline constexpr int kMaxAnimationFrames = 256;

// The certification mark: four 130 x 79 frames of 8 bits per pixel with a
// 256-entry colour table, 11492 bytes each.
inline constexpr int kCertFrameWidth = 130, kCertFrameHeight = 79;
inline constexpr size_t kCertFrameBytes = 11492;
std::array<std::vector<uint8_t>, 4> DrawCertificationFrames();

}  // namespace vz::dialogs
