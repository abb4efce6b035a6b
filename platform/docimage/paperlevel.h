// The levels of a scan's backing and of its paper, the threshold that parts
// them, and the clean-up of backing left at a page's edges. A real
// transport's backing is noisy: a fixed threshold close to its level lets
// the noise count as paper.
#pragma once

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

// Levels measured from the image: the backing from the outermost lines and
// columns, the paper from the bright part of the whole image.
ScanLevels MeasureLevels(const GrayView& image);

// The threshold for telling paper from backing: `requested` when it lies
// safely between the backing's noise and the paper, otherwise the middle of
// the two levels. `requested` is returned as it is when no dark backing
// shows (white backing, or a page cut to its paper already).
int PaperThreshold(const GrayView& image, int requested);
int PaperThreshold(const ScanLevels& levels, int requested);

// Clears every pixel that `dark` reports and that is joined (8-connected)
// through such pixels to the edge of a width x height image, no further than
// maxDepth from that edge. `clear` must make `dark` false for the pixel.
// Returns the pixels cleared. `stack` is scratch memory, kept by the caller
// so that a page costs no allocation.
template <class Dark, class Clear>
long long ClearEdgeConnected(int width, int height, int maxDepth, Dark dark, Clear clear,
                             std::vector<std::uint32_t>& stack) {
  if (width <= 0 || height <= 0 || maxDepth <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  auto inBand = [&](int x, int y) {
    return x < maxDepth || y < maxDepth || width - 1 - x < maxDepth || height - 1 - y < maxDepth;
  };
  long long cleared = 0;
  stack.clear();
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height || !inBand(x, y) || !dark(x, y)) return;
    clear(x, y);
    ++cleared;
    stack.push_back(std::uint32_t(x) | (std::uint32_t(y) << 16));
  };
  auto drain = [&] {
    while (!stack.empty()) {
      const std::uint32_t p = stack.back();
      stack.pop_back();
      const int x = int(p & 0xFFFF), y = int(p >> 16);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) visit(x + dx, y + dy);
    }
  };
  for (int x = 0; x < width; ++x) {
    visit(x, 0), drain();
    visit(x, height - 1), drain();
  }
  for (int y = 0; y < height; ++y) {
    visit(0, y), drain();
    visit(width - 1, y), drain();
  }
  return cleared;
}

// The grey form: pixels at or below threshold are backing and become fill
// (which must lie above threshold).
long long ClearEdgeBacking(const GrayView& image, int threshold, std::uint8_t fill, int maxDepth,
                           std::vector<std::uint32_t>& stack);

}  // namespace docimage
