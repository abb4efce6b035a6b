// Generated scans with known truth: a sheet of text lines turned by a known
// angle and placed on the dark backing, for the tests and benchmarks.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "platform/docimage/image.h"

namespace docimage::testing {

// Radians to degrees, for angles compared or printed in degrees.
inline constexpr double kToDegrees = 180 / std::numbers::pi;

struct PageSpec {
  int dpi = 300;
  double widthInches = 8.27;  // A4
  double heightInches = 11.69;
  double angleDegrees = 0;  // skew, positive: lines fall to the right
  int marginX = 0;          // backing visible around the sheet, pixels
  int marginY = 0;
  std::uint8_t paper = 235, ink = 30, backing = 25;
  int noise = 6;            // +- amplitude of the scanner noise
  double backingNoise = 0;  // standard deviation of the noise on the backing alone (0: as on the paper)
  int shadow = 0;           // width of the dark shadow the sheet's edge casts on the backing, pixels
  std::uint8_t shadowLevel = 120;
  bool text = true;
  bool photo = false;  // fill the sheet with a picture instead
  unsigned seed = 1;
  int samples = 4;  // per axis, for each pixel
};

struct Page {
  GrayImage grey;
  // The sheet's corners in the image (top left, top right, bottom right, bottom left).
  double cornerX[4] = {}, cornerY[4] = {};
  Rect PaperBounds() const {
    const double l = *std::min_element(cornerX, cornerX + 4), r = *std::max_element(cornerX, cornerX + 4);
    const double t = *std::min_element(cornerY, cornerY + 4), b = *std::max_element(cornerY, cornerY + 4);
    return {int(std::lround(l)), int(std::lround(t)), int(std::lround(r)), int(std::lround(b))};
  }
};

// The sheet's content, unturned: true where there is ink.
inline std::vector<std::uint8_t> DrawSheet(const PageSpec& s, int w, int h, std::mt19937& rng) {
  std::vector<std::uint8_t> ink(std::size_t(w) * std::size_t(h), 0);
  auto fill = [&](int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y) std::fill(&ink[std::size_t(y) * w + x0], &ink[std::size_t(y) * w + x1], 1);
  };
  if (!s.text) return ink;
  // 11-point text: x-height about a fifth of a line pitch of 1/6 inch.
  const int pitch = s.dpi / 6, xh = pitch / 4, asc = pitch / 7, stem = std::max(2, s.dpi / 100);
  const int margin = s.dpi * 3 / 4;
  std::uniform_int_distribution<int> pick(0, 99);
  for (int base = margin + pitch; base < h - margin; base += pitch) {
    int x = margin;
    const int lineEnd = w - margin - (pick(rng) < 20 ? pick(rng) * w / 300 : 0);
    while (x < lineEnd) {
      const int letters = 2 + pick(rng) % 8;
      for (int c = 0; c < letters && x < lineEnd; ++c) {
        const int cw = xh * (5 + pick(rng) % 4) / 8;
        const int top = base - xh - (pick(rng) < 30 ? asc : 0);
        const int bottom = base + (pick(rng) < 15 ? asc : 0);
        fill(x, top, x + stem, bottom);                                    // stem
        if (pick(rng) < 60) fill(x + cw - stem, base - xh, x + cw, base);  // second stem
        if (pick(rng) < 50) fill(x, base - xh, x + cw, base - xh + stem);  // top bar
        if (pick(rng) < 40) fill(x, base - stem, x + cw, base);            // bottom bar
        if (pick(rng) < 30) fill(x, base - xh / 2, x + cw, base - xh / 2 + stem);
        x += cw + xh / 3;
      }
      x += xh;  // word gap
    }
  }
  return ink;
}

// Renders the scan: each pixel averages samples x samples points of the turned sheet.
inline Page MakePage(const PageSpec& s) {
  std::mt19937 rng(s.seed);
  const int sw = int(std::lround(s.widthInches * s.dpi)), sh = int(std::lround(s.heightInches * s.dpi));
  const std::vector<std::uint8_t> ink = DrawSheet(s, sw, sh, rng);
  const double a = s.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), sn = std::sin(a);
  // Image size: the turned sheet's bounds plus the margins.
  const double hw = sw * 0.5, hh = sh * 0.5;
  const double ex = std::abs(hw * c) + std::abs(hh * sn), ey = std::abs(hw * sn) + std::abs(hh * c);
  const int w = int(std::ceil(2 * ex)) + 2 * s.marginX, h = int(std::ceil(2 * ey)) + 2 * s.marginY;
  Page page;
  page.grey = GrayImage(w, h, s.backing);
  const double cx = w * 0.5, cy = h * 0.5;
  const double px[4] = {-hw, hw, hw, -hw}, py[4] = {-hh, -hh, hh, hh};
  for (int i = 0; i < 4; ++i) {
    page.cornerX[i] = cx + c * px[i] - sn * py[i];
    page.cornerY[i] = cy + sn * px[i] + c * py[i];
  }
  std::uniform_int_distribution<int> noise(-s.noise, s.noise);
  std::normal_distribution<double> backingNoise(0, s.backingNoise > 0 ? s.backingNoise : 1);
  const int n = std::max(1, s.samples);
  auto photo = [&](double u, double v) {
    // A smooth picture: gradients and soft round shapes.
    const double g =
        128 + 60 * std::sin(u / sw * 7.0) * std::cos(v / sh * 5.0) +
        50 * std::exp(-((u - sw * 0.4) * (u - sw * 0.4) + (v - sh * 0.5) * (v - sh * 0.5)) / (0.02 * sw * sw));
    return std::clamp(g, 0.0, 255.0);
  };
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = page.grey.pixels.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      int onBacking = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double dx = x + (i + 0.5) / n - cx, dy = y + (j + 0.5) / n - cy;
          const double u = c * dx + sn * dy + hw, v = -sn * dx + c * dy + hh;
          if (u < 0 || v < 0 || u >= sw || v >= sh) {
            const bool shade = s.shadow > 0 && u > -s.shadow && v > -s.shadow && u < sw + s.shadow && v < sh + s.shadow;
            sum += shade ? s.shadowLevel : s.backing;
            ++onBacking;
            continue;
          }
          if (s.photo) {
            sum += photo(u, v);
            continue;
          }
          sum += ink[std::size_t(v) * sw + std::size_t(u)] ? s.ink : s.paper;
        }
      const int grain = onBacking == n * n && s.backingNoise > 0 ? int(std::lround(backingNoise(rng))) : noise(rng);
      row[x] = std::uint8_t(std::clamp(int(std::lround(sum / (n * n))) + grain, 0, 255));
    }
  }
  return page;
}

// Pixels darker than `level` whose centre lies more than `margin` pixels
// outside the sheet: backing or shadow left beside it.
inline long long DarkOutsideSheet(const Page& page, const GrayView& g, int level, double margin) {
  long long n = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      if (g.Row(y)[x] >= level) continue;
      const double px = x + 0.5, py = y + 0.5;
      bool outside = false;
      for (int i = 0; i < 4 && !outside; ++i) {
        // The corners run clockwise on screen: the sheet lies to the right of each edge.
        const double ax = page.cornerX[i], ay = page.cornerY[i];
        const double bx = page.cornerX[(i + 1) % 4], by = page.cornerY[(i + 1) % 4];
        const double len = std::hypot(bx - ax, by - ay);
        outside = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len < -margin;
      }
      n += outside;
    }
  return n;
}

// Pixels darker than `level` joined to the image's edge through such pixels
// (8-connected), counted by a plain flood fill over the whole image, or
// over the band within `depth` of the edge; `marks` (when given) marks them.
inline long long DarkJoinedToEdge(const GrayView& g, int level, int depth = INT_MAX,
                                  std::vector<char>* marks = nullptr) {
  std::vector<char> own;
  std::vector<char>& seen = marks ? *marks : own;
  seen.assign(std::size_t(g.width) * std::size_t(g.height), 0);
  std::vector<std::pair<int, int>> todo;
  long long n = 0;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return;
    if (std::min({x, y, g.width - 1 - x, g.height - 1 - y}) >= depth) return;
    char& s = seen[std::size_t(y) * std::size_t(g.width) + std::size_t(x)];
    if (s || g.Row(y)[x] >= level) return;
    s = 1;
    ++n;
    todo.emplace_back(x, y);
  };
  for (int x = 0; x < g.width; ++x) push(x, 0), push(x, g.height - 1);
  for (int y = 0; y < g.height; ++y) push(0, y), push(g.width - 1, y);
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) push(x + dx, y + dy);
  }
  return n;
}

// 1-bit copy: a set bit is black (level below the threshold).
inline BitImage Binarise(GrayImage& grey, int threshold = 128) {
  BitImage bits(grey.width, grey.height);
  const GrayView g = grey.View();
  const BitView b = bits.View();
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) b.Set(x, y, g.Row(y)[x] < threshold);
  return bits;
}

}  // namespace docimage::testing
