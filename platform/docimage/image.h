// Views over page rasters as the scanner delivers them: 8-bit grey and 1-bit
// lines packed most significant bit first, with any line stride.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace docimage {

// Non-owning view of an 8-bit grey raster (0 black .. 255 white).
struct GrayView {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from one line to the next

  std::uint8_t* Row(int y) const { return data + std::ptrdiff_t(y) * stride; }
  bool Valid() const { return data && width > 0 && height > 0 && stride >= width; }
};

// Non-owning view of a 1-bit raster; bit 7 of byte 0 is the leftmost pixel.
// A set bit is black unless the owner says otherwise.
struct BitView {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;

  std::uint8_t* Row(int y) const { return data + std::ptrdiff_t(y) * stride; }
  bool Valid() const { return data && width > 0 && height > 0 && stride >= (std::ptrdiff_t(width) + 7) / 8; }
  bool Get(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void Set(int x, int y, bool on) const {
    std::uint8_t& b = Row(y)[x >> 3];
    const std::uint8_t m = std::uint8_t(0x80u >> (x & 7));
    b = on ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
  }
};

// Owning rasters with packed lines, for results and tests.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  GrayImage() = default;
  GrayImage(int w, int h, std::uint8_t fill = 255)
      : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
  GrayView View() { return {pixels.data(), width, height, width}; }
};

struct BitImage {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  std::vector<std::uint8_t> bits;

  BitImage() = default;
  BitImage(int w, int h)
      : width(w), height(h), stride((std::ptrdiff_t(w) + 7) / 8), bits(std::size_t(stride) * std::size_t(h), 0) {}
  BitView View() { return {bits.data(), width, height, stride}; }
};

// An axis-aligned rectangle; right and bottom are exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Byte count of one packed 1-bit line.
constexpr std::ptrdiff_t BitStride(int width) { return (std::ptrdiff_t(width) + 7) / 8; }

}  // namespace docimage
