// The levels of a scan's backing and of its paper, the threshold that parts
// them, and the clean-up of backing left at a page's edges. A real
// transport's backing is noisy: a fixed threshold close to its level lets
// the noise count as paper.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/docimage/image.h"

namespace docimage {

struct ScanLevels {
  bool darkBacking = false;  // a backing darker than the paper shows at the image's rim
  int backing = 0;           // its median level
  int backingHigh = 0;       // the brightest level its noise reaches
  int paper = 255;           // the paper's level
  // A bright, even backing: the sheet shows only by the shadow of its
  // edges, which lies at or below shadowBelow (to be confirmed by finding
  // it, since a page cut to its paper looks the same at its rim).
  bool whiteBacking = false;
  int shadowBelow = 0;
};

// Which of the image's outermost lines and columns show the backing.
inline constexpr int kRimTop = 1, kRimBottom = 2, kRimLeft = 4, kRimRight = 8;
inline constexpr int kRimAll = kRimTop | kRimBottom | kRimLeft | kRimRight;

// Levels measured from the image: the backing from the outermost lines and
// columns (those of `rim`), the paper from the bright part of the whole
// image.
ScanLevels MeasureLevels(const GrayView& image, int rim = kRimAll);

// The threshold for telling paper from backing: `requested` when it lies
// safely between the backing's noise and the paper, otherwise the middle of
// the two levels. `requested` is returned as it is when no dark backing
// shows (white backing, or a page cut to its paper already).
int PaperThreshold(const GrayView& image, int requested);
int PaperThreshold(const ScanLevels& levels, int requested);

// The level the paper's own grain and shading stay above: a darker pixel
// at a sheet's cut edge is partly backing.
int PaperFloor(const ScanLevels& levels);

// Clears every pixel that `dark` reports and that is joined (8-connected)
// through such pixels to the edge of a width x height image, no further than
// maxDepth from that edge. `clear` must make `dark` false for the pixel.
// Returns the pixels cleared. `stack` is scratch memory, kept by the caller
// so that a page costs no allocation.
template <class Dark, class Clear>
long long ClearEdgeConnected(int width, int height, int maxDepth, Dark dark, Clear clear,
                             std::vector<std::uint32_t>& stack) {
  if (width <= 0 || height <= 0 || maxDepth <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  // The band a line's pixel x may be in: the whole line near the top and
  // bottom, else the stretch along the left or the right edge.
  auto wholeLine = [&](int y) { return y < maxDepth || height - 1 - y < maxDepth || 2 * maxDepth >= width; };
  auto inBand = [&](int x, int y) { return wholeLine(y) || x < maxDepth || width - 1 - x < maxDepth; };
  long long cleared = 0;
  stack.clear();
  // Runs along lines: a seed's run of dark pixels is cleared at once, and
  // each run next to it on the lines above and below becomes a seed.
  auto fill = [&](int x, int y) {
    if (!dark(x, y)) return;
    const int lo = wholeLine(y) || x < maxDepth ? 0 : width - maxDepth;
    const int hi = wholeLine(y) || x >= width - maxDepth ? width - 1 : maxDepth - 1;
    int left = x, right = x;
    while (left > lo && dark(left - 1, y)) --left;
    while (right < hi && dark(right + 1, y)) ++right;
    for (int i = left; i <= right; ++i) clear(i, y);
    cleared += right - left + 1;
    for (int ny = y - 1; ny <= y + 1; ny += 2) {
      if (ny < 0 || ny >= height) continue;
      bool inRun = false;
      for (int i = std::max(left - 1, 0); i <= std::min(right + 1, width - 1); ++i) {
        const bool d = inBand(i, ny) && dark(i, ny);
        if (d && !inRun) stack.push_back(std::uint32_t(i) | (std::uint32_t(ny) << 16));
        inRun = d;
      }
    }
  };
  auto seed = [&](int x, int y) {
    fill(x, y);
    while (!stack.empty()) {
      const std::uint32_t p = stack.back();
      stack.pop_back();
      fill(int(p & 0xFFFF), int(p >> 16));
    }
  };
  for (int x = 0; x < width; ++x) {
    seed(x, 0);
    seed(x, height - 1);
  }
  for (int y = 0; y < height; ++y) {
    seed(0, y);
    seed(width - 1, y);
  }
  return cleared;
}

// The grey form: pixels at or below threshold are backing and become fill
// (which must lie above threshold).
long long ClearEdgeBacking(const GrayView& image, int threshold, std::uint8_t fill, int maxDepth,
                           std::vector<std::uint32_t>& stack);

}  // namespace docimage
