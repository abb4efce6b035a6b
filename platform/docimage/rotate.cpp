#include "platform/docimage/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/docimage/bands.h"
#include "platform/docimage/cpudispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if DOCIMAGE_X86
#include <immintrin.h>
#endif

namespace docimage {
namespace {

constexpr int kShift = 16;  // fixed-point fraction bits of source positions
constexpr std::int64_t kOne = std::int64_t(1) << kShift;

// Source position of destination pixel (x, y) and its steps along a line,
// in fixed point. Pixel centres are at integer positions.
struct Mapping {
  double c, s;
  const Turn& t;
  double SourceX(double x, double y) const { return c * (x - t.dstX) + s * (y - t.dstY) + t.srcX; }
  double SourceY(double x, double y) const { return -s * (x - t.dstX) + c * (y - t.dstY) + t.srcY; }
};

// Range [lo, hi) of x for which lo_bound <= start + x * step < hi_bound.
void Narrow(double start, double step, double loBound, double hiBound, int& lo, int& hi) {
  if (std::abs(step) < 1e-12) {
    if (start < loBound || start >= hiBound) hi = lo;
    return;
  }
  double a = (loBound - start) / step, b = (hiBound - start) / step;
  if (a > b) std::swap(a, b);
  a = std::clamp(a, -1e9, 1e9);  // a nearly level step puts the ends far away
  b = std::clamp(b, -1e9, 1e9);
  lo = std::max(lo, int(std::ceil(a + 1e-9)));
  hi = std::min(hi, int(std::ceil(b - 1e-9)));
}

bool Finite(const Turn& t) {
  return std::isfinite(t.srcX) && std::isfinite(t.srcY) && std::isfinite(t.dstX) && std::isfinite(t.dstY) &&
         std::isfinite(t.angle) && std::abs(t.srcX) < 1e9 && std::abs(t.srcY) < 1e9 && std::abs(t.dstX) < 1e9 &&
         std::abs(t.dstY) < 1e9;
}

// Angles up to this are turned in two passes of 1-D linear interpolation:
// the same quality as bilinear, with runs that the compiler vectorises.
constexpr double kTwoPassLimit = 20 * 3.14159265358979323846 / 180;

// std::llround for the positions of the runs below, inlined: the library
// call (a slow one in some C runtimes) would run once per short run.
inline std::int64_t RoundToFixed(double v) { return v >= 0 ? std::int64_t(v + 0.5) : -std::int64_t(-v + 0.5); }

// Pixels up to the next change of the left (upper) neighbour, from a
// position's fraction and its step per pixel, both in fixed point; the
// quotients fit 32 bits, whose division is several times cheaper.
inline std::int64_t RunLength(std::int32_t frac, std::int64_t step) {
  if (step > 0) return std::uint32_t(kOne - frac + step - 1) / std::uint32_t(step);
  if (step < 0) return std::uint32_t(frac) / std::uint32_t(-step) + 1;
  return std::int64_t(1) << 40;
}

constexpr int kWideChunk = 16;

// The lines of a ring: line r at ring + (r & mask) * width.
struct Ring {
  std::uint8_t* bytes;
  int mask;
  std::size_t width;
  const std::uint8_t* Line(int r) const { return bytes + std::size_t(r & mask) * width; }
};

#if DOCIMAGE_X86
// Sixteen pixels at once for the kernels below: fractions of lanes 0..15
// and the same packed to 16-bit lanes in order.
DOCIMAGE_AVX2 inline void Fractions16(std::int32_t frac, std::int32_t step, __m256i& q0, __m256i& q1) {
  q0 = _mm256_add_epi32(_mm256_set1_epi32(frac),
                        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step)));
  q1 = _mm256_add_epi32(q0, _mm256_set1_epi32(8 * step));
}
DOCIMAGE_AVX2 inline __m256i Pack16(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}
// For the column kernels: each lane's weight (fraction bits 8..15) and the
// lines it moved past (bits 16 up), from the fractions in 1/256 packed once
// to 16-bit lanes; a chunk's fractions stay within (-2, 3) lines, so they fit.
DOCIMAGE_AVX2 inline void Positions16(std::int32_t frac, std::int32_t step, __m256i& w, __m256i& moved) {
  __m256i q0, q1;
  Fractions16(frac, step, q0, q1);
  const __m256i q = Pack16(_mm256_srai_epi32(q0, 8), _mm256_srai_epi32(q1, 8));
  w = _mm256_and_si256(q, _mm256_set1_epi16(255));
  moved = _mm256_srai_epi16(q, 8);
}
DOCIMAGE_AVX2 inline __m256i Widen16(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// a * (256 - w) + b * w + 128 as a * 256 + (b - a) * w + 128: one product.
// The lanes wrap, but the true sum lies in [0, 65536), so the wrapped one
// is that sum.
DOCIMAGE_AVX2 inline __m256i Mix16(__m256i a, __m256i b, __m256i w) {
  const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w));
  return _mm256_add_epi16(sum, _mm256_set1_epi16(128));
}
DOCIMAGE_AVX2 inline void Store16(std::uint8_t* o, __m256i sums) {
  const __m256i v = _mm256_srli_epi16(sums, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8)));
}

// LerpRun below, sixteen pixels at a time; answers the pixels done.
DOCIMAGE_AVX2 int LerpRunAvx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o, int n, std::int32_t frac,
                              std::int32_t step) {
  __m256i q0, q1;
  Fractions16(frac, step, q0, q1);
  const __m256i step16 = _mm256_set1_epi32(16 * step);
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m256i w = Pack16(_mm256_srai_epi32(q0, 8), _mm256_srai_epi32(q1, 8));
    Store16(o + j, Mix16(Widen16(a + j), Widen16(b + j), w));
    q0 = _mm256_add_epi32(q0, step16);
    q1 = _mm256_add_epi32(q1, step16);
  }
  return j;
}

// MixLines below for sixteen pixels.
DOCIMAGE_AVX2 void MixLinesAvx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* o,
                                std::int32_t frac, std::int32_t step) {
  __m256i w, moved;
  Positions16(frac, step, w, moved);
  const __m256i stay = _mm256_cmpeq_epi16(moved, _mm256_setzero_si256());
  const __m256i va = Widen16(a), vb = Widen16(b), vc = Widen16(c);
  // Each pixel's pair of lines first, then one mix: a, b where the upper
  // line stays (b, c when step < 0), the other pair elsewhere. blendv takes
  // its second operand where the mask is set.
  const __m256i upper = step < 0 ? _mm256_blendv_epi8(va, vb, stay) : _mm256_blendv_epi8(vb, va, stay);
  const __m256i lower = step < 0 ? _mm256_blendv_epi8(vb, vc, stay) : _mm256_blendv_epi8(vc, vb, stay);
  Store16(o, Mix16(upper, lower, w));
}

// The same across four lines in a row, for steeper turns: the upper line
// moves by up to two within the chunk (a is the upper line at the start
// when step > 0, c when step < 0).
DOCIMAGE_AVX2 void MixFourLinesAvx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                    const std::uint8_t* d, std::uint8_t* o, std::int32_t frac, std::int32_t step) {
  __m256i w, moved;
  Positions16(frac, step, w, moved);
  const __m256i va = Widen16(a), vb = Widen16(b), vc = Widen16(c), vd = Widen16(d);
  // Lines moved past: 0, 1, 2 take the pairs a b, b c, c d when step > 0;
  // 0, -1, -2 take c d, b c, a b otherwise. The pair first, then one mix.
  const __m256i one = _mm256_set1_epi16(step < 0 ? -1 : 1), two = _mm256_set1_epi16(step < 0 ? -2 : 2);
  const __m256i byOne = _mm256_cmpeq_epi16(moved, one), byTwo = _mm256_cmpeq_epi16(moved, two);
  const __m256i upper =
      _mm256_blendv_epi8(_mm256_blendv_epi8(step < 0 ? vc : va, vb, byOne), step < 0 ? va : vc, byTwo);
  const __m256i lower =
      _mm256_blendv_epi8(_mm256_blendv_epi8(step < 0 ? vd : vb, vc, byOne), step < 0 ? vb : vd, byTwo);
  Store16(o, Mix16(upper, lower, w));
}

// Sixteen-pixel chunks of a destination line from x on, as long as each
// chunk lies between lines 0 and lines - 1 and ends by `end`. The position
// of pixel x is (start + x * step) / 2^32 lines, exact enough over a line
// to keep the rounding of a position per chunk. Answers where it stopped.
DOCIMAGE_AVX2 int MixLineAvx2(const Ring& ring, int lines, std::int64_t start, std::int64_t step, int x, int end,
                              std::uint8_t* out, bool fourLines) {
  const auto fs = std::int32_t(step >> kShift);
  const int span = fourLines ? 4 : 3;
  for (; x + kWideChunk <= end; x += kWideChunk) {
    const std::int64_t fp = (start + x * step + (std::int64_t(1) << (kShift - 1))) >> kShift;
    const int r0 = int(fp >> kShift);
    const int first = fs < 0 ? r0 + 2 - span : r0;
    if (first < 0 || first + span > lines) break;
    const auto frac = std::int32_t(fp & (kOne - 1));
    if (fourLines)
      MixFourLinesAvx2(ring.Line(first) + x, ring.Line(first + 1) + x, ring.Line(first + 2) + x,
                       ring.Line(first + 3) + x, out + x, frac, fs);
    else
      MixLinesAvx2(ring.Line(first) + x, ring.Line(first + 1) + x, ring.Line(first + 2) + x, out + x, frac, fs);
  }
  return x;
}
#endif

// o[j] = a[j] and b[j] mixed by the weight (frac + j * step) >> 8 of b, in
// 1/256, rounded; every weight of the run lies in [0, 256). Sixteen-bit
// lanes hold the products: a * (256 - w) + b * w + 128 stays below 65536.
void LerpRun(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o, int n, std::int32_t frac,
             std::int32_t step) {
  int j = 0;
#if DOCIMAGE_X86
  if (HasAvx2()) {
    j = LerpRunAvx2(a, b, o, n, frac, step);
    frac += j * step;
    a += j, b += j, o += j, n -= j;
    j = 0;
  }
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i whole = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
  const __m128i step8 = _mm_set1_epi32(step * 8);
  __m128i lo = _mm_setr_epi32(frac, frac + step, frac + 2 * step, frac + 3 * step);
  __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(step * 4));
  for (; j + 8 <= n; j += 8) {
    const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
    const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + j)), zero);
    const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + j)), zero);
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(va, _mm_sub_epi16(whole, w)), _mm_mullo_epi16(vb, w)), half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + j), _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero));
    lo = _mm_add_epi32(lo, step8);
    hi = _mm_add_epi32(hi, step8);
  }
#endif
  for (; j < n; ++j) {
    const std::int32_t w = (frac + j * step) >> (kShift - 8);
    o[j] = std::uint8_t((a[j] * (256 - w) + b[j] * w + 128) >> 8);
  }
}

constexpr int kChunk = 8;

// kChunk pixels of a destination line between source lines: pixel j lies at
// the fraction q = frac + j * step below the line `upper` (a, b, c are three
// lines in a row; upper is b when step < 0, a otherwise), and moves to the
// next pair of lines when q leaves [0, 1). Weights in 1/256, rounded.
void MixLines(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* o, std::int32_t frac,
              std::int32_t step) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i whole = _mm_set1_epi16(256), half = _mm_set1_epi16(128), low = _mm_set1_epi32(255);
  const __m128i qlo = _mm_setr_epi32(frac, frac + step, frac + 2 * step, frac + 3 * step);
  const __m128i qhi = _mm_add_epi32(qlo, _mm_set1_epi32(4 * step));
  const __m128i w =
      _mm_packs_epi32(_mm_and_si128(_mm_srai_epi32(qlo, 8), low), _mm_and_si128(_mm_srai_epi32(qhi, 8), low));
  const __m128i moved = _mm_packs_epi32(_mm_srai_epi32(qlo, 16), _mm_srai_epi32(qhi, 16));
  const __m128i stay = _mm_cmpeq_epi16(moved, zero);
  const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
  const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
  const __m128i vc = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), zero);
  const __m128i rest = _mm_sub_epi16(whole, w);
  const __m128i ab = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(va, rest), _mm_mullo_epi16(vb, w)), half);
  const __m128i bc = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(vb, rest), _mm_mullo_epi16(vc, w)), half);
  // step < 0: pixels that stay mix b, c and the others a, b; step > 0: stay a, b and the others b, c.
  const __m128i first = step < 0 ? bc : ab, second = step < 0 ? ab : bc;
  const __m128i mix = _mm_or_si128(_mm_and_si128(stay, first), _mm_andnot_si128(stay, second));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(_mm_srli_epi16(mix, 8), zero));
#else
  const std::uint8_t* lines[3] = {a, b, c};
  const int upper = step < 0 ? 1 : 0;
  for (int j = 0; j < kChunk; ++j) {
    const std::int32_t q = frac + j * step;
    const int r = upper + (q >> kShift);
    const std::int32_t w = (q >> (kShift - 8)) & 255;
    o[j] = std::uint8_t((lines[r][j] * (256 - w) + lines[r + 1][j] * w + 128) >> 8);
  }
#endif
}

// out[x] = in at pos0 + x * step, linearly interpolated; outside [0, n) the
// samples are fill. step > 0.
void ResampleLine(const std::uint8_t* in, int n, double pos0, double step, std::uint8_t* out, int count,
                  std::uint8_t fill) {
  auto sample = [&](int i) -> int { return i < 0 || i >= n ? fill : in[i]; };
  auto slow = [&](int x) {
    const double p = pos0 + step * x;
    if (p <= -1 || p >= n) {
      out[x] = fill;
      return;
    }
    const int i = int(std::floor(p));
    const double f = p - i;
    out[x] = std::uint8_t(std::lround(sample(i) * (1 - f) + sample(i + 1) * f));
  };
  int lo = 0, hi = count;
  Narrow(pos0, step, 0, n - 1, lo, hi);
  if (hi < lo) hi = lo;
  for (int x = 0; x < std::min(lo, count); ++x) slow(x);
  const std::int64_t fs = std::llround(step * kOne);
  const std::int64_t excess = fs - kOne;  // >= 0 for step >= 1
  for (int x = lo; x < hi;) {
    const std::int64_t fp = RoundToFixed((pos0 + step * x) * kOne);
    const int k = int(fp >> kShift) - x;
    const auto frac = std::int32_t(fp & (kOne - 1));
    // Run in which the left neighbour stays at x + k.
    int end = int(std::min<std::int64_t>(hi, x + RunLength(frac, excess)));
    end = std::min(end, n - 1 - k);  // both neighbours inside
    if (x + k < 0 || end <= x) {     // rounding at the ends of the range
      slow(x++);
      continue;
    }
    LerpRun(in + x + k, in + x + k + 1, out + x, end - x, frac, std::int32_t(excess));
    x = end;
  }
  for (int x = std::max(hi, lo); x < count; ++x) slow(x);
}

// MixLineAvx2 above with eight-pixel chunks.
int MixLine(const Ring& ring, int lines, std::int64_t start, std::int64_t step, int x, int end, std::uint8_t* out) {
  const auto fs = std::int32_t(step >> kShift);
  for (; x + kChunk <= end; x += kChunk) {
    const std::int64_t fp = (start + x * step + (std::int64_t(1) << (kShift - 1))) >> kShift;
    const int r0 = int(fp >> kShift);
    const int first = fs < 0 ? r0 - 1 : r0;
    if (first < 0 || first + 2 >= lines) break;
    MixLines(ring.Line(first) + x, ring.Line(first + 1) + x, ring.Line(first + 2) + x, out + x,
             std::int32_t(fp & (kOne - 1)), fs);
  }
  return x;
}

// Turns in two passes fused line by line: the first resamples source lines
// along themselves to the destination's columns, the second mixes each
// destination pixel from two of those lines. A destination line reads only
// the few lines its slope crosses, so the first pass runs just ahead of the
// second into a small ring that stays in cache, instead of a page-sized
// intermediate image written out and read back.
// Destination lines [firstRow, endRow) only: a band starts its own ring,
// and a resampled line is the same whichever band makes it.
void RotateGrayTwoPass(const GrayView& src, const GrayView& dst, const Turn& t, std::uint8_t fill, int firstRow,
                       int endRow) {
  const double c = std::cos(t.angle), s = std::sin(t.angle), tangent = s / c;
  const int lines = src.height;
  const std::size_t width = std::size_t(dst.width);
  // Lines one destination line may read: its slope's span, the two lines of
  // each interpolation and the rounding of positions at either end.
  const int reach = int(std::min<double>(lines, std::ceil(std::abs(s) * dst.width) + 8));
  int ringLines = 1;
  while (ringLines < reach) ringLines *= 2;
  // A ring as long as the source or longer holds each line at its own place.
  const auto ring = std::make_unique_for_overwrite<std::uint8_t[]>(width * std::size_t(std::min(ringLines, lines)));
  int made = 0;  // source lines [made - ringLines, made) are in the ring
  auto row = [&](int r) { return &ring[std::size_t(r & (ringLines - 1)) * width]; };
  auto makeUpTo = [&](int first, int last) {  // lines [first, last] resampled
    made = std::max(made, first);
    for (; made <= last; ++made)
      ResampleLine(src.Row(made), src.width, -t.dstX / c + tangent * (made - t.srcY) + t.srcX, 1 / c, row(made),
                   dst.width, fill);
  };
  const std::int64_t fs = std::llround(-s * kOne);
  // Within an eight-pixel chunk the upper line moves by at most one, within
  // a sixteen-pixel one by at most two across four lines (the chunks' own
  // step, taken from finer positions, may be one larger).
  const bool fourLines = (std::abs(fs) + 1) * (kWideChunk - 1) >= kOne;
  const bool wide = DOCIMAGE_X86 && HasAvx2() && (std::abs(fs) + 1) * (kWideChunk - 1) < 2 * kOne;
  const bool chunked = wide || (std::abs(fs) + 1) * (kChunk - 1) < kOne;
  const int chunk = wide ? kWideChunk : kChunk;
  for (int y = firstRow; y < endRow; ++y) {
    std::uint8_t* out = dst.Row(y);
    const double sy0 = s * t.dstX + c * (y - t.dstY) + t.srcY;
    const double ends[2] = {sy0, sy0 - s * (dst.width - 1)};
    const double top = std::min(ends[0], ends[1]), bottom = std::max(ends[0], ends[1]);
    if (bottom > -2 && top < lines + 1)
      makeUpTo(std::max(0, int(std::floor(top)) - 1), std::min(lines - 1, int(std::floor(bottom)) + 2));
    auto slow = [&](int x) {
      const double p = sy0 - s * x;
      if (p <= -1 || p >= lines) {
        out[x] = fill;
        return;
      }
      const int r = int(std::floor(p));
      const double f = p - r;
      const double a = r < 0 ? fill : row(r)[x], b = r + 1 >= lines ? fill : row(r + 1)[x];
      out[x] = std::uint8_t(std::lround(a * (1 - f) + b * f));
    };
    int lo = 0, hi = dst.width;
    Narrow(sy0, -s, 0, lines - 1, lo, hi);
    if (hi < lo) hi = lo;
    for (int x = 0; x < std::min(lo, dst.width); ++x) slow(x);
    // A few pixels from x on, one by one, each between its two lines.
    auto mixed = [&](int x, int count) {
      const std::int64_t fp = RoundToFixed((sy0 - s * x) * kOne);
      const int r0 = int(fp >> kShift);
      const auto frac = std::int32_t(fp & (kOne - 1));
      for (int j = 0; j < count; ++j) {
        const std::int32_t q = frac + j * std::int32_t(fs);
        const int r = r0 + (q >> kShift);
        if (r < 0 || r + 1 >= lines) {
          slow(x + j);
          continue;
        }
        const std::int32_t w = (q >> (kShift - 8)) & 255;
        out[x + j] = std::uint8_t((row(r)[x + j] * (256 - w) + row(r + 1)[x + j] * w + 128) >> 8);
      }
    };
    int x = lo;
    if (chunked) {
      // Positions in 1/2^32 lines, exact enough over a line to be rounded
      // once per chunk.
      const Ring lineRing{ring.get(), ringLines - 1, width};
      const std::int64_t start = std::llround(sy0 * 4294967296.0), step = std::llround(-s * 4294967296.0);
      while (x + chunk <= hi) {
#if DOCIMAGE_X86
        x = wide ? MixLineAvx2(lineRing, lines, start, step, x, hi, out, fourLines)
                 : MixLine(lineRing, lines, start, step, x, hi, out);
#else
        x = MixLine(lineRing, lines, start, step, x, hi, out);
#endif
        if (x + chunk > hi) break;
        mixed(x, chunk);  // a chunk reaching beyond the first or last line
        x += chunk;
      }
    }
    for (; x < hi; x += kChunk) mixed(x, std::min(kChunk, hi - x));
    for (int x = std::max(hi, lo); x < dst.width; ++x) slow(x);
  }
}

// Fewer lines than this make a band not worth its thread.
constexpr int kBandLines = 64;

}  // namespace

void RotateGray(const GrayView& src, const GrayView& dst, const Turn& turn, std::uint8_t fill) {
  RotateGray(src, dst, turn, fill, 1);
}

void RotateGray(const GrayView& src, const GrayView& dst, const Turn& turn, std::uint8_t fill, int bands) {
  if (!src.Valid() || !dst.Valid()) return;
  if (!Finite(turn)) {  // no source pixel lands anywhere
    for (int y = 0; y < dst.height; ++y) std::memset(dst.Row(y), fill, std::size_t(dst.width));
    return;
  }
  if (std::abs(turn.angle) <= kTwoPassLimit)
    return RunInBands(dst.height, bands, kBandLines,
                      [&](int first, int end) { RotateGrayTwoPass(src, dst, turn, fill, first, end); });
  const Mapping m{std::cos(turn.angle), std::sin(turn.angle), turn};
  const auto dxStep = std::int64_t(std::llround(m.c * kOne));
  const auto dyStep = std::int64_t(std::llround(-m.s * kOne));
  // Sample with the outside counted as fill.
  auto pixel = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return fill;
    return src.Row(y)[x];
  };
  RunInBands(dst.height, bands, kBandLines, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      std::uint8_t* out = dst.Row(y);
      const double sx0 = m.SourceX(0, y), sy0 = m.SourceY(0, y);
      // Fully inside: both neighbours exist in each direction.
      int lo = 0, hi = dst.width;
      Narrow(sx0, m.c, 0, src.width - 1, lo, hi);
      Narrow(sy0, -m.s, 0, src.height - 1, lo, hi);
      if (hi < lo) hi = lo;
      auto slow = [&](int x) {
        const double sx = sx0 + m.c * x, sy = sy0 - m.s * x;
        if (sx <= -1 || sy <= -1 || sx >= src.width || sy >= src.height) {
          out[x] = fill;
          return;
        }
        const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
        const double fx = sx - ix, fy = sy - iy;
        const double top = pixel(ix, iy) * (1 - fx) + pixel(ix + 1, iy) * fx;
        const double bottom = pixel(ix, iy + 1) * (1 - fx) + pixel(ix + 1, iy + 1) * fx;
        out[x] = std::uint8_t(std::lround(top * (1 - fy) + bottom * fy));
      };
      for (int x = 0; x < lo && x < dst.width; ++x) slow(x);
      std::int64_t fx = std::llround((sx0 + m.c * lo) * kOne);
      std::int64_t fy = std::llround((sy0 - m.s * lo) * kOne);
      for (int x = lo; x < hi; ++x, fx += dxStep, fy += dyStep) {
        const int ix = int(fx >> kShift), iy = int(fy >> kShift);
        // Guard against rounding at the ends of the range.
        if (ix < 0 || iy < 0 || ix >= src.width - 1 || iy >= src.height - 1) {
          slow(x);
          continue;
        }
        const int wx = int((fx >> (kShift - 8)) & 255), wy = int((fy >> (kShift - 8)) & 255);
        const std::uint8_t* p = src.Row(iy) + ix;
        const std::uint8_t* q = p + src.stride;
        const int top = p[0] * (256 - wx) + p[1] * wx;
        const int bottom = q[0] * (256 - wx) + q[1] * wx;
        out[x] = std::uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
      for (int x = std::max(hi, lo); x < dst.width; ++x) slow(x);
    }
  });
}

void RotateBits(const BitView& src, const BitView& dst, const Turn& turn, bool fill) {
  RotateBits(src, dst, turn, fill, 1);
}

void RotateBits(const BitView& src, const BitView& dst, const Turn& turn, bool fill, int bands) {
  if (!src.Valid() || !dst.Valid()) return;
  if (!Finite(turn)) {
    for (int y = 0; y < dst.height; ++y) {
      std::memset(dst.Row(y), fill ? 0xFF : 0, std::size_t(BitStride(dst.width)));
      if (dst.width & 7) dst.Row(y)[BitStride(dst.width) - 1] &= std::uint8_t(0xFF00u >> (dst.width & 7));
    }
    return;
  }
  const Mapping m{std::cos(turn.angle), std::sin(turn.angle), turn};
  const auto dxStep = std::int64_t(std::llround(m.c * kOne));
  const auto dyStep = std::int64_t(std::llround(-m.s * kOne));
  const std::int64_t half = kOne / 2;
  const std::int64_t limitX = std::int64_t(src.width) << kShift;
  const std::int64_t limitY = std::int64_t(src.height) << kShift;
  const std::ptrdiff_t bytes = BitStride(dst.width);
  RunInBands(dst.height, bands, kBandLines, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      std::uint8_t* out = dst.Row(y);
      // Positions shifted by half a pixel so that truncation picks the
      // pixel whose area holds the point.
      std::int64_t fx = std::llround(m.SourceX(0, y) * kOne) + half;
      std::int64_t fy = std::llround(m.SourceY(0, y) * kOne) + half;
      for (std::ptrdiff_t i = 0; i < bytes; ++i) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k, fx += dxStep, fy += dyStep) {
          bool on = fill;
          if (fx >= 0 && fy >= 0 && fx < limitX && fy < limitY) {
            const int ix = int(fx >> kShift), iy = int(fy >> kShift);
            on = (src.Row(iy)[ix >> 3] >> (7 - (ix & 7))) & 1;
          }
          byte = (byte << 1) | unsigned(on);
        }
        out[i] = std::uint8_t(byte);
      }
      // Bits past the width stay clear.
      if (dst.width & 7) out[bytes - 1] &= std::uint8_t(0xFF00u >> (dst.width & 7));
    }
  });
}

}  // namespace docimage
