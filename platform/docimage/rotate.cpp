#include "platform/docimage/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/docimage/keptscratch.h"

namespace docimage {
namespace {

// The two-pass turn's intermediate page, kept from page to page by the
// library (see keptscratch.h).
struct IntermediatePage {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
KeptScratch<IntermediatePage> g_intermediatePages;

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
    int end = hi;
    if (excess > 0)
      end = int(std::min<std::int64_t>(hi, x + (kOne - frac + excess - 1) / excess));
    else if (excess < 0)
      end = int(std::min<std::int64_t>(hi, x + frac / -excess + 1));
    end = std::min(end, n - 1 - k);  // both neighbours inside
    if (x + k < 0 || end <= x) {     // rounding at the ends of the range
      slow(x++);
      continue;
    }
    const std::uint8_t* p = in + x + k;
    std::uint8_t* o = out + x;
    const auto e = std::int32_t(excess);
    for (int j = 0; j < end - x; ++j) {
      const std::int32_t w = (frac + j * e) >> (kShift - 8);
      o[j] = std::uint8_t((p[j] * (256 - w) + p[j + 1] * w + 128) >> 8);
    }
    x = end;
  }
  for (int x = std::max(hi, lo); x < count; ++x) slow(x);
}

void RotateGrayTwoPass(const GrayView& src, const GrayView& dst, const Turn& t, std::uint8_t fill) {
  const double c = std::cos(t.angle), s = std::sin(t.angle), tangent = s / c;
  // Pass 1, along lines: every source line resampled to the destination's
  // columns. Pass 2, down columns: each destination pixel between two
  // lines of the first pass.
  const int lines = src.height;
  // Every byte of the intermediate page is written before it is read. It
  // is kept for the next page: fresh memory of a page's size costs more to
  // fault in (several times more under Wine) than the turn itself.
  const auto scratch = g_intermediatePages.Take();
  const std::size_t need = std::size_t(dst.width) * std::size_t(lines);
  if (need > scratch->size) {
    scratch->bytes.reset();
    scratch->size = 0;
    scratch->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    scratch->size = need;
  }
  std::uint8_t* const between = scratch->bytes.get();
  for (int v = 0; v < lines; ++v)
    ResampleLine(src.Row(v), src.width, -t.dstX / c + tangent * (v - t.srcY) + t.srcX, 1 / c,
                 &between[std::size_t(v) * std::size_t(dst.width)], dst.width, fill);
  const std::int64_t fs = std::llround(-s * kOne);
  auto row = [&](int r) { return &between[std::size_t(r) * std::size_t(dst.width)]; };
  for (int y = 0; y < dst.height; ++y) {
    std::uint8_t* out = dst.Row(y);
    const double sy0 = s * t.dstX + c * (y - t.dstY) + t.srcY;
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
    for (int x = lo; x < hi;) {
      const std::int64_t fp = RoundToFixed((sy0 - s * x) * kOne);
      const int r = int(fp >> kShift);
      const auto frac = std::int32_t(fp & (kOne - 1));
      // Run in which the upper line stays r.
      int end = hi;
      if (fs > 0)
        end = int(std::min<std::int64_t>(hi, x + (kOne - frac + fs - 1) / fs));
      else if (fs < 0)
        end = int(std::min<std::int64_t>(hi, x + frac / -fs + 1));
      if (r < 0 || r + 1 >= lines) {
        slow(x++);
        continue;
      }
      const std::uint8_t* a = row(r) + x;
      const std::uint8_t* b = row(r + 1) + x;
      std::uint8_t* o = out + x;
      const auto step = std::int32_t(fs);
      for (int j = 0; j < end - x; ++j) {
        const std::int32_t w = (frac + j * step) >> (kShift - 8);
        o[j] = std::uint8_t((a[j] * (256 - w) + b[j] * w + 128) >> 8);
      }
      x = end;
    }
    for (int x = std::max(hi, lo); x < dst.width; ++x) slow(x);
  }
}

}  // namespace

void RotateGray(const GrayView& src, const GrayView& dst, const Turn& turn, std::uint8_t fill) {
  if (!src.Valid() || !dst.Valid()) return;
  if (!Finite(turn)) {  // no source pixel lands anywhere
    for (int y = 0; y < dst.height; ++y) std::memset(dst.Row(y), fill, std::size_t(dst.width));
    return;
  }
  if (std::abs(turn.angle) <= kTwoPassLimit) return RotateGrayTwoPass(src, dst, turn, fill);
  const Mapping m{std::cos(turn.angle), std::sin(turn.angle), turn};
  const auto dxStep = std::int64_t(std::llround(m.c * kOne));
  const auto dyStep = std::int64_t(std::llround(-m.s * kOne));
  // Sample with the outside counted as fill.
  auto pixel = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return fill;
    return src.Row(y)[x];
  };
  for (int y = 0; y < dst.height; ++y) {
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
}

void RotateBits(const BitView& src, const BitView& dst, const Turn& turn, bool fill) {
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
  for (int y = 0; y < dst.height; ++y) {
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
}

}  // namespace docimage
