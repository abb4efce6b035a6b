#include "platform/docimage/paperlevel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace docimage {
namespace {

using Histogram = std::array<std::uint64_t, 256>;

// Lines and columns at the image's rim that show the backing.
constexpr int kRim = 2;
// Noise deviations above the backing's median that its brightest pixels
// may reach on a whole page (about 1 in 10^8 of Gaussian noise).
constexpr double kNoiseReach = 5.5;
// The paper's own noise and shading reach this far below its level.
constexpr int kPaperReach = 24;
// A white backing's noise deviation at most; a rim that varies more is a
// picture, not backing.
constexpr double kMaxWhiteSpread = 8;
// Backing and paper closer than this are not told apart by a level.
constexpr int kMinContrast = 16;
// Dark pixels a side of the rim needs before its own spread counts.
constexpr std::uint64_t kMinSidePixels = 16;

int OtsuLevel(const Histogram& h) {
  double total = 0, sum = 0;
  for (int v = 0; v < 256; ++v) total += double(h[std::size_t(v)]), sum += double(v) * double(h[std::size_t(v)]);
  if (total == 0) return 127;
  double below = 0, belowSum = 0, best = -1;
  int level = 127;
  for (int v = 0; v < 255; ++v) {
    below += double(h[std::size_t(v)]);
    belowSum += double(v) * double(h[std::size_t(v)]);
    if (below == 0 || below == total) continue;
    const double m0 = belowSum / below, m1 = (sum - belowSum) / (total - below);
    const double between = below * (total - below) * (m0 - m1) * (m0 - m1);
    if (between > best) best = between, level = v;
  }
  return level;
}

// The level below which `share` of the histogram's counts in [from, to] lie.
int Quantile(const Histogram& h, int from, int to, double share) {
  std::uint64_t n = 0;
  for (int v = from; v <= to; ++v) n += h[std::size_t(v)];
  if (n == 0) return -1;
  const double want = share * double(n);
  std::uint64_t seen = 0;
  for (int v = from; v <= to; ++v) {
    seen += h[std::size_t(v)];
    if (double(seen) >= want) return v;
  }
  return to;
}

}  // namespace

ScanLevels MeasureLevels(const GrayView& image, int rimSides) {
  ScanLevels levels;
  if (!image.Valid()) return levels;
  Histogram all{}, rim{};
  // Every other pixel of every other line is plenty for the paper's level.
  // Four tallies take turns, so that a run of one level (the paper) does not
  // wait on its own count.
  std::array<std::array<std::uint32_t, 256>, 4> tally{};
  for (int y = 0; y < image.height; y += 2) {
    const std::uint8_t* p = image.Row(y);
    int x = 0;
    for (; x + 6 < image.width; x += 8) {
      ++tally[0][p[x]];
      ++tally[1][p[x + 2]];
      ++tally[2][p[x + 4]];
      ++tally[3][p[x + 6]];
    }
    for (; x < image.width; x += 2) ++tally[0][p[x]];
    if ((y & 127) == 126 || y + 2 >= image.height)  // before a 32-bit tally could fill
      for (auto& t : tally) {
        for (int v = 0; v < 256; ++v) all[std::size_t(v)] += t[std::size_t(v)];
        t.fill(0);
      }
  }
  // The rim side by side (top, bottom, left, right): a plate narrower than
  // the scan shows the transport's frame at two sides and itself at the
  // others, and the backing's reach is the highest of theirs.
  const int rx = std::min(kRim, image.width), ry = std::min(kRim, image.height);
  std::array<Histogram, 4> sides{};
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.Row(y);
    if (y < ry || y >= image.height - ry) {
      Histogram& h = sides[y < ry ? 0 : 1];
      for (int x = 0; x < image.width; ++x) ++h[p[x]];
    } else {
      for (int x = 0; x < rx; ++x) ++sides[2][p[x]], ++sides[3][p[image.width - 1 - x]];
    }
  }
  for (int side = 0; side < 4; ++side) {
    if (!(rimSides & (1 << side))) sides[std::size_t(side)].fill(0);
    for (int v = 0; v < 256; ++v) rim[std::size_t(v)] += sides[std::size_t(side)][std::size_t(v)];
  }
  const int split = OtsuLevel(all);
  levels.paper = std::max(Quantile(all, split + 1, 255, 0.5), split + 1);
  std::uint64_t rimTotal = 0, rimDark = 0;
  for (int v = 0; v < 256; ++v) rimTotal += rim[std::size_t(v)], rimDark += v <= split ? rim[std::size_t(v)] : 0;
  auto spread = [&](const Histogram& h, int from, int to, int median) {
    Histogram deviation{};
    for (int v = from; v <= to; ++v) deviation[std::size_t(std::abs(v - median))] += h[std::size_t(v)];
    return std::max(1.0, 1.4826 * Quantile(deviation, 0, 255, 0.5));
  };
  // The backing shows on most of the rim; a sheet may cover some of it.
  if (rimDark * 2 < rimTotal) {
    // A bright rim: white backing, or paper. Only an even one can show a shadow.
    const int median = Quantile(rim, split + 1, 255, 0.5);
    const double sigma = spread(rim, split + 1, 255, median);
    if (median >= 0 && sigma <= kMaxWhiteSpread) {
      levels.whiteBacking = true;
      levels.shadowBelow = std::min(median, levels.paper) - std::max(kPaperReach, int(std::ceil(kNoiseReach * sigma)));
    }
    return levels;
  }
  auto reach = [&](const Histogram& h) {
    const int median = Quantile(h, 0, split, 0.5);
    return int(std::ceil(median + kNoiseReach * spread(h, 0, split, median)));
  };
  const int median = Quantile(rim, 0, split, 0.5);
  levels.backing = median;
  int high = reach(rim);
  for (const Histogram& h : sides) {
    // A side the sheet covers for the most part says little of the backing.
    std::uint64_t n = 0, dark = 0;
    for (int v = 0; v < 256; ++v) n += h[std::size_t(v)], dark += v <= split ? h[std::size_t(v)] : 0;
    if (dark * 2 >= n && dark >= kMinSidePixels) high = std::max(high, reach(h));
  }
  levels.backingHigh = std::min(255, high + 1);
  levels.darkBacking = levels.paper - levels.backingHigh >= kMinContrast;
  return levels;
}

int PaperThreshold(const ScanLevels& levels, int requested) {
  if (!levels.darkBacking) return requested;
  if (requested > levels.backingHigh && requested < levels.paper - kPaperReach) return requested;
  return (levels.backingHigh + levels.paper) / 2;
}

int PaperFloor(const ScanLevels& levels) { return levels.paper - kPaperReach; }

int PaperThreshold(const GrayView& image, int requested) { return PaperThreshold(MeasureLevels(image), requested); }

long long ClearEdgeBacking(const GrayView& image, int threshold, std::uint8_t fill, int maxDepth,
                           std::vector<std::uint32_t>& stack) {
  if (!image.Valid() || fill <= threshold) return 0;
  return ClearEdgeConnected(
      image.width, image.height, maxDepth, [&](int x, int y) { return image.Row(y)[x] <= threshold; },
      [&](int x, int y) { image.Row(y)[x] = fill; }, stack);
}

}  // namespace docimage
