// Window placement beside the taskbar and the scroll-bar steps. Portable.
#pragma once

#include <cstdint>

namespace vz::panel {

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// 0 left, 1 top, 2 right, 3 bottom, -1 unknown.
int TaskbarEdge(const Rect& taskbar);
// The desktop less the taskbar's side.
Rect WorkArea(const Rect& desktop, const Rect& taskbar, int edge);
// The rectangle shifted, its size kept, so that it lies in the work area
// (its left and top first).
Rect MoveIntoWorkArea(const Rect& r, const Rect& work);

// Scroll codes as the system sends them.
enum ScrollCode : int {
  kLineUp = 0,
  kLineDown = 1,
  kPageUp = 2,
  kPageDown = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,
  kTop = 6,
  kBottom = 7,
  kEndScroll = 8
};
// The bar's new position for a code: by a line, by a page, to the tracked
// position or to an end; other codes keep it. Clamped to [low, high].
int32_t BarPosition(int32_t position, int code, int32_t tracked, int32_t low, int32_t high, int32_t page);

}  // namespace vz::panel
