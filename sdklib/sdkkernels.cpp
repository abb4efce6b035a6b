#include "sdklib/sdkkernels.h"

namespace sdk {

void InvertBytes(std::uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

void PackNibblePairs(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t pairs) noexcept {
  for (std::size_t k = 0; k < pairs; ++k)
    dst[k] = static_cast<std::uint8_t>((src[2 * k] & 0xF0) | (src[2 * k + 1] >> 4));
}

void InterleavePlanes8(const std::uint8_t* __restrict red, const std::uint8_t* __restrict green,
                       const std::uint8_t* __restrict blue, std::uint8_t* __restrict dst, std::size_t samples) noexcept {
  for (std::size_t i = 0; i < samples; ++i) {
    dst[3 * i] = red[i];
    dst[3 * i + 1] = green[i];
    dst[3 * i + 2] = blue[i];
  }
}

namespace {

// The cube level of an 8-bit component, pre-multiplied by its weight.
struct CubeTablesC {
  std::uint8_t red[256], green[256], blue[256];
  constexpr CubeTablesC() : red(), green(), blue() {
    for (unsigned v = 0; v < 256; ++v) {
      const unsigned level = v * 6 / 256;
      red[v] = static_cast<std::uint8_t>(36 * level);
      green[v] = static_cast<std::uint8_t>(6 * level);
      blue[v] = static_cast<std::uint8_t>(level);
    }
  }
};
constexpr CubeTablesC kCube;

}  // namespace

void CubeIndexes8(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict dst, std::size_t pixels) noexcept {
  for (std::size_t i = 0; i < pixels; ++i)
    dst[i] = static_cast<std::uint8_t>(kCube.red[rgb[3 * i]] + kCube.green[rgb[3 * i + 1]] + kCube.blue[rgb[3 * i + 2]]);
}

}  // namespace sdk
