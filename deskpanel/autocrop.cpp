/*
 * Locates a bright sheet on a dark ground and whitens the pixels around it. CropImage checks its
 * images, gets a rough rectangle from FindPageRect and then walks inward from the four image
 * edges. FindPageRect cuts the image into bands and lets FourthLight run along each, judging
 * blocks with IsLightBlock. Nothing is kept between calls, and PaintWhite changes the caller's
 * pixels in place. IsLightPixel and PaintWhite do not check their arguments, so IsUsableImage must
 * have passed and the point must lie inside the image.
 */
#include "deskpanel/autocrop.h"

#include <algorithm>

namespace vz::panel {
namespace {

// The light test looks at the first sample (red for colour).
const std::uint8_t* SampleAt(const PrescanImage& im, std::int32_t x, std::int32_t y) {
  const std::int64_t col = x - im.left, row = y - im.top;
  // With planes, an image line takes three runs of bytesPerLine: at 100 bytes a plane, row 2
  // starts at byte 600.
  const std::int64_t lineBytes = im.samples == 3 && im.layout == 1 ? 3 * im.bytesPerLine : im.bytesPerLine;
  const std::int64_t pixel = im.samples == 3 && im.layout == 0 ? 3 * col : col;
  return im.data + row * lineBytes + pixel;
}

bool Inside(const PrescanImage& im, std::int32_t x, std::int32_t y) {
  return x >= im.left && x < im.left + im.width && y >= im.top && y < im.top + im.height;
}

// Steps through a band one column or line at a time and returns the position of the fourth light
// strip, or -1. The four need not be adjacent, so a few stray light strips do not set an edge but
// do count towards it.
int FourthLight(const PrescanImage& im, int threshold, const CropSettings& s, std::int32_t from, std::int32_t to,
                std::int32_t step, bool columns, std::int32_t bandStart, std::int32_t bandSize) {
  int found = 0;
  for (std::int32_t v = from; step > 0 ? v <= to : v >= to; v += step) {
    // Eight dark 1-bit pixels in the band's first line are passed at once.
    if (columns && step > 0 && im.bits == 1 && im.samples == 1 && (v - im.left) % 8 == 0 && to - v + 1 > 7 &&
        *(im.data + std::int64_t(bandStart - im.top) * im.bytesPerLine + (v - im.left) / 8) == 0xFF) {
      // The loop adds `step` again, so the walk moves on by exactly 8 and stays on a byte
      // boundary.
      v += 8 - step;
      continue;
    }
    const bool light = columns ? IsLightBlock(im, v, bandStart, 1, bandSize, threshold, s)
                               : IsLightBlock(im, bandStart, v, bandSize, 1, threshold, s);
    if (light && ++found == 4) return v;
  }
  return -1;
}

}  // namespace

CropSettings SaneCropSettings(std::int32_t rate, std::int32_t cx, std::int32_t cy) {
  CropSettings s;
  // Rate 0 is accepted and makes any block inside the image count as light.
  if (rate >= 0 && rate <= 100) s.rate = rate;
  // A band wider than any image searches nothing, as one as wide as the image does.
  if (cx > 0) s.cx = std::min(cx, kMaxCropBand);
  if (cy > 0) s.cy = std::min(cy, kMaxCropBand);
  return s;
}

bool IsUsableImage(const PrescanImage& im) {
  if (!im.data || im.width <= 0 || im.height <= 0) return false;
  if (!(im.bits == 1 && im.samples == 1) && !(im.bits == 8 && (im.samples == 1 || im.samples == 3))) return false;
  // The least bytes a line needs: 10 one-bit pixels take (10 + 7) / 8 = 2. For planes it is the
  // width of one plane. The size of the buffer itself can't be checked here and stays the caller's
  // duty.
  const std::int64_t need = im.bits == 1 ? (std::int64_t(im.width) + 7) / 8
                                         : std::int64_t(im.width) * (im.samples == 3 && im.layout == 0 ? 3 : 1);
  return im.bytesPerLine >= need;
}

bool IsLightPixel(const PrescanImage& im, std::int32_t x, std::int32_t y, int threshold) {
  if (im.bits == 1) {
    const std::int64_t col = x - im.left;
    const std::uint8_t byte = im.data[std::int64_t(y - im.top) * im.bytesPerLine + col / 8];
    // The leftmost pixel is the highest bit and a set bit is dark; column 10 is mask 0x20 of byte
    // 1. The threshold plays no part in 1-bit images.
    return (byte & (0x80 >> (col % 8))) == 0;
  }
  return *SampleAt(im, x, y) > threshold;
}

bool IsLightBlock(const PrescanImage& im, std::int32_t x, std::int32_t y, std::int32_t columns, std::int32_t lines,
                  int threshold, const CropSettings& s) {
  // A block that runs over the right or bottom edge is cut there, and its share is taken of the
  // part that remains.
  columns = std::min(columns, im.left + im.width - x);
  lines = std::min(lines, im.top + im.height - y);
  if (columns <= 0 || lines <= 0 || !Inside(im, x, y)) return false;
  std::int64_t light = 0;
  for (std::int32_t j = 0; j < lines; ++j)
    for (std::int32_t i = 0; i < columns; ++i) light += IsLightPixel(im, x + i, y + j, threshold);
  // Multiplying out avoids rounding: a 1 × 64 strip at 5 percent needs 320, so 4 light pixels
  // (400) pass and 3 (300) do not.
  return light * 100 >= std::int64_t(columns) * lines * s.rate;
}

void PaintWhite(const PrescanImage& im, std::int32_t x, std::int32_t y) {
  if (im.bits == 1) {
    const std::int64_t col = x - im.left;
    im.data[std::int64_t(y - im.top) * im.bytesPerLine + col / 8] &= std::uint8_t(~(0x80 >> (col % 8)));
    return;
  }
  std::uint8_t* p = const_cast<std::uint8_t*>(SampleAt(im, x, y));
  // Colour must be whitened in all three samples, which lie side by side or one plane apart.
  if (im.samples == 1)
    *p = 255;
  else if (im.layout == 0)
    p[0] = p[1] = p[2] = 255;
  else
    p[0] = p[im.bytesPerLine] = p[2 * im.bytesPerLine] = 255;
}

std::optional<PageRect> FindPageRect(const PrescanImage& im, int threshold, const CropSettings& s) {
  if (!IsUsableImage(im)) return std::nullopt;
  const std::int32_t x0 = im.left, x1 = im.left + im.width - 1;
  const std::int32_t y0 = im.top, y1 = im.top + im.height - 1;
  // The rectangle starts inside out, so min and max can take the first hit as it is. If the bands
  // find no left edge, right stays below left in an image wider than one pixel and the final test
  // rejects it.
  PageRect r{x1, y1, x0, y0};
  // Only whole bands are searched.
  for (std::int32_t band = y0; band + s.cy - 1 <= y1; band += s.cy) {
    const int v = FourthLight(im, threshold, s, x0, x1, 1, true, band, s.cy);
    if (v >= 0) r.left = std::min(r.left, v);
  }
  for (std::int32_t band = y0; band + s.cy - 1 <= y1; band += s.cy) {
    // The search from the right ends just after the left edge, so r.left must be final before this
    // loop starts. The bottom search depends on r.top in the same way.
    const int v = FourthLight(im, threshold, s, x1, r.left + 1, -1, true, band, s.cy);
    if (v >= 0) r.right = std::max(r.right, v);
  }
  for (std::int32_t band = x0; band + s.cx - 1 <= x1; band += s.cx) {
    const int v = FourthLight(im, threshold, s, y0, y1, 1, false, band, s.cx);
    if (v >= 0) r.top = std::min(r.top, v);
  }
  for (std::int32_t band = x0; band + s.cx - 1 <= x1; band += s.cx) {
    const int v = FourthLight(im, threshold, s, y1, r.top + 1, -1, false, band, s.cx);
    if (v >= 0) r.bottom = std::max(r.bottom, v);
  }
  if (r.right >= r.left && r.bottom >= r.top) return r;
  return std::nullopt;
}

bool CropImage(const PrescanImage& im, std::int32_t resolution, int threshold, const CropSettings& s,
               const PrescanImage* search) {
  const PrescanImage& find = search ? *search : im;
  // Positions found in one image are used in the other, so both must cover the same coordinates.
  // Their depth and layout may differ.
  if (!IsUsableImage(im) || !IsUsableImage(find) || find.left != im.left || find.top != im.top ||
      find.width != im.width || find.height != im.height)
    return false;
  const std::optional<PageRect> found = FindPageRect(find, threshold, s);
  if (!found) return false;
  const PageRect r = *found;
  // One centimetre in pixels.
  const std::int32_t X = std::int32_t(std::max(resolution, 0) * 0.3937007874);
  const std::int32_t x0 = im.left, x1 = im.left + im.width - 1;
  const std::int32_t y0 = im.top, y1 = im.top + im.height - 1;

  // Walks from an outer edge towards `end`, painting until a light pixel
  // within the walk's last X + 3 steps.
  const auto walk = [&](std::int32_t from, std::int32_t end, int step, auto&& at) {
    // At 300 dpi X is 118. With the left edge at 50 the walk ends at 167, and the last 121 steps
    // start at 47: up to 46 pixels are painted unseen, and from 47 on a light pixel stops the
    // walk. A line that stays dark is painted up to 167, which removes shadows and slanted edges.
    const std::int32_t stopZone = X + 3;
    for (std::int32_t v = from; step > 0 ? v <= end : v >= end; v += step) {
      const std::int32_t left = (end - v) * step + 1;  // steps still to go, this one included
      auto [x, y] = at(v);
      // Light is read from `find` but painted into `im`. When both are the same image, later walks
      // also see what earlier ones have painted.
      if (left <= stopZone && IsLightBlock(find, x, y, 1, 1, threshold, s)) break;
      PaintWhite(im, x, y);
    }
  };
  for (std::int32_t y = y0; y <= y1; ++y) {
    walk(x0, std::min(r.left + X - 1, x1), 1, [y](std::int32_t v) { return std::pair{v, y}; });
    walk(x1, std::max(r.right - X + 1, x0), -1, [y](std::int32_t v) { return std::pair{v, y}; });
  }
  // The row walks leave the middle of the dark lines above and below the sheet; the column walks
  // reach it from the top and bottom.
  for (std::int32_t x = x0; x <= x1; ++x) {
    walk(y0, std::min(r.top + X - 1, y1), 1, [x](std::int32_t v) { return std::pair{x, v}; });
    walk(y1, std::max(r.bottom - X + 1, y0), -1, [x](std::int32_t v) { return std::pair{x, v}; });
  }
  return true;
}

}  // namespace vz::panel
