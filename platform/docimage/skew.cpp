#include "platform/docimage/skew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace docimage {
namespace {

constexpr int kStripWidth = 32;      // pixels summed into one strip count
constexpr double kSweepLimit = 6.0;  // degrees searched either way
constexpr double kCoarseStep = 0.2;  // degrees between coarse candidates
// The best coarse candidate must beat the median by this factor; pages
// without text lines score about the same at every angle.
constexpr double kMinPeakRatio = 3.0;
// Ink share of the region that text pages stay within.
constexpr double kMinInk = 0.002, kMaxInk = 0.35;

// Ink counts per vertical strip and line: counts[strip * lines + line].
struct Strips {
  int strips = 0;
  int lines = 0;
  double centre = 0;  // x of the region's centre, in strip units
  std::vector<std::uint8_t> counts;
  long long ink = 0;
  long long area = 0;
};

Rect Clip(Rect region, int width, int height) {
  if (region.Empty()) return {0, 0, width, height};
  return {std::max(region.left, 0), std::max(region.top, 0), std::min(region.right, width),
          std::min(region.bottom, height)};
}

// Sharpness of the line profile when each strip is moved up by its x times
// tan(angle): the sum of squared differences of neighbouring profile bins.
// rowBin lines form one bin; stripGroup strips form one column.
class Scorer {
 public:
  Scorer(const Strips& s, int rowBin, int stripGroup) : s_(s), rowBin_(rowBin), group_(stripGroup) {
    columns_ = (s.strips + group_ - 1) / group_;
    bins_ = (s.lines + rowBin_ - 1) / rowBin_;
    binned_.assign(std::size_t(columns_) * std::size_t(bins_), 0);
    for (int k = 0; k < s.strips; ++k) {
      std::uint16_t* out = &binned_[std::size_t(k / group_) * std::size_t(bins_)];
      const std::uint8_t* in = &s.counts[std::size_t(k) * std::size_t(s.lines)];
      if (rowBin_ == 1) {
        for (int y = 0; y < s.lines; ++y) out[y] = std::uint16_t(out[y] + in[y]);
      } else {
        for (int b = 0, y = 0; b < bins_; ++b)
          for (int i = 0; i < rowBin_ && y < s.lines; ++i, ++y) out[b] = std::uint16_t(out[b] + in[y]);
      }
    }
    pad_ = int(std::ceil(s.strips * kStripWidth * std::tan(kSweepLimit * kDegree) / rowBin_)) + 2;
    profile_.resize(std::size_t(bins_ + 2 * pad_));
  }

  double operator()(double angle) {
    std::fill(profile_.begin(), profile_.end(), 0);
    const double slope = std::tan(angle) * kStripWidth / rowBin_;
    for (int c = 0; c < columns_; ++c) {
      const double x = (c * group_ + (group_ - 1) * 0.5 + 0.5) - s_.centre;
      // Whole-bin shifts: a fractional split would blur some angles
      // more than others and bias the peak towards them.
      const int base = pad_ - int(std::lround(x * slope));
      const std::uint16_t* in = &binned_[std::size_t(c) * std::size_t(bins_)];
      std::int32_t* out = profile_.data() + base;
      for (int y = 0; y < bins_; ++y) out[y] += in[y];
    }
    std::int64_t score = 0;
    for (std::size_t i = 1; i < profile_.size(); ++i) {
      const std::int64_t d = profile_[i] - profile_[i - 1];
      score += d * d;
    }
    return double(score);
  }

 private:
  const Strips& s_;
  int rowBin_, group_, columns_ = 0, bins_ = 0, pad_ = 0;
  std::vector<std::uint16_t> binned_;
  std::vector<std::int32_t> profile_;
};

// Measures the skew left after straightening by angle: the left and right
// halves of the page give one line profile each, and the offset between them
// over the distance of their centres is the remaining slope.
double Refine(const Strips& s, double angle) {
  const double slope = std::tan(angle) * kStripWidth;
  const int pad = int(std::ceil(std::abs(slope) * s.strips)) + 8;
  const int bins = s.lines + 2 * pad;
  std::vector<double> half[2] = {std::vector<double>(std::size_t(bins), 0.0),
                                 std::vector<double>(std::size_t(bins), 0.0)};
  double weight[2] = {}, meanX[2] = {}, meanError[2] = {};
  const int middle = s.strips / 2;
  for (int k = 0; k < s.strips; ++k) {
    const int h = k < middle ? 0 : 1;
    const double x = k + 0.5 - s.centre;
    const double shift = x * slope;
    const long rounded = std::lround(shift);
    const std::uint8_t* in = &s.counts[std::size_t(k) * std::size_t(s.lines)];
    double ink = 0;
    double* out = half[h].data() + pad - rounded;
    for (int y = 0; y < s.lines; ++y) {
      out[y] += in[y];
      ink += in[y];
    }
    weight[h] += ink;
    meanX[h] += ink * x;
    meanError[h] += ink * (shift - double(rounded));
  }
  if (weight[0] <= 0 || weight[1] <= 0) return angle;
  for (int h = 0; h < 2; ++h) {
    meanX[h] /= weight[h];
    meanError[h] /= weight[h];
  }
  // Correlation of the two profiles' changes (sharper than the profiles).
  auto correlation = [&](int lag) {
    double sum = 0;
    for (int y = 1 + 8; y < bins - 8; ++y) {
      const double a = half[0][std::size_t(y)] - half[0][std::size_t(y - 1)];
      const double b = half[1][std::size_t(y + lag)] - half[1][std::size_t(y + lag - 1)];
      sum += a * b;
    }
    return sum;
  };
  constexpr int kMaxLag = 6;
  double scores[2 * kMaxLag + 1];
  int best = kMaxLag;
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    scores[lag + kMaxLag] = correlation(lag);
    if (scores[lag + kMaxLag] > scores[best]) best = lag + kMaxLag;
  }
  if (best == 0 || best == 2 * kMaxLag) return angle;
  double offset = best - kMaxLag;
  const double curvature = scores[best - 1] - 2 * scores[best] + scores[best + 1];
  if (curvature < 0) offset += 0.5 * (scores[best - 1] - scores[best + 1]) / curvature;
  // The right half's lines lie offset lower; part of it is the rounding of
  // the strips' shifts, not skew.
  const double remaining = (offset - (meanError[1] - meanError[0])) / ((meanX[1] - meanX[0]) * kStripWidth);
  return std::atan(std::tan(angle) + remaining);
}

std::optional<double> Search(const Strips& s) {
  if (s.strips < 4 || s.lines < 16 || s.area == 0) return std::nullopt;
  const double inkShare = double(s.ink) / double(s.area);
  if (inkShare < kMinInk || inkShare > kMaxInk) return std::nullopt;

  // Coarse sweep on wide columns and binned lines.
  Scorer coarse(s, 4, 4);
  const int steps = int(std::lround(kSweepLimit / kCoarseStep));
  std::vector<double> scores;
  int best = 0;
  for (int i = -steps; i <= steps; ++i) {
    scores.push_back(coarse(i * kCoarseStep * kDegree));
    if (scores.back() > scores[std::size_t(best)]) best = int(scores.size()) - 1;
  }
  std::vector<double> sorted = scores;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  if (!(scores[std::size_t(best)] > median * kMinPeakRatio)) return std::nullopt;
  if (best == 0 || best == int(scores.size()) - 1) return std::nullopt;  // beyond the range

  // Hill climb on full strips, then a measurement of what is left.
  Scorer fine(s, 1, 1);
  double angle = (best - steps) * kCoarseStep;
  double here = fine(angle * kDegree);
  for (double step = kCoarseStep; step > 0.02; step /= 2) {
    const double below = fine((angle - step) * kDegree);
    const double above = fine((angle + step) * kDegree);
    if (below > here && below >= above) {
      angle -= step;
      here = below;
    } else if (above > here) {
      angle += step;
      here = above;
    }
  }
  // The refinement only settles what the climb left open; a larger move
  // means the two halves did not match (columns, a figure), not skew.
  const double climbed = angle * kDegree;
  double radians = climbed;
  for (int round = 0; round < 3; ++round) radians = Refine(s, radians);
  return std::abs(radians - climbed) <= 0.5 * kDegree ? radians : climbed;
}

// Keeps the ink count of a strip's line; ClearSolid settles the page's ink.
inline void Store(Strips& s, int strip, int line, int count) {
  s.counts[std::size_t(strip) * std::size_t(s.lines) + std::size_t(line)] = std::uint8_t(count);
}

// Solid runs (the backing beside a turned sheet, black bars) carry no line
// direction and would swamp the text, so they count no ink. A solid area
// taller than any stroke also loses the lines along its rim: where a dark
// area meets the paper (a thresholded ramp, a photo, the backing) the strips
// are partly inked along its boundary, which would read as a text line.
constexpr int kSolidArea = 8;  // full lines in a row that are no stroke
constexpr int kSolidRim = 4;   // lines either side of such an area
void ClearSolid(Strips& s) {
  s.ink = 0;
  for (int k = 0; k < s.strips; ++k) {
    std::uint8_t* column = &s.counts[std::size_t(k) * std::size_t(s.lines)];
    int y = 0;
    while (y < s.lines) {
      if (column[y] < kStripWidth) {
        ++y;
        continue;
      }
      int end = y;
      while (end < s.lines && column[end] >= kStripWidth) ++end;
      const bool area = end - y >= kSolidArea;
      const int from = area ? std::max(0, y - kSolidRim) : y;
      const int to = area ? std::min(s.lines, end + kSolidRim) : end;
      std::fill(column + from, column + to, std::uint8_t(0));
      y = to;
    }
    for (y = 0; y < s.lines; ++y) s.ink += column[y];
  }
}

// Bits set in a word, without relying on a popcount instruction.
inline int PopCount(std::uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Otsu's threshold of a histogram.
int OtsuThreshold(const std::array<std::uint32_t, 256>& h) {
  double total = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += h[std::size_t(i)];
    sum += double(i) * h[std::size_t(i)];
  }
  double w0 = 0, sum0 = 0, bestVar = -1;
  int best = 127;
  for (int t = 0; t < 255; ++t) {
    w0 += h[std::size_t(t)];
    sum0 += double(t) * h[std::size_t(t)];
    const double w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const double m0 = sum0 / w0, m1 = (sum - sum0) / w1;
    const double var = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (var > bestVar) {
      bestVar = var;
      best = t;
    }
  }
  return best;
}

}  // namespace

std::optional<double> DetectSkew(const GrayView& image, Rect region) {
  if (!image.Valid()) return std::nullopt;
  const Rect r = Clip(region, image.width, image.height);
  if (r.Width() < 4 * kStripWidth || r.Height() < 16) return std::nullopt;

  // Ink is what lies clearly below the paper: Otsu's split of a sample,
  // provided ink and paper differ by a visible contrast.
  std::array<std::uint32_t, 256> histogram{};
  for (int y = r.top; y < r.bottom; y += 4) {
    const std::uint8_t* p = image.Row(y);
    for (int x = r.left; x < r.right; x += 2) ++histogram[p[x]];
  }
  const int threshold = OtsuThreshold(histogram);
  double below = 0, belowSum = 0, above = 0, aboveSum = 0;
  for (int i = 0; i < 256; ++i) {
    (i <= threshold ? below : above) += histogram[std::size_t(i)];
    (i <= threshold ? belowSum : aboveSum) += double(i) * histogram[std::size_t(i)];
  }
  if (below == 0 || above == 0 || aboveSum / above - belowSum / below < 48) return std::nullopt;

  Strips s;
  s.strips = r.Width() / kStripWidth;
  s.lines = r.Height();
  s.centre = s.strips * 0.5;
  s.counts.resize(std::size_t(s.strips) * std::size_t(s.lines));
  const auto t = std::uint8_t(threshold);
  for (int y = 0; y < s.lines; ++y) {
    const std::uint8_t* p = image.Row(r.top + y) + r.left;
    for (int k = 0; k < s.strips; ++k) {
      std::uint8_t n = 0;
      const std::uint8_t* q = p + k * kStripWidth;
      for (int i = 0; i < kStripWidth; ++i) n = std::uint8_t(n + (q[i] <= t));
      Store(s, k, y, n);
    }
  }
  ClearSolid(s);
  s.area = (long long)s.strips * kStripWidth * s.lines;
  return Search(s);
}

std::optional<double> DetectSkew(const BitView& image, bool inkIsSet, Rect region) {
  if (!image.Valid()) return std::nullopt;
  Rect r = Clip(region, image.width, image.height);
  // Strips start on byte boundaries.
  r.left = (r.left + 7) / 8 * 8;
  if (r.Width() < 4 * kStripWidth || r.Height() < 16) return std::nullopt;

  Strips s;
  s.strips = r.Width() / kStripWidth;
  s.lines = r.Height();
  s.centre = s.strips * 0.5;
  s.counts.resize(std::size_t(s.strips) * std::size_t(s.lines));
  const std::uint32_t flip = inkIsSet ? 0u : 0xFFFFFFFFu;
  for (int y = 0; y < s.lines; ++y) {
    const std::uint8_t* p = image.Row(r.top + y) + r.left / 8;
    for (int k = 0; k < s.strips; ++k) {
      const std::uint8_t* q = p + k * 4;
      const std::uint32_t word =
          (std::uint32_t(q[0]) << 24 | std::uint32_t(q[1]) << 16 | std::uint32_t(q[2]) << 8 | q[3]) ^ flip;
      const int n = PopCount(word);
      Store(s, k, y, n);
    }
  }
  ClearSolid(s);
  s.area = (long long)s.strips * kStripWidth * s.lines;
  return Search(s);
}

}  // namespace docimage
