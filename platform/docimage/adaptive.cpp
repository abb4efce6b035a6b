#include "platform/docimage/adaptive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/docimage/cpudispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if DOCIMAGE_X86
#include <immintrin.h>
#endif

namespace docimage {

namespace {

constexpr int kBlock = 16;
// Paper never changes by more than this within the neighbourhood below;
// darker even blocks are large ink areas, not paper.
constexpr int kPaperDrop = 40;
constexpr int kPaperRadius = 4;

struct BlockStats {
  int nbx = 0, nby = 0;
  std::vector<std::uint8_t> min, max, mean;
};

DOCIMAGE_INLINE void AddToColumnsBody(const std::uint8_t* row, std::uint8_t* mn, std::uint8_t* mx, std::uint16_t* sm,
                                      std::size_t w) {
  for (std::size_t x = 0; x < w; ++x) {
    const std::uint8_t v = row[x];
    mn[x] = v < mn[x] ? v : mn[x];
    mx[x] = v > mx[x] ? v : mx[x];
    sm[x] = std::uint16_t(sm[x] + v);
  }
}
DOCIMAGE_DISPATCH(AddToColumns,
                  (const std::uint8_t* row, std::uint8_t* mn, std::uint8_t* mx, std::uint16_t* sm, std::size_t w),
                  (row, mn, mx, sm, w))

BlockStats MeasureBlocks(const GreyInput& in) {
  BlockStats s;
  s.nbx = (in.width + kBlock - 1) / kBlock;
  s.nby = (in.height + kBlock - 1) / kBlock;
  const std::size_t n = std::size_t(s.nbx) * std::size_t(s.nby);
  s.min.resize(n);
  s.max.resize(n);
  s.mean.resize(n);
  const std::size_t w = std::size_t(in.width);
  std::vector<std::uint8_t> cmin(w), cmax(w);
  std::vector<std::uint16_t> csum(w);
  for (int by = 0; by < s.nby; ++by) {
    const int y0 = by * kBlock;
    const int rows = std::min(kBlock, in.height - y0);
    std::fill(cmin.begin(), cmin.end(), 255);
    std::fill(cmax.begin(), cmax.end(), 0);
    std::fill(csum.begin(), csum.end(), 0);
    for (int r = 0; r < rows; ++r) {
      AddToColumns(in.data + std::ptrdiff_t(y0 + r) * in.stride, cmin.data(), cmax.data(), csum.data(), w);
    }
    for (int bx = 0; bx < s.nbx; ++bx) {
      const int x0 = bx * kBlock;
      const int cols = std::min(kBlock, in.width - x0);
      int lo = 255, hi = 0;
      unsigned sum = 0;
      for (int c = 0; c < cols; ++c) {
        lo = std::min<int>(lo, cmin[std::size_t(x0 + c)]);
        hi = std::max<int>(hi, cmax[std::size_t(x0 + c)]);
        sum += csum[std::size_t(x0 + c)];
      }
      const std::size_t i = std::size_t(by) * std::size_t(s.nbx) + std::size_t(bx);
      s.min[i] = std::uint8_t(lo);
      s.max[i] = std::uint8_t(hi);
      s.mean[i] = std::uint8_t((sum + unsigned(rows * cols) / 2) / unsigned(rows * cols));
    }
  }
  return s;
}

// Max of a block map over a square neighbourhood of the given radius.
std::vector<int> NeighbourMax(const std::vector<int>& v, int nbx, int nby, int radius) {
  std::vector<int> rowMax(v.size()), out(v.size());
  for (int y = 0; y < nby; ++y)
    for (int x = 0; x < nbx; ++x) {
      int m = -1;
      for (int dx = std::max(0, x - radius); dx <= std::min(nbx - 1, x + radius); ++dx)
        m = std::max(m, v[std::size_t(y) * nbx + dx]);
      rowMax[std::size_t(y) * nbx + x] = m;
    }
  for (int y = 0; y < nby; ++y)
    for (int x = 0; x < nbx; ++x) {
      int m = -1;
      for (int dy = std::max(0, y - radius); dy <= std::min(nby - 1, y + radius); ++dy)
        m = std::max(m, rowMax[std::size_t(dy) * nbx + x]);
      out[std::size_t(y) * nbx + x] = m;
    }
  return out;
}

// The paper level of every block: the mean of even, paper-bright blocks,
// spread from the nearest such block into blocks that hold ink, then
// smoothed.
std::vector<int> PaperLevels(const BlockStats& s, int noiseSpread) {
  const std::size_t n = s.mean.size();
  const int evenLimit = 2 * noiseSpread + 6;
  std::vector<int> candidate(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.mean[i] - s.min[i] <= evenLimit && s.max[i] - s.mean[i] <= evenLimit) candidate[i] = s.mean[i];
  }
  const std::vector<int> around = NeighbourMax(candidate, s.nbx, s.nby, kPaperRadius);
  std::vector<int> bg(n, -1);
  std::vector<std::size_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (candidate[i] >= 0 && candidate[i] >= around[i] - kPaperDrop) {
      bg[i] = candidate[i];
      queue.push_back(i);
    }
  }
  if (queue.empty()) {
    // No paper to be seen (a photo, a dark sheet): the brightest blocks
    // stand for it.
    std::vector<std::uint8_t> means = s.mean;
    std::nth_element(means.begin(), means.begin() + std::ptrdiff_t(n * 95 / 100), means.end());
    std::fill(bg.begin(), bg.end(), int(means[n * 95 / 100]));
  } else {
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t i = queue[head];
      const int x = int(i % std::size_t(s.nbx)), y = int(i / std::size_t(s.nbx));
      const int nx[4] = {x - 1, x + 1, x, x};
      const int ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= s.nbx || ny[k] >= s.nby) continue;
        const std::size_t j = std::size_t(ny[k]) * std::size_t(s.nbx) + std::size_t(nx[k]);
        if (bg[j] < 0) {
          bg[j] = bg[i];
          queue.push_back(j);
        }
      }
    }
  }
  // 3 x 3 smoothing of the map, edges repeated.
  std::vector<int> smooth(n);
  for (int y = 0; y < s.nby; ++y)
    for (int x = 0; x < s.nbx; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = std::clamp(y + dy, 0, s.nby - 1);
          const int xx = std::clamp(x + dx, 0, s.nbx - 1);
          sum += bg[std::size_t(yy) * s.nbx + xx];
        }
      smooth[std::size_t(y) * s.nbx + x] = (sum + 4) / 9;
    }
  return smooth;
}

int NoiseSpread(const BlockStats& s) {
  std::vector<int> spread(s.mean.size());
  for (std::size_t i = 0; i < spread.size(); ++i) spread[i] = s.mean[i] - s.min[i];
  const std::size_t k = spread.size() / 4;
  std::nth_element(spread.begin(), spread.begin() + std::ptrdiff_t(k), spread.end());
  return spread[k];
}

constexpr std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = std::uint8_t(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

struct ReverseTable {
  std::uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = ReverseBits(std::uint8_t(i));
  }
};
constexpr ReverseTable kReverse;

#if DOCIMAGE_X86
// PackBelow below, 32 pixels at a time; answers the pixels done. The bytes
// of each group of eight are put in reverse order first, so that the mask
// of the comparison comes out most significant bit first.
DOCIMAGE_AVX2 int PackBelowAvx2(const std::uint8_t* row, const std::uint8_t* thr, int width, std::uint8_t* out) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                           15, 14, 13, 12, 11, 10, 9, 8);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), reverse);
    const __m256i t = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(thr + x)), reverse);
    const __m256i notBelow = _mm256_cmpeq_epi8(_mm256_max_epu8(v, t), v);
    const std::uint32_t below = ~std::uint32_t(_mm256_movemask_epi8(notBelow));
    const std::uint8_t bytes[4] = {std::uint8_t(below), std::uint8_t(below >> 8), std::uint8_t(below >> 16),
                                   std::uint8_t(below >> 24)};
    std::memcpy(out + (x >> 3), bytes, 4);
  }
  return x;
}
#endif

// Packs (row[x] < thr[x]) as bits, most significant bit first.
void PackBelow(const std::uint8_t* row, const std::uint8_t* thr, int width, std::uint8_t* out) {
  int x = 0;
#if DOCIMAGE_X86
  if (HasAvx2()) x = PackBelowAvx2(row, thr, width, out);
#endif
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x));
    const __m128i notBelow = _mm_cmpeq_epi8(_mm_max_epu8(v, t), v);
    const unsigned below = ~unsigned(_mm_movemask_epi8(notBelow)) & 0xFFFFu;
    out[x >> 3] = kReverse.v[below & 0xFF];
    out[(x >> 3) + 1] = kReverse.v[below >> 8];
  }
#endif
  for (; x < width; x += 8) {
    unsigned b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 1) | unsigned(x + i < width && row[x + i] < thr[x + i]);
    out[x >> 3] = std::uint8_t(b);
  }
}

// Row `cur` without its lone ink pixels (no ink among the eight pixels
// around them): paper noise past the threshold, never a stroke. `up` and
// `down` are the rows above and below, null at the page's edge.
void DropLoneInk(const std::uint8_t* cur, const std::uint8_t* up, const std::uint8_t* down, std::ptrdiff_t bytes,
                 std::uint8_t* out) {
  // Eight bytes at a time as one 64-bit word, leftmost pixel highest; the
  // words either side give the pixels across the word's ends. Bytes past
  // the line read as clear.
  const std::ptrdiff_t words = (bytes + 7) / 8;
  auto word = [&](const std::uint8_t* line, std::ptrdiff_t k) -> std::uint64_t {
    if (!line || k < 0 || k >= words) return 0;
    if (k * 8 + 8 <= bytes) {  // a whole word: one load, bytes reversed
      static_assert(std::endian::native == std::endian::little);
      std::uint64_t v;
      std::memcpy(&v, line + k * 8, 8);
      return __builtin_bswap64(v);
    }
    std::uint8_t b[8] = {};
    std::memcpy(b, line + k * 8, std::size_t(std::min<std::ptrdiff_t>(8, bytes - k * 8)));
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    return v;
  };
  // The pixel and its left and right neighbours, from a word and the two around it.
  auto spread = [](std::uint64_t left, std::uint64_t v, std::uint64_t right) {
    return v | (v >> 1) | (left << 63) | (v << 1) | (right >> 63);
  };
  std::uint64_t prev = 0, c = word(cur, 0);
  for (std::ptrdiff_t k = 0; k < words; ++k) {
    const std::uint64_t next = word(cur, k + 1);
    std::uint64_t kept = 0;
    if (c != 0) {
      std::uint64_t around = (c >> 1) | (prev << 63) | (c << 1) | (next >> 63);
      if (up) around |= spread(word(up, k - 1), word(up, k), word(up, k + 1));
      if (down) around |= spread(word(down, k - 1), word(down, k), word(down, k + 1));
      kept = c & around;
    }
    if (k * 8 + 8 <= bytes) {
      const std::uint64_t v = __builtin_bswap64(kept);
      std::memcpy(out + k * 8, &v, 8);
    } else {
      std::uint8_t b[8];
      for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(kept >> (56 - 8 * i));
      std::memcpy(out + k * 8, b, std::size_t(bytes - k * 8));
    }
    prev = c;
    c = next;
  }
}

// A line's thresholds from those of its blocks: constant before the first
// and after the last block centre, linear in between. Thresholds come in
// 1/256 grey levels and leave as grey levels.
void InterpolateRowAt(const int* colThr, int nbx, int width, std::uint8_t* rowThr, int firstBlock) {
  const int half = kBlock / 2;
  if (firstBlock == 0)
    for (int x = 0; x < std::min(width, half); ++x) rowThr[x] = std::uint8_t(colThr[0] >> 8);
  for (int bx = firstBlock; bx + 1 < nbx; ++bx) {
    const int a = colThr[bx], b = colThr[bx + 1];
    const int x0 = bx * kBlock + half;
    const int x1 = std::min(x0 + kBlock, width);
    for (int x = x0; x < x1; ++x) {
      const int k = x - x0;
      rowThr[x] = std::uint8_t((a * (kBlock - k) + b * k) / kBlock >> 8);
    }
  }
  for (int x = std::max(half, (nbx - 1) * kBlock + half); x < width; ++x)
    rowThr[x] = std::uint8_t(colThr[nbx - 1] >> 8);
}

#if DOCIMAGE_X86
// The same, sixteen pixels of a whole block pair at once: a * 16 + (b - a) * k
// for k = 0..15, over 16 * 256.
DOCIMAGE_AVX2 void InterpolateRowAvx2(const int* colThr, int nbx, int width, std::uint8_t* rowThr) {
  static_assert(kBlock == 16);
  const __m256i k0 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), k1 = _mm256_add_epi32(k0, _mm256_set1_epi32(8));
  const int half = kBlock / 2;
  for (int x = 0; x < std::min(width, half); ++x) rowThr[x] = std::uint8_t(colThr[0] >> 8);
  int bx = 0;
  for (; bx + 1 < nbx && bx * kBlock + half + kBlock <= width; ++bx) {
    const __m256i a = _mm256_set1_epi32(colThr[bx] * kBlock), d = _mm256_set1_epi32(colThr[bx + 1] - colThr[bx]);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_mullo_epi32(d, k0)), 12);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_mullo_epi32(d, k1)), 12);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowThr + bx * kBlock + half), _mm256_castsi256_si128(bytes));
  }
  InterpolateRowAt(colThr, nbx, width, rowThr, bx);
}
#endif

void InterpolateRow(const int* colThr, int nbx, int width, std::uint8_t* rowThr) {
#if DOCIMAGE_X86
  if (HasAvx2()) return InterpolateRowAvx2(colThr, nbx, width, rowThr);
#endif
  InterpolateRowAt(colThr, nbx, width, rowThr, 0);
}

// A line's block thresholds between two rows of blocks, weight wy / 256 of the lower.
DOCIMAGE_INLINE void MixBlockRowsBody(const int* upper, const int* lower, int wy, int n, int* out) {
  for (int i = 0; i < n; ++i) out[i] = (upper[i] * (256 - wy) + lower[i] * wy) >> 8;
}
DOCIMAGE_DISPATCH(MixBlockRows, (const int* upper, const int* lower, int wy, int n, int* out),
                  (upper, lower, wy, n, out))

DOCIMAGE_INLINE void InvertBody(std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t(~bytes[i]);
}
DOCIMAGE_DISPATCH(Invert, (std::uint8_t * bytes, std::size_t n), (bytes, n))

}  // namespace

bool AdaptiveBinarize(const GreyInput& in, const BitOutput& out, const AdaptiveParams& p) {
  if (!in.data || !out.data || in.width <= 0 || in.height <= 0 || in.stride < in.width ||
      out.stride < (std::ptrdiff_t(in.width) + 7) / 8) {
    return false;
  }
  try {
    const BlockStats s = MeasureBlocks(in);
    const int noise = NoiseSpread(s);
    const std::vector<int> bg = PaperLevels(s, noise);
    // The bias moves thresholds, but never into the paper's noise.
    const int noiseFloor = std::max(8, int(std::lround(double(p.noiseFactor) * noise)));
    const int floorContrast = std::max(p.minContrast, noiseFloor);

    std::vector<int> stroke(bg.size());
    // The darkest pixel of a block overstates its stroke by the noise.
    for (std::size_t i = 0; i < bg.size(); ++i) stroke[i] = std::max(0, bg[i] - s.min[i] - noise);
    const std::vector<int> local = NeighbourMax(stroke, s.nbx, s.nby, std::max(0, p.windowBlocks / 2));

    // Threshold of each block, in 1/256 grey levels: ink is below it.
    const int ceiling = std::clamp(p.paperCeiling, 0, 255);
    const float share = std::clamp(p.strokeShare, 0.0f, 1.0f);
    std::vector<int> thr(bg.size());
    for (std::size_t i = 0; i < bg.size(); ++i) {
      const int want = std::max(floorContrast, int(std::lround(share * float(local[i]))));
      const int need = std::max(noiseFloor, want - p.bias);
      thr[i] = std::clamp(bg[i] - need + 1, 0, ceiling) * 256;
    }

    const std::size_t w = std::size_t(in.width);
    std::vector<int> colThr(std::size_t(s.nbx));
    std::vector<std::uint8_t> rowThr(w);
    const std::ptrdiff_t bytes = (std::ptrdiff_t(in.width) + 7) / 8;
    // Each line is packed into a ring of three and written out once the
    // line below it is known.
    std::vector<std::uint8_t> ring(3 * std::size_t(bytes));
    const auto packed = [&](int y) { return ring.data() + std::ptrdiff_t(y % 3) * bytes; };
    const auto writeLine = [&](int y) {
      std::uint8_t* o = out.data + std::ptrdiff_t(y) * out.stride;
      DropLoneInk(packed(y), y > 0 ? packed(y - 1) : nullptr, y + 1 < in.height ? packed(y + 1) : nullptr, bytes, o);
      if (out.stride > bytes) std::memset(o + bytes, 0, std::size_t(out.stride - bytes));
      if (!out.inkIsSet) Invert(o, std::size_t(out.stride));
    };
    for (int y = 0; y < in.height; ++y) {
      // Vertical interpolation between block centres.
      const int pos = y * 2 + 1 - kBlock;  // 2 * (y + 0.5 - kBlock / 2)
      int by0 = pos < 0 ? 0 : pos / (2 * kBlock);
      int wy = pos < 0 ? 0 : (pos % (2 * kBlock)) * 256 / (2 * kBlock);
      if (by0 >= s.nby - 1) {
        by0 = s.nby - 1;
        wy = 0;
      }
      const int by1 = std::min(by0 + 1, s.nby - 1);
      MixBlockRows(&thr[std::size_t(by0) * s.nbx], &thr[std::size_t(by1) * s.nbx], wy, s.nbx, colThr.data());
      InterpolateRow(colThr.data(), s.nbx, in.width, rowThr.data());

      PackBelow(in.data + std::ptrdiff_t(y) * in.stride, rowThr.data(), in.width, packed(y));
      if (y > 0) writeLine(y - 1);
    }
    writeLine(in.height - 1);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace docimage
