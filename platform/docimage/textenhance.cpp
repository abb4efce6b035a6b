/*
 * Turns checked image blocks into calls of AdaptiveBinarize and its answer into a result code.
 * EngineBinarize derives both line lengths from the width and takes its tuning from the caller,
 * while TableBinarize takes the line lengths from its blocks, works on a region of a larger page
 * and starts from the default tuning. Both test every argument before any pixel is read or
 * written.
 */
#include "platform/docimage/textenhance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace docimage {

EngineParameters DefaultEngineParameters() { return {8, 1, 1, 1, 1, 0.0f, 0.1f, 1.5f, 21.0f, 245, 25, 64, 64}; }

bool EngineParametersValid(const EngineParameters& p) {
  // NaN compares false with everything, so the range tests below would let it through; finiteness
  // has to be tested first.
  const float floats[] = {p.param6, p.param7, p.param8, p.param9};
  for (float f : floats)
    if (!std::isfinite(f)) return false;
  if (p.param8 < 0.0f || p.param8 > 16.0f || p.param9 < 0.0f || p.param9 > 42.0f) return false;
  if (p.param10 < 0 || p.param10 > 255 || p.param11 < 0 || p.param11 > 255) return false;
  if (p.param12 <= 0 || p.param12 > 4096 || p.param13 <= 0 || p.param13 > 4096) return false;
  const std::int32_t ints[] = {p.param1, p.param2, p.param3, p.param4, p.param5};
  for (std::int32_t v : ints)
    if (v < 0 || v > 4096) return false;
  return true;
}

AdaptiveParams ToAdaptive(const EngineParameters& p) {
  AdaptiveParams a;
  a.noiseFactor = p.param8;
  a.strokeShare = p.param9 / 42.0f;
  a.paperCeiling = p.param10;
  a.minContrast = p.param11;
  // A width of 64 gives 64 / 16 - 1 = 3 blocks; anything below 48 ends at the minimum of 1.
  a.windowBlocks = std::max(1, p.param12 / 16 - 1);
  return a;
}

std::ptrdiff_t GreyLineBytes(int width) { return (std::ptrdiff_t(width) + 3) / 4 * 4; }
// Rounds up to whole bytes, then to 4: 33 pixels need 5 bytes and take 8.
std::ptrdiff_t BitLineBytes(int width) { return ((std::ptrdiff_t(width) + 7) / 8 + 3) / 4 * 4; }

namespace {
constexpr std::int32_t kMaxSide = 1 << 20;
}

int EngineBinarize(const EngineImage& image, const EngineParameters& params) {
  if (!image.source || !image.destination || image.width <= 0 || image.height <= 0 || image.width > kMaxSide ||
      image.height > kMaxSide || !EngineParametersValid(params)) {
    return kTextBadArguments;
  }
  const GreyInput in{image.source, GreyLineBytes(image.width), image.width, image.height};
  const BitOutput out{image.destination, BitLineBytes(image.width), false};
  return AdaptiveBinarize(in, out, ToAdaptive(params)) ? kTextOk : kTextNoMemory;
}

int TableBinarize(const TableSource& src, const TableDestination& dst, int brightnessOffset) {
  if (!src.pAddr || !dst.pAddr || src.nWidth <= 0 || src.nLines <= 0 || src.nLeft < 0 || src.nTop < 0 ||
      src.nWidth > kMaxSide || src.nLines > kMaxSide || src.nLeft > kMaxSide || src.nTop > kMaxSide) {
    return kTextBadArguments;
  }
  if (std::int64_t(src.nLeft) + src.nWidth > src.nScanWidth || std::int64_t(src.nTop) + src.nLines > src.nHeight)
    return kTextBadArguments;
  // The product needs 64 bits. The output holds the region alone, starting at its first byte, so
  // nLeft and nTop play no part here.
  if (dst.nScanWidth < (std::int64_t(src.nWidth) + 7) / 8 || std::int64_t(dst.nScanWidth) * src.nLines > dst.nLength)
    return kTextBadArguments;

  // The integer division drops fractions: offset 25 gives bias 10, and -2 to 2 give 0.
  AdaptiveParams a = ToAdaptive(DefaultEngineParameters());
  // Each step of the offset moves the ink threshold by 0.4 grey levels.
  a.bias = std::clamp(brightnessOffset, -50, 50) * 2 / 5;
  const GreyInput in{src.pAddr + std::ptrdiff_t(src.nTop) * src.nScanWidth + src.nLeft, src.nScanWidth, src.nWidth,
                     src.nLines};
  const BitOutput out{dst.pAddr, dst.nScanWidth, false};
  return AdaptiveBinarize(in, out, a) ? kTextOk : kTextNoMemory;
}

}  // namespace docimage
