// Adaptive binarisation for text: the paper's own level is estimated in
// 16 x 16 blocks (blocks that hold ink take the level of the paper around
// them), and a pixel is ink when it is darker than its paper by more than
// both a noise floor and a share of the local stroke contrast. Faint,
// coloured and low-contrast text on tinted or unevenly lit paper stays
// legible, while paper noise and faint bleed-through stay white.
#pragma once

#include <cstddef>
#include <cstdint>

namespace docimage {

struct AdaptiveParams {
  int minContrast = 25;      // grey levels below the paper that are never ink
  float noiseFactor = 1.5f;  // noise floor: this times the paper's noise spread
  float strokeShare = 0.5f;  // share of the local stroke contrast that makes ink
  int paperCeiling = 245;    // pixels at or above this level are always paper
  int windowBlocks = 4;      // width of the neighbourhood of the stroke contrast, in blocks
  int bias = 0;              // grey levels added to every threshold (darker result > 0)
};

struct GreyInput {
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
};

struct BitOutput {
  std::uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  bool inkIsSet = true;  // false: ink is a clear bit and paper a set bit
};

// False when the arguments are unusable or memory runs out; nothing is
// written then. The output lines are written whole, padding included, and
// may not share memory with the input.
bool AdaptiveBinarize(const GreyInput& in, const BitOutput& out, const AdaptiveParams& params);

}  // namespace docimage
