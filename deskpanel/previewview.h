// The prescan preview's view: zoom levels, which part of the processed
// image shows and how large it is drawn, the scroll bars, and where a click
// falls in the image.
#pragma once

#include <cstdint>

#include "deskpanel/workarea.h"

namespace vz::panel {

inline constexpr int kZoomLevels[] = {5, 10, 20, 50, 100, 200, 500, 1000, 2000};

// The next larger and smaller level; the zoom is first kept within 5..2000,
// and stays at either end.
int ZoomIn(int zoom);
int ZoomOut(int zoom);

struct ViewRect {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

struct ViewGeometry {
  ViewRect visible;                            // image pixels and lines shown
  std::int32_t drawWidth = 0, drawHeight = 0;  // screen pixels they are drawn on
};

// At zoom 100 the image fits the area; the visible rectangle is centred on
// the view centre and kept inside the image. An empty image or area gives
// an empty view.
ViewGeometry ComputeView(std::int32_t areaWidth, std::int32_t areaHeight, std::int32_t imageWidth,
                         std::int32_t imageLines, int zoom, std::int32_t centreX, std::int32_t centreY);

// One scroll bar: range 0 to size − 1, a page of the visible part, enabled
// only while the visible part is smaller than the image.
struct ScrollBarState {
  std::int32_t min = 0, max = 0, page = 0, pos = 0;
  bool enabled = false;
};
ScrollBarState ScrollBarFor(std::int32_t imageSize, std::int32_t visibleStart, std::int32_t visibleSize);

// The new start of the visible part: a line is a tenth of the page (at
// least 1); the result keeps the visible part inside the image.
std::int32_t ScrollTo(int code, std::int32_t start, std::int32_t thumb, std::int32_t imageSize,
                      std::int32_t visibleSize);

// The image point under a click in the drawing area (area origin, its size
// less the scroll bars), kept inside the image.
struct ImagePoint {
  std::int32_t x = 0, y = 0;
};
struct ClickArea {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::int32_t vScrollWidth = 0, hScrollHeight = 0;
};
ImagePoint ClickToImage(const ClickArea& area, const ViewRect& visible, std::int32_t imageWidth,
                        std::int32_t imageLines, std::int32_t x, std::int32_t y);

}  // namespace vz::panel
