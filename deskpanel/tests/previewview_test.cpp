// The preview's view: zoom steps and clamps, the visible rectangle and draw
// size, scroll bars and scrolling, and clicks mapped into the image.
#include "deskpanel/previewview.h"

#include <gtest/gtest.h>

namespace vz::panel {
namespace {

// Checks the arithmetic between the preview window and the image, without a window. ComputeView
// turns area, image size, zoom and centre into the visible image rectangle and the drawn size.
// ScrollBarFor and ScrollTo work on that rectangle's position and extent along one axis, and
// ClickToImage goes the other way, from a window point through the same rectangle to an image
// pixel. A change in the view's scale therefore has to be matched in the click mapping.
TEST(PreviewViewTest, ZoomStepsAndClamps) {
  struct Case {
    int zoom, in, out;
  };
  // A zoom between two levels moves to the neighbour in either direction: 150 goes to 200 or 100.
  // Values outside 5..2000 are first taken as the nearest end, so 0 steps in to 10.
  const Case cases[] = {{100, 200, 50}, {5, 10, 5},   {2000, 2000, 1000},  {150, 200, 100},
                        {0, 10, 5},     {-40, 10, 5}, {99999, 2000, 1000}, {1000, 2000, 500}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZoomIn(c.zoom), c.in) << c.zoom;
    EXPECT_EQ(ZoomOut(c.zoom), c.out) << c.zoom;
  }
}

TEST(PreviewViewTest, VisibleRectangleAndDrawSize) {
  struct Case {
    const char* what;
    std::int32_t aw, ah, w, h;
    int zoom;
    std::int32_t cx, cy;
    ViewRect visible;
    std::int32_t drawW, drawH;
  };
  // Zoom 100 means fitted to the area. The tall image fits at 300 / 900, so at 1000 the scale is
  // 10/3 and 400 × 300 shows 120 × 90 pixels; around (150, 450) that starts at (90, 405). Near an
  // edge the rectangle is pushed back inside: centre 790 would start at 590, but 800 − 400 = 400
  // is the limit. An empty image or area gives zeros, with no division.
  const Case cases[] = {
      {"wide image fits, drawn shorter", 400, 300, 800, 300, 100, 400, 150, {0, 0, 800, 300}, 400, 150},
      {"wide image at 200, left end", 400, 300, 800, 300, 200, 100, 150, {0, 0, 400, 300}, 400, 300},
      {"wide image at 200, kept inside", 400, 300, 800, 300, 200, 790, 150, {400, 0, 400, 300}, 400, 300},
      {"wide image at 50", 400, 300, 800, 300, 50, 400, 150, {0, 0, 800, 300}, 200, 75},
      {"tall image fits, drawn narrower", 400, 300, 300, 900, 100, 150, 450, {0, 0, 300, 900}, 100, 300},
      {"tall image at 1000, centred", 400, 300, 300, 900, 1000, 150, 450, {90, 405, 120, 90}, 400, 300},
      {"zoom beyond the levels is clamped", 400, 300, 300, 900, 100000, 150, 450, {120, 428, 60, 45}, 400, 300},
      {"no image", 400, 300, 0, 0, 100, 0, 0, {0, 0, 0, 0}, 0, 0},
      {"no area", 0, 300, 800, 300, 100, 0, 0, {0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewGeometry g = ComputeView(c.aw, c.ah, c.w, c.h, c.zoom, c.cx, c.cy);
    EXPECT_EQ(g.visible.left, c.visible.left);
    EXPECT_EQ(g.visible.top, c.visible.top);
    EXPECT_EQ(g.visible.width, c.visible.width);
    EXPECT_EQ(g.visible.height, c.visible.height);
    EXPECT_EQ(g.drawWidth, c.drawW);
    EXPECT_EQ(g.drawHeight, c.drawH);
  }
}

TEST(PreviewViewTest, ScrollBarsAndScrolling) {
  ScrollBarState s = ScrollBarFor(800, 0, 800);
  EXPECT_FALSE(s.enabled);
  // The range ends at the last index, not at the size, as Windows scroll bars count it.
  EXPECT_EQ(s.max, 799);
  s = ScrollBarFor(800, 300, 400);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.page, 400);
  EXPECT_EQ(s.pos, 300);
  EXPECT_FALSE(ScrollBarFor(0, 0, 0).enabled);

  struct Case {
    int code;
    std::int32_t start, thumb, visible, want;
  };
  // A line is a tenth of the visible part, 400 / 10 = 40, and a page is the whole of it. The
  // furthest start is 800 − 400 = 400, so a page down from 300 stops there; with 900 visible it is
  // 0.
  const Case cases[] = {
      {kLineDown, 0, 0, 400, 40},      {kLineUp, 0, 0, 400, 0},
      {kPageDown, 300, 0, 400, 400},   {kPageUp, 300, 0, 400, 0},
      {kBottom, 0, 0, 400, 400},       {kTop, 250, 0, 400, 0},
      {kThumbTrack, 0, 123, 400, 123}, {kThumbPosition, 0, 9999, 400, 400},
      {kLineDown, 10, 0, 5, 11},  // a line is at least one
      {kEndScroll, 77, 0, 400, 77},    {kPageDown, 0, 0, 900, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrollTo(c.code, c.start, c.thumb, 800, c.visible), c.want) << int(c.code) << " " << c.start;
}

TEST(PreviewViewTest, ClickFallsInTheImage) {
  // The last two values are the scroll bars' sizes, which are taken off before scaling. A click at
  // x = 192 gives 192 × 800 / 384 = 400, and y = 67 gives 67 × 300 / 134 = 150.
  const ClickArea area{0, 0, 400, 300, 16, 16};
  const ViewRect all{0, 0, 800, 300};
  // The wide image is drawn 150 high: the line scale uses that height.
  ImagePoint p = ClickToImage(area, all, 800, 300, 192, 67);
  EXPECT_EQ(p.x, 400);
  EXPECT_EQ(p.y, 150);
  p = ClickToImage(area, ViewRect{400, 100, 40, 30}, 800, 300, 0, 0);
  EXPECT_EQ(p.x, 400);
  EXPECT_EQ(p.y, 100);
  // Clicks outside the area are held to the image's first and last pixel, so the result can be
  // used as an index.
  p = ClickToImage(area, all, 800, 300, 5000, -5000);
  EXPECT_EQ(p.x, 799);
  EXPECT_EQ(p.y, 0);
  // An area no wider than its scroll bar divides by nothing.
  p = ClickToImage(ClickArea{0, 0, 16, 16, 16, 16}, ViewRect{7, 9, 10, 10}, 800, 300, 3, 3);
  // With no width left to scale by, the click falls back to the visible corner.
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 9);
}

}  // namespace
}  // namespace vz::panel
