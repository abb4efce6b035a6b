/*
 * Draws synthetic pages as two planes of equal layout, accumulated darkness and ink truth, and
 * scores 1-bit results against them. The drawing helpers turn text, strokes, specks and photos
 * into boxes for Canvas::Draw; Render then subtracts the darkness from a paper level and adds
 * noise, while Truth gives the expected ink. Helpers that take a generator advance it, so the
 * order of calls changes the page. MakeSheetScan and SauvolaReference work on plain pixel vectors
 * without a canvas.
 */
#include "synthpage.h"

#include <algorithm>
#include <cmath>

namespace synth {

Canvas::Canvas(int width, int height)
    : w_(width), h_(height), dark_(std::size_t(width) * height, 0.0f), truth_(std::size_t(width) * height, 0) {}

// Sums the coverage of all boxes in a scratch buffer before touching the canvas, so boxes of one
// call form one object of even contrast. Separate calls add their darkness.
void Canvas::Draw(const std::vector<Box>& boxes, int contrast, bool ink) {
  if (boxes.empty()) return;
  double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
  for (const Box& b : boxes) {
    bx0 = std::min(bx0, b.x0);
    by0 = std::min(by0, b.y0);
    bx1 = std::max(bx1, b.x1);
    by1 = std::max(by1, b.y1);
  }
  // Rounding outwards keeps partly covered border pixels, and clipping to the canvas lets callers
  // place boxes partly or wholly outside it.
  const int x0 = std::max(0, int(std::floor(bx0))), y0 = std::max(0, int(std::floor(by0)));
  const int x1 = std::min(w_, int(std::ceil(bx1))), y1 = std::min(h_, int(std::ceil(by1)));
  if (x1 <= x0 || y1 <= y0) return;
  const int ow = x1 - x0;
  std::vector<float> cov(std::size_t(ow) * std::size_t(y1 - y0), 0.0f);
  for (const Box& b : boxes) {
    for (int y = std::max(y0, int(std::floor(b.y0))); y < std::min(y1, int(std::ceil(b.y1))); ++y) {
      const double hy = std::min(b.y1, y + 1.0) - std::max(b.y0, double(y));
      if (hy <= 0) continue;
      for (int x = std::max(x0, int(std::floor(b.x0))); x < std::min(x1, int(std::ceil(b.x1))); ++x) {
        // Overlap of the box with the pixel's span from x to x + 1: a box from 2.25 to 4.5 covers
        // 0.75, 1 and 0.5 of columns 2, 3 and 4.
        const double wx = std::min(b.x1, x + 1.0) - std::max(b.x0, double(x));
        if (wx > 0) cov[std::size_t(y - y0) * ow + std::size_t(x - x0)] += float(wx * hy);
      }
    }
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float c = std::min(1.0f, cov[std::size_t(y - y0) * ow + std::size_t(x - x0)]);
      if (c <= 0) continue;
      const std::size_t i = std::size_t(y) * w_ + std::size_t(x);
      dark_[i] += c * float(contrast);
      // The threshold applies to this call's coverage alone, so two calls covering 0.4 each leave
      // the pixel as paper. Truth is never cleared by later drawing.
      if (ink && c >= 0.5f) truth_[i] = 1;
    }
}

std::vector<std::uint8_t> Canvas::Render(int paper, int gradient, double noiseSigma, std::uint32_t seed) const {
  std::vector<std::uint8_t> out(dark_.size());
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, float(noiseSigma));
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      const std::size_t i = std::size_t(y) * w_ + std::size_t(x);
      // The two fractions add up to less than 2, hence the halving: paper 235 with gradient 40
      // gives 235 at the top left and 215 in the middle.
      const float level = float(paper) - float(gradient) * (float(x) / w_ + float(y) / h_) / 2;
      // Ink is limited to the local paper level, so stacked objects stop at black. Noise comes
      // afterwards and therefore shows on black areas too.
      const float v = level - std::min(dark_[i], level) + (noiseSigma > 0 ? noise(rng) : 0.0f);
      out[i] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  return out;
}

std::vector<std::uint8_t> Canvas::Truth() const { return truth_; }

void DrawGlyphText(Canvas& c, std::mt19937& rng, double x, double y, int lines, int chars, double size, int contrast,
                   bool ink) {
  const double cell = size / 7.0;
  std::bernoulli_distribution on(0.45);
  std::uniform_int_distribution<int> wordLen(2, 8);
  for (int l = 0; l < lines; ++l) {
    const double ly = y + l * size * 1.6;
    double gx = x;
    int untilSpace = wordLen(rng);
    for (int ch = 0; ch < chars; ++ch) {
      // The test reads the count before lowering it, so a value of 3 gives three glyphs and then a
      // space. A space uses up one of the `chars` positions.
      if (untilSpace-- == 0) {
        gx += size * 0.6;
        untilSpace = wordLen(rng);
        continue;
      }
      // A glyph: a vertical stem and random cells of a 5 x 7 grid,
      // drawn as whole cells so that the boxes never overlap.
      std::vector<Canvas::Box> boxes;
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k) {
          // Left column, most of the top row and the rest of the bottom row are fixed: 14 of 35
          // cells. The generator is asked only for the other 21.
          const bool stem = k == 0 || (r == 0 && k < 4) || (r == 6 && k > 0);
          if (stem || on(rng))
            boxes.push_back({gx + k * cell, ly + r * cell, gx + (k + 1) * cell, ly + (r + 1) * cell});
        }
      c.Draw(boxes, contrast, ink);
      // An odd advance keeps glyph edges off exact half pixels, whose
      // truth would be a tie.
      gx += size * 0.9 + 0.137;
    }
  }
}

// Stamps overlapping squares along the curve and draws them in one call, so the overlaps do not
// darken. `stroke` must be above zero, because the loop advances by a third of it.
void DrawSignature(Canvas& c, double x, double y, double length, double stroke, int contrast) {
  std::vector<Canvas::Box> boxes;
  const double step = stroke / 3;
  for (double t = 0; t < length; t += step) {
    const double px = x + t;
    const double py = y + 0.12 * length * std::sin(t / length * 9.0) * std::cos(t / length * 2.3);
    boxes.push_back({px - stroke / 2, py - stroke / 2, px + stroke / 2, py + stroke / 2});
  }
  c.Draw(boxes, contrast, true);
}

// Specks are drawn without truth, so a result that keeps them as ink is charged with errors.
// `radius` must be at least 0.5, the lower bound of the random range.
void DrawSpecks(Canvas& c, std::mt19937& rng, int count, double radius, int contrast) {
  std::uniform_real_distribution<double> px(0, c.width()), py(0, c.height()), pr(0.5, radius);
  for (int i = 0; i < count; ++i) {
    const double cx = px(rng), cy = py(rng), r = pr(rng);
    // A plus shape approximates a small round speck.
    c.Draw({{cx - r, cy - r / 2, cx + r, cy + r / 2}, {cx - r / 2, cy - r, cx + r / 2, cy + r}}, contrast, false);
  }
}

void DrawPhoto(Canvas& c, std::mt19937& rng, double x, double y, double w, double h) {
  // Horizontal bands of changing darkness, each band one object.
  std::uniform_int_distribution<int> level(40, 200);
  const double band = 6;
  // Each band needs its own Draw call to get its own contrast. Bands are whole, so a height of 20
  // is drawn as four bands, 24 pixels in all.
  for (double by = y; by < y + h; by += band) c.Draw({{x, by, x + w, by + band}}, level(rng), true);
}

SheetScan MakeSheetScan(int scanWidth, int height, double left, double sheetWidth, std::uint32_t seed) {
  SheetScan s{scanWidth, height, std::vector<std::uint8_t>(std::size_t(scanWidth) * height)};
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  const double right = left + sheetWidth;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < scanWidth; ++x) {
      // Share of the pixel column that lies on the sheet, with negative overlaps clamped to 0.
      // With `left` at 10.25, column 10 is covered by 0.75 and gets 12 + 0.75 * 223, about 179,
      // before noise.
      const double cover = std::clamp(std::min(x + 1.0, right) - std::max(double(x), left), 0.0, 1.0);
      const float v = float(12 + cover * (235 - 12)) + noise(rng);
      s.pixels[std::size_t(y) * scanWidth + std::size_t(x)] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  return s;
}

long long CountErrors(const std::vector<std::uint8_t>& bits, long long stride, const std::vector<std::uint8_t>& truth,
                      int width, int height) {
  long long errors = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. Padding
      // bits past the width are not compared.
      const bool got = (bits[std::size_t(y * stride + x / 8)] >> (7 - x % 8)) & 1;
      errors += got != bool(truth[std::size_t(y) * width + std::size_t(x)]);
    }
  return errors;
}

}  // namespace synth

namespace synth {
std::vector<std::uint8_t> SauvolaReference(const std::vector<std::uint8_t>& grey, int width, int height, int window,
                                           double k) {
  // The extra row and column of zeros let windows touching the top or left edge use the same
  // four-corner formula.
  const std::size_t W = std::size_t(width) + 1;
  std::vector<double> s1(W * (height + 1), 0.0), s2(W * (height + 1), 0.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double v = grey[std::size_t(y) * width + x];
      s1[(y + 1) * W + x + 1] = v + s1[y * W + x + 1] + s1[(y + 1) * W + x] - s1[y * W + x];
      s2[(y + 1) * W + x + 1] = v * v + s2[y * W + x + 1] + s2[(y + 1) * W + x] - s2[y * W + x];
    }
  const int r = window / 2;
  const long long stride = (width + 7) / 8;
  std::vector<std::uint8_t> out(std::size_t(stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Half-open window cut at the page border, with n counting what remains: window 15 gives r =
      // 7, so a corner pixel averages 8 x 8 = 64 pixels.
      const int x0 = std::max(0, x - r), x1 = std::min(width, x + r + 1);
      const int y0 = std::max(0, y - r), y1 = std::min(height, y + r + 1);
      const double n = double(x1 - x0) * (y1 - y0);
      const double a = s1[y1 * W + x1] - s1[y0 * W + x1] - s1[y1 * W + x0] + s1[y0 * W + x0];
      const double b = s2[y1 * W + x1] - s2[y0 * W + x1] - s2[y1 * W + x0] + s2[y0 * W + x0];
      // Rounding can push the variance of a flat window just below zero, which would make the
      // square root NaN.
      const double m = a / n, sd = std::sqrt(std::max(0.0, b / n - m * m));
      // In a flat window sd is 0 and the threshold drops to m * (1 - k): mean 200 with k = 0.2
      // gives 160, so even paper stays paper.
      const double t = m * (1 + k * (sd / 128 - 1));
      if (grey[std::size_t(y) * width + x] < t) out[std::size_t(y * stride + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    }
  return out;
}
}  // namespace synth
