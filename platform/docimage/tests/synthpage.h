// Generated pages with their ground truth, for the tests and the benchmark
// of the page-analysis algorithms: text of pseudo-glyphs, short lines,
// signature strokes, photos, specks, bleed-through and paper noise on
// paper of any tint and lighting, and sheets on the scanner's dark backing.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace synth {

// Ink is drawn as coverage (0..1 per pixel) times a contrast; the truth of
// a pixel is "ink" when real ink covers at least half of it.
class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }

  // Draws axis-aligned rectangles (in pixels, fractional) of one object;
  // overlapping parts count once. `ink` false draws without truth
  // (bleed-through shows through but is not content).
  struct Box {
    double x0, y0, x1, y1;
  };
  void Draw(const std::vector<Box>& boxes, int contrast, bool ink);

  // Renders: paper level (with a linear fall of `gradient` levels towards
  // the bottom right), minus the ink, plus Gaussian noise.
  std::vector<std::uint8_t> Render(int paper, int gradient, double noiseSigma, std::uint32_t seed) const;
  std::vector<std::uint8_t> Truth() const;

 private:
  int w_, h_;
  std::vector<float> dark_;
  std::vector<std::uint8_t> truth_;
};

// Pseudo-glyph text: `lines` lines of `chars` glyphs from (x, y), glyph
// height `size` pixels (5 x 7 cells with strokes of one cell).
void DrawGlyphText(Canvas& c, std::mt19937& rng, double x, double y, int lines, int chars, double size, int contrast,
                   bool ink = true);
// A signature-like stroke: a wavy line of `length` pixels, `stroke` thick.
void DrawSignature(Canvas& c, double x, double y, double length, double stroke, int contrast);
// Round specks of radius up to `radius` pixels.
void DrawSpecks(Canvas& c, std::mt19937& rng, int count, double radius, int contrast);
// A photo: smooth shapes of large contrast filling the rectangle.
void DrawPhoto(Canvas& c, std::mt19937& rng, double x, double y, double w, double h);

// A sheet on the backing: `scanWidth` columns, the sheet's columns from
// `left` (fractional) over `sheetWidth`; paper level 235, backing 12, noise.
struct SheetScan {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};
SheetScan MakeSheetScan(int scanWidth, int height, double left, double sheetWidth, std::uint32_t seed);

// Pixels where a result (1-bit, MSB first, set = ink, `stride` bytes per
// line) differs from the truth.
long long CountErrors(const std::vector<std::uint8_t>& bits, long long stride, const std::vector<std::uint8_t>& truth,
                      int width, int height);

}  // namespace synth

namespace synth {
// Sauvola's method (window `window` pixels, factor k, R = 128) computed with
// integral images: the textbook peer the adaptive binarisation is held to.
// Lines of (width + 7) / 8 bytes, set = ink.
std::vector<std::uint8_t> SauvolaReference(const std::vector<std::uint8_t>& grey, int width, int height, int window,
                                           double k);
}  // namespace synth
