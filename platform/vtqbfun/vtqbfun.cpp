#include "platform/vtqbfun/vtqbfun.h"

#include <algorithm>

#include "platform/docimage/binarize.h"

namespace {

constexpr int kMaxSide = 1 << 20;

int Binarise(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold, int line,
             int* pCarried, int srcStride) {
  if (!dst || !src || width <= 0 || height <= 0 || srcStride <= 0 || width > kMaxSide || height > kMaxSide ||
      line < 0 || (mode != 0 && mode != 1 && mode != 2)) {
    return 0;
  }
  docimage::DiffusionArgs a;
  a.src = src;
  a.srcStride = srcStride;
  a.srcWidth = std::min(width, srcStride);
  a.dst = dst;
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
  if (pCarried) *pCarried = std::clamp(threshold, 1, 255);
  return 1;
}

}  // namespace

extern "C" {

int WINAPI BinalizeRect(int mode, unsigned char* dst, int width, int height, const unsigned char* src, int threshold,
                        int line, int* pCarried, int srcStride) {
  try {
    return Binarise(mode, dst, width, height, src, threshold, line, pCarried, srcStride);
  } catch (...) {
    return 0;
  }
}

int WINAPI BinalizeLine(int mode, unsigned char* dst, int width, const unsigned char* src, int threshold) {
  if (mode != 0 && mode != 1) return 0;
  try {
    return Binarise(mode, dst, width, 1, src, threshold, 0, nullptr, width);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
