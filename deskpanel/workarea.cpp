/*
 * Works out, from plain rectangles and numbers, where a window may lie beside the taskbar and
 * where a scroll bar moves. TaskbarEdge names the side, WorkArea cuts that side off the desktop,
 * and MoveIntoWorkArea shifts a window into the rest. BarPosition stands apart, and none of them
 * keeps state.
 */
#include "deskpanel/workarea.h"

#include <algorithm>

namespace vz::panel {

int TaskbarEdge(const Rect& t) {
  // A left or top bar both start at the same corner, so only the shape tells them apart: taller is
  // left, wider is top.
  if (t.left == t.top) {
    const int32_t w = t.right - t.left, h = t.bottom - t.top;
    if (h > w) return 0;
    if (w > h) return 1;
    return -1;
  }
  if (t.left < t.top) return 3;
  if (t.top < t.left) return 2;
  return -1;
}

Rect WorkArea(const Rect& desktop, const Rect& t, int edge) {
  Rect r = desktop;
  switch (edge) {
    case 0: r.left = t.right + 1; break;
    case 1: r.top = t.bottom + 1; break;
    case 2: r.right = t.left - 1; break;
    // The edge stops one pixel short of the bar: a bar with top 1040 gives bottom 1039.
    case 3: r.bottom = t.top - 1; break;
    default: break;
  }
  return r;
}

Rect MoveIntoWorkArea(const Rect& in, const Rect& work) {
  Rect r = in;
  auto shift = [&](int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  if (r.left < work.left) shift(work.left - r.left, 0);
  if (r.top < work.top) shift(0, work.top - r.top);
  if (r.right > work.right) shift(work.right - r.right, 0);
  if (r.bottom > work.bottom) shift(0, work.bottom - r.bottom);
  return r;
}

int32_t BarPosition(int32_t position, int code, int32_t tracked, int32_t low, int32_t high, int32_t page) {
  // Summing in 64 bits keeps a page step near the 32-bit limits from overflowing before the clamp,
  // which needs low <= high.
  int64_t p = position;
  switch (code) {
    case kLineUp: p -= 1; break;
    case kLineDown: p += 1; break;
    case kPageUp: p -= page; break;
    case kPageDown: p += page; break;
    case kThumbTrack: p = tracked; break;
    case kTop: p = low; break;
    case kBottom: p = high; break;
    default: break;
  }
  return int32_t(std::clamp<int64_t>(p, low, high));
}

}  // namespace vz::panel
