/*
 * Works out what part of the preview image is visible, how large it is drawn, and how scroll and
 * click positions map back to it. The functions keep no state: the caller passes the zoom, centre
 * and sizes each time. Products are taken in 64 bits, and results are clamped so that the visible
 * part and clicked points stay inside the image.
 */
#include "deskpanel/previewview.h"

#include <algorithm>
#include <iterator>

namespace vz::panel {
namespace {

// Relies on kZoomLevels being in ascending order, as do the searches in ZoomIn and ZoomOut.
int ClampZoom(int zoom) { return std::clamp(zoom, kZoomLevels[0], kZoomLevels[std::size(kZoomLevels) - 1]); }

// The upper bound is kept at 0 or more, since std::clamp needs its bounds in order.
std::int32_t Place(std::int64_t centre, std::int32_t visible, std::int32_t size) {
  return std::int32_t(std::clamp<std::int64_t>(centre - visible / 2, 0, std::max(size - visible, 0)));
}

}  // namespace

// A zoom between levels moves to the nearest level above: 30 becomes 50.
int ZoomIn(int zoom) {
  const int z = ClampZoom(zoom);
  for (int level : kZoomLevels)
    if (level > z) return level;
  return z;
}

int ZoomOut(int zoom) {
  const int z = ClampZoom(zoom);
  for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it)
    if (*it < z) return *it;
  return z;
}

ViewGeometry ComputeView(std::int32_t aw, std::int32_t ah, std::int32_t W, std::int32_t H, int zoom, std::int32_t cx,
                         std::int32_t cy) {
  ViewGeometry g;
  if (aw <= 0 || ah <= 0 || W <= 0 || H <= 0) return g;
  const std::int64_t z = ClampZoom(zoom);
  // Laid out along the direction in which the image is the longer for the
  // area's shape; `a` is that direction, `b` the other.
  const bool wide = std::int64_t(ah) * W > std::int64_t(H) * aw;
  const std::int64_t areaA = wide ? aw : ah, areaB = wide ? ah : aw;
  const std::int64_t sizeA = wide ? W : H, sizeB = wide ? H : W;
  // Below 100 the drawing shrinks and the whole length shows; above 100 the drawing keeps the
  // area's length and fewer pixels show.
  std::int64_t drawA = z >= 100 ? areaA : areaA * z / 100;
  const std::int64_t visA = std::clamp<std::int64_t>(sizeA * 100 / z, 1, sizeA);
  std::int64_t drawB = drawA * areaB / areaA;
  // drawA can round down to 0 in a tiny area at a low zoom, hence the guard against dividing by
  // it.
  std::int64_t visB = drawA > 0 ? drawB * visA / drawA : 0;
  // The image ends before the area does, so the drawing is narrowed to keep its proportions. A
  // 1000 x 2000 image in a 400 x 300 area at zoom 100 is drawn 150 x 300.
  if (visB >= sizeB) {
    visB = sizeB;
    drawB = sizeB * drawA / visA;
  }
  visB = std::max<std::int64_t>(visB, 1);
  g.visible.width = std::int32_t(wide ? visA : visB);
  g.visible.height = std::int32_t(wide ? visB : visA);
  g.drawWidth = std::int32_t(wide ? drawA : drawB);
  g.drawHeight = std::int32_t(wide ? drawB : drawA);
  g.visible.left = Place(cx, g.visible.width, W);
  g.visible.top = Place(cy, g.visible.height, H);
  return g;
}

ScrollBarState ScrollBarFor(std::int32_t size, std::int32_t start, std::int32_t visible) {
  ScrollBarState s;
  if (size <= 0) return s;
  // With size 1000 and 250 visible, the range is 0..999 with page 250, so the last useful position
  // is 750, the same limit ScrollTo applies.
  s.max = size - 1;
  s.page = std::clamp(visible, 0, size);
  s.pos = std::clamp(start, 0, s.max);
  s.enabled = visible < size;
  return s;
}

std::int32_t ScrollTo(int code, std::int32_t start, std::int32_t thumb, std::int32_t size, std::int32_t visible) {
  const std::int64_t page = std::max(visible, 1);
  const std::int64_t line = std::max<std::int64_t>(page / 10, 1);
  std::int64_t pos = start;
  switch (code) {
    case kLineUp: pos -= line; break;
    case kLineDown: pos += line; break;
    case kPageUp: pos -= page; break;
    case kPageDown: pos += page; break;
    case kThumbPosition:
    case kThumbTrack: pos = thumb; break;
    case kTop: pos = 0; break;
    // Past the end on purpose; the clamp below brings it to size - visible.
    case kBottom: pos = size; break;
    case kEndScroll: break;
  }
  return std::int32_t(std::clamp<std::int64_t>(pos, 0, std::max(size - visible, 0)));
}

ImagePoint ClickToImage(const ClickArea& a, const ViewRect& v, std::int32_t W, std::int32_t H, std::int32_t x,
                        std::int32_t y) {
  ImagePoint p;
  if (W <= 0 || H <= 0) return p;
  const std::int64_t across = std::int64_t(a.width) - a.vScrollWidth;
  // A wide image is drawn shorter than the area: its height is the lines
  // scaled to the area's width.
  std::int64_t tall = a.height;
  if (W >= a.width && a.width > 0) tall = std::min<std::int64_t>(tall, std::int64_t(H) * a.width / W);
  const std::int64_t down = tall - a.hScrollHeight;
  // With 500 columns visible from 200 on and 400 screen pixels across, a click 100 pixels in lands
  // on column 325.
  const std::int64_t col = across > 0 ? v.left + std::int64_t(v.width) * (x - a.left) / across : v.left;
  const std::int64_t row = down > 0 ? v.top + std::int64_t(v.height) * (y - a.top) / down : v.top;
  p.x = std::int32_t(std::clamp<std::int64_t>(col, 0, W - 1));
  p.y = std::int32_t(std::clamp<std::int64_t>(row, 0, H - 1));
  return p;
}

}  // namespace vz::panel
