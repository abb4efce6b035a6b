#include "platform/docimage/binarize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/docimage/cpudispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docimage {

namespace {

struct ReverseTable {
  std::uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; ++i)
      for (int b = 0; b < 8; ++b) v[i] = std::uint8_t(v[i] | (((i >> b) & 1) << (7 - b)));
  }
};
constexpr ReverseTable kReverse;

}  // namespace

void ThresholdLine(const std::uint8_t* src, int width, int threshold, std::uint8_t* dst) {
  const int t = std::clamp(threshold, 0, 256);
  int x = 0;
#if defined(__SSE2__)
  if (t >= 1 && t <= 255) {
    // v < t exactly when max(v, t) != v; sixteen pixels per compare.
    const __m128i tv = _mm_set1_epi8(char(t));
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      const unsigned below = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, tv), v))) & 0xFFFFu;
      dst[x >> 3] = kReverse.v[below & 0xFF];
      dst[(x >> 3) + 1] = kReverse.v[below >> 8];
    }
  }
#endif
  for (; x + 8 <= width; x += 8) {
    unsigned b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 1) | unsigned(src[x + i] < t);
    dst[x >> 3] = std::uint8_t(b);
  }
  if (x < width) {
    unsigned b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 1) | unsigned(x + i < width && src[x + i] < t);
    dst[x >> 3] = std::uint8_t(b);
  }
}

namespace {

// Copies source line y (padded white to the result width) before the
// result line, which may share its memory, is written.
void LoadLine(const DiffusionArgs& a, int y, std::vector<std::uint8_t>& line) {
  line.assign(std::size_t(a.width), 255);
  std::memcpy(line.data(), a.src + std::ptrdiff_t(y) * a.srcStride, std::size_t(std::min(a.width, a.srcWidth)));
}

void ClearTail(std::uint8_t* row, std::ptrdiff_t stride, int width) {
  const std::ptrdiff_t used = (std::ptrdiff_t(width) + 7) / 8;
  if (stride > used) std::memset(row + used, 0, std::size_t(stride - used));
}

}  // namespace

void ThresholdRect(const DiffusionArgs& a) {
  if (!a.src || !a.dst || a.width <= 0 || a.height <= 0) return;
  // Each result byte is written after the grey pixels it stands for were
  // read, and the result lines are no longer than the grey lines, so this
  // also works in place.
  const int direct = std::max(0, std::min(a.width, a.srcWidth));
  const std::ptrdiff_t directBytes = (std::ptrdiff_t(direct) + 7) / 8;
  for (int y = 0; y < a.height; ++y) {
    std::uint8_t* out = a.dst + std::ptrdiff_t(y) * a.dstStride;
    ThresholdLine(a.src + std::ptrdiff_t(y) * a.srcStride, direct, a.threshold, out);
    const std::ptrdiff_t used = (std::ptrdiff_t(a.width) + 7) / 8;
    if (used > directBytes) std::memset(out + directBytes, 0, std::size_t(used - directBytes));
    ClearTail(out, a.dstStride, a.width);
  }
}

void DiffuseError(const DiffusionArgs& a) {
  if (!a.src || !a.dst || a.width <= 0 || a.height <= 0) return;
  const int t = std::clamp(a.threshold, 1, 255);
  std::vector<std::uint8_t> line;
  // Errors in 1/16 units for this line and the next, with a guard pixel
  // on each side.
  std::vector<int> cur(std::size_t(a.width) + 2, 0), next(std::size_t(a.width) + 2, 0);
  for (int y = 0; y < a.height; ++y) {
    LoadLine(a, y, line);
    std::uint8_t* out = a.dst + std::ptrdiff_t(y) * a.dstStride;
    std::memset(out, 0, std::size_t((a.width + 7) / 8));
    std::fill(next.begin(), next.end(), 0);
    const bool leftToRight = ((a.firstLine + y) & 1) == 0;
    const int dir = leftToRight ? 1 : -1;
    for (int i = 0; i < a.width; ++i) {
      const int x = leftToRight ? i : a.width - 1 - i;
      const int v = line[std::size_t(x)] + cur[std::size_t(x) + 1] / 16;
      const bool black = v < t;
      if (black) out[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
      const int err = v - (black ? 0 : 255);
      cur[std::size_t(x + dir) + 1] += err * 7;
      next[std::size_t(x - dir) + 1] += err * 3;
      next[std::size_t(x) + 1] += err * 5;
      next[std::size_t(x + dir) + 1] += err * 1;
    }
    ClearTail(out, a.dstStride, a.width);
    std::swap(cur, next);
  }
}

}  // namespace docimage
