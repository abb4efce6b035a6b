/*
 * Checks the arguments, describes the image to docimage and has it thresholded (mode 0) or
 * error-diffused (modes 1 and 2).
 */
#include "platform/vtqbfun/binalize.h"

#include <algorithm>
#include <cstddef>

#include "platform/docimage/binarize.h"

namespace vtqbfun {
namespace {
constexpr int kMaxSide = 1 << 20;
}  // namespace

int Binalize(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold, int line,
             int* pCarried, int srcStride) {
  if (!dst || !src || width <= 0 || height <= 0 || srcStride <= 0 || width > kMaxSide || height > kMaxSide ||
      line < 0 || (mode != 0 && mode != 1 && mode != 2)) {
    return 0;
  }
  docimage::DiffusionArgs a;
  a.src = src;
  a.srcStride = srcStride;
  // A grey line shorter than the result is read only up to its stride.
  a.srcWidth = std::min(width, srcStride);
  a.dst = dst;
  // Result lines are padded to four bytes: 33 pixels need 5 bytes and take 8.
  a.dstStride = ((std::ptrdiff_t(width) + 7) / 8 + 3) / 4 * 4;
  a.width = width;
  a.height = height;
  a.threshold = threshold;
  a.firstLine = line;
  // The result lines must not outrun the grey lines they replace when
  // both share memory.
  if (dst == src && a.dstStride > srcStride) return 0;
  if (mode == 0)
    docimage::ThresholdRect(a);
  else
    docimage::DiffuseError(a);
  // The carried threshold is kept within 1..255.
  if (pCarried) *pCarried = std::clamp(threshold, 1, 255);
  return 1;
}

}  // namespace vtqbfun
