// The preview's control text, layout, coordinate conversions and hit tests.
#include "dialogs/prevlayout.h"

#include <gtest/gtest.h>

using namespace vz::dialogs::preview;

namespace {

TEST(PreviewLayout, ControlText) {
  struct Case {
    const char* text;
    bool rulers, fixed;
  } cases[] = {
      {"1", true, false},   {"", false, false},   {"0", false, false},  {"0,1", false, true}, {"1,1", true, true},
      {"1,0", true, false}, {"1,x", true, false}, {"2,1", true, false}, {"0,", false, false}, {nullptr, false, false},
  };
  for (const auto& c : cases) {
    PreviewText t = ParsePreviewText(c.text);
    EXPECT_EQ(t.rulers, c.rulers) << (c.text ? c.text : "null");
    EXPECT_EQ(t.fixedWindows, c.fixed) << (c.text ? c.text : "null");
  }
}

TEST(PreviewLayout, AutoSizeOnlyAlongTheRightSide) {
  const Rect d{0, 0, 700, 500};
  struct Case {
    Rect p;
    bool autoSize;
  } cases[] = {
      {{400, 30, 690, 490}, true},  {{400, 19 + 30 + 1, 690, 490}, false},  // top more than 30 below the caption
      {{400, 49, 690, 490}, true},  {{400, 30, 669, 490}, false},  // right more than 30 from the dialog's right
      {{400, 30, 690, 469}, false},                                // bottom more than 30 above the bottom
      {{400, 30, 670, 470}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideAutoSize(c.p, d, 19), c.autoSize) << c.p.top << "," << c.p.right;
}

struct LayoutCase {
  const char* what;
  LayoutInput in;
  Rect dialog;
  int32_t w, h;
};

TEST(PreviewLayout, ImageTakesThePageShapeAndSizesTheDialog) {
  const Rect d{0, 0, 700, 500}, p{400, 30, 690, 490};
  const LayoutCase cases[] = {
      // h = 500 - 30 - 24 - 8 = 438; w = 438 * 2550 / 3300 = 338.
      {"fits", {p, d, 1920, 1080, 500, true, 2550, 3300}, {0, 0, 770, 500}, 338, 438},
      {"no rulers", {p, d, 1920, 1080, 500, false, 2550, 3300}, {0, 0, 765, 500}, 357, 462},
      // Too wide: w = 700 - 400 - 24 - 8; h follows; the dialog keeps its creation height.
      {"narrow work area", {p, d, 700, 1080, 500, true, 2550, 3300}, {0, 0, 700, 500}, 268, 346},
      // Taller than the work area: cut to it, never below the creation height.
      {"short work area", {p, {0, 0, 700, 1200}, 1920, 1080, 500, true, 2550, 3300}, {0, 0, 1218, 1080}, 786, 1018},
      // Lower than at creation: back to the creation height, the control and
      // the dialog follow the image's width.
      {"short dialog", {p, {0, 0, 700, 300}, 1920, 1080, 500, true, 2550, 3300}, {0, 0, 770, 500}, 338, 438},
      // An empty page or a dialog that leaves no room: an empty image, no division by zero.
      {"empty page", {p, d, 1920, 1080, 500, true, 2550, 0}, {0, 0, 432, 500}, 0, 438},
      {"empty page width", {p, d, 1920, 1080, 500, true, 0, 3300}, {0, 0, 432, 500}, 0, 438},
      {"no room", {{400, 600, 690, 700}, d, 1920, 1080, 0, true, 2550, 3300}, {0, 0, 432, 500}, 0, 0},
  };
  for (const auto& c : cases) {
    LayoutResult r = ComputeLayout(c.in);
    EXPECT_EQ(r.dialog, c.dialog) << c.what << ": " << r.dialog.right << "x" << r.dialog.bottom;
    EXPECT_EQ(r.imageWidth, c.w) << c.what;
    EXPECT_EQ(r.imageHeight, c.h) << c.what;
    const int32_t b = c.in.rulers ? kRulerSize : 0;
    EXPECT_EQ(r.control, (Rect{0, 0, c.w + b, c.h + b})) << c.what;
  }
}

TEST(PreviewLayout, ChildrenAroundTheImage) {
  ChildRects c = PlaceChildren({0, 0, 362, 462}, true);
  EXPECT_EQ(c.image, (Rect{24, 24, 362, 462}));
  EXPECT_EQ(c.verticalRuler, (Rect{0, 24, 24, 462}));
  EXPECT_EQ(c.horizontalRuler, (Rect{24, 0, 362, 24}));
  ChildRects n = PlaceChildren({0, 0, 338, 438}, false);
  EXPECT_EQ(n.image, (Rect{0, 0, 338, 438}));
  EXPECT_TRUE(n.verticalRuler.Empty() && n.horizontalRuler.Empty());
}

TEST(PreviewLayout, ScanAndPreviewPixels) {
  const int32_t W = 255, H = 330;  // a tenth of the page
  struct Case {
    Rect preview;
    std::optional<Rect> sizeFrom;
    Rect scan;
  } cases[] = {
      {{0, 0, 255, 330}, std::nullopt, {0, 0, 2550, 3300}},
      {{10, 20, 40, 60}, std::nullopt, {100, 200, 400, 600}},
      // Past the right and bottom edges: moved back, the size kept.
      {{240, 320, 270, 340}, std::nullopt, {2250, 3100, 2550, 3300}},
      {{240, 320, 270, 340}, Rect{0, 0, 301, 99}, {2249, 3200, 2550, 3299}},
      // Before the left: at 0. Larger than the page: the page.
      {{-5, -5, 20, 20}, std::nullopt, {0, 0, 250, 250}},
      {{-50, 0, 400, 10}, std::nullopt, {0, 0, 2550, 100}},
      // An empty or inverted drag still gives one scan pixel.
      {{30, 30, 30, 20}, std::nullopt, {300, 300, 301, 301}},
  };
  for (const auto& c : cases) {
    Rect s = PreviewToScanRect(c.preview, W, H, 2550, 3300, c.sizeFrom);
    EXPECT_EQ(s, c.scan) << c.preview.left << "," << c.preview.top;
  }
  EXPECT_EQ(ScanToPreviewRect({100, 200, 404, 605}, W, H, 2550, 3300), (Rect{10, 20, 40, 61}));
  // Large pages and clients multiply past 32 bits.
  EXPECT_EQ(ScanToPreviewRect({0, 0, 2000000000, 2000000000}, 3000, 3000, 2000000000, 2000000000),
            (Rect{0, 0, 3000, 3000}));
  EXPECT_TRUE(PreviewToScanRect({0, 0, 10, 10}, 0, H, 2550, 3300).Empty());
  EXPECT_TRUE(ScanToPreviewRect({0, 0, 10, 10}, W, H, 0, 3300).Empty());
}

TEST(PreviewHitTest, HandlesAndBorders) {
  const Rect p{100, 100, 200, 180};  // cx 150, cy 140
  struct Case {
    int32_t x, y;
    uint32_t handle, border;
  } cases[] = {
      {98, 98, HIT_HANDLE_TOPLEFT, 0},
      {102, 102, HIT_HANDLE_TOPLEFT, HIT_BORDER_TOP},
      {199, 99, HIT_HANDLE_TOPRIGHT, 0},
      {99, 179, HIT_HANDLE_BOTTOMLEFT, 0},
      {201, 181, HIT_HANDLE_BOTTOMRIGHT, 0},
      {150, 100, HIT_HANDLE_TOP, HIT_BORDER_TOP},
      {152, 178, HIT_HANDLE_BOTTOM, HIT_BORDER_BOTTOM},
      {101, 140, HIT_HANDLE_LEFT, HIT_BORDER_LEFT},
      {198, 142, HIT_HANDLE_RIGHT, HIT_BORDER_RIGHT},
      {120, 101, 0, HIT_BORDER_TOP},
      {101, 120, 0, HIT_BORDER_LEFT},
      {120, 178, 0, HIT_BORDER_BOTTOM},
      {198, 120, 0, HIT_BORDER_RIGHT},
      {150, 150, 0, 0},
      {200, 120, 0, 0},  // the right edge itself is outside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HitHandle(p, c.x, c.y), c.handle) << c.x << "," << c.y;
    EXPECT_EQ(HitBorder(p, c.x, c.y), c.border) << c.x << "," << c.y;
  }
}

HitModel ThreeWindows(int selected, Rect selectedRect) {
  HitModel m;
  m.selected = selected;
  m.selectedRect = selectedRect;
  m.windows = {{1, {100, 100, 200, 180}}, {2, {120, 120, 160, 160}}, {-1, {0, 0, 300, 300}}};
  return m;
}

TEST(PreviewHitTest, WindowsInOrder) {
  struct Case {
    const char* what;
    HitModel m;
    int32_t x, y;
    int window;
    uint32_t flags;
  } cases[] = {
      // The selected window's interior wins over a smaller window inside it.
      {"selected interior", ThreeWindows(1, {100, 100, 200, 180}), 150, 150, 1, HIT_IN_WINDOW | HIT_SELECTED},
      // One pixel outside counts for the selected window.
      {"grown by one", ThreeWindows(1, {100, 100, 200, 180}), 200, 150, 1, HIT_IN_WINDOW | HIT_SELECTED},
      {"selected handle", ThreeWindows(1, {100, 100, 200, 180}), 199, 179, 1,
       HIT_HANDLE_BOTTOMRIGHT | HIT_IN_WINDOW | HIT_SELECTED},
      {"other border", ThreeWindows(1, {100, 100, 200, 180}), 121, 140, 2, HIT_BORDER_LEFT | HIT_IN_WINDOW},
      {"back window", ThreeWindows(1, {100, 100, 200, 180}), 250, 250, -1, HIT_IN_WINDOW},
      {"nothing", ThreeWindows(1, {100, 100, 200, 180}), 500, 500, WINDOW_NONE, 0},
      // With another window selected the smallest window holding the point wins.
      {"smallest", ThreeWindows(3, {400, 400, 450, 450}), 140, 140, 2, HIT_IN_WINDOW},
      {"border of selected in list", ThreeWindows(1, {100, 100, 200, 180}), 120, 101, 1,
       HIT_BORDER_TOP | HIT_IN_WINDOW | HIT_SELECTED},
  };
  for (const auto& c : cases) {
    Hit h = HitTest(c.m, c.x, c.y);
    EXPECT_EQ(h.window, c.window) << c.what;
    EXPECT_EQ(h.flags, c.flags) << c.what;
  }
  // A tie goes to the later window.
  HitModel tie = ThreeWindows(3, {400, 400, 450, 450});
  tie.windows[1].second = tie.windows[0].second;
  EXPECT_EQ(HitTest(tie, 150, 150).window, 2);
  // Fixed windows see only the current window.
  HitModel fixed = ThreeWindows(0, {400, 400, 450, 450});
  fixed.fixedWindows = true;
  EXPECT_EQ(HitTest(fixed, 150, 150).window, WINDOW_NONE);
  EXPECT_EQ(HitTest(fixed, 420, 420).window, 0);
}

TEST(PreviewHitTest, SubWindows) {
  HitModel m = ThreeWindows(1, {100, 100, 200, 180});
  m.subs = {{110, 110, 130, 130}, {150, 120, 190, 170}};
  m.selectedSub = 2;
  struct Case {
    int32_t x, y;
    int sub;
    uint32_t flags;
  } hitTest[] = {
      {150, 120, 2, HIT_HANDLE_TOPLEFT | HIT_IN_SUBWINDOW | HIT_SELECTED_SUBWINDOW | HIT_SELECTED},
      {111, 120, 1, HIT_BORDER_LEFT | HIT_IN_SUBWINDOW | HIT_SELECTED},
      {170, 150, -1, HIT_IN_WINDOW | HIT_SELECTED},  // interior of a sub-window: the window
  };
  for (const auto& c : hitTest) {
    Hit h = HitTest(m, c.x, c.y);
    EXPECT_EQ(h.sub, c.sub) << c.x << "," << c.y;
    EXPECT_EQ(h.flags, c.flags) << c.x << "," << c.y;
    EXPECT_EQ(h.window, 1);
  }
  struct SubCase {
    int32_t x, y;
    int sub;
    uint32_t flags;
  } subTest[] = {
      {170, 150, 2, HIT_IN_SUBWINDOW | HIT_SELECTED | HIT_SELECTED_SUBWINDOW},
      {188, 150, 2, HIT_BORDER_RIGHT | HIT_IN_SUBWINDOW | HIT_SELECTED | HIT_SELECTED_SUBWINDOW},
      {189, 168, 2, HIT_HANDLE_BOTTOMRIGHT | HIT_IN_SUBWINDOW | HIT_SELECTED | HIT_SELECTED_SUBWINDOW},
      {120, 120, 1, HIT_IN_SUBWINDOW},
      {105, 170, -1, 0},
  };
  for (const auto& c : subTest) {
    Hit h = HitTestSubWindow(m, c.x, c.y);
    EXPECT_EQ(h.sub, c.sub) << c.x << "," << c.y;
    EXPECT_EQ(h.flags, c.flags) << c.x << "," << c.y;
  }
  m.fixedWindows = true;
  EXPECT_EQ(HitTestSubWindow(m, 120, 120).sub, -1);
}

TEST(PreviewHitTest, Cursors) {
  struct Case {
    uint32_t flags;
    DragCursor cursor;
  } cases[] = {
      {0, DragCursor::Arrow},
      {HIT_IN_WINDOW, DragCursor::Arrow},
      {HIT_IN_WINDOW | HIT_SELECTED, DragCursor::SizeAll},
      {HIT_HANDLE_TOPLEFT | HIT_SELECTED, DragCursor::SizeNWSE},
      {HIT_HANDLE_BOTTOMRIGHT, DragCursor::SizeNWSE},
      {HIT_HANDLE_TOPRIGHT, DragCursor::SizeNESW},
      {HIT_HANDLE_BOTTOMLEFT, DragCursor::SizeNESW},
      {HIT_HANDLE_LEFT, DragCursor::SizeWE},
      {HIT_HANDLE_RIGHT, DragCursor::SizeWE},
      {HIT_HANDLE_TOP, DragCursor::SizeNS},
      {HIT_HANDLE_BOTTOM, DragCursor::SizeNS},
      {HIT_BORDER_LEFT | HIT_IN_WINDOW, DragCursor::UpArrow},
      {HIT_BORDER_TOP | HIT_SELECTED | HIT_SELECTED_SUBWINDOW, DragCursor::Unchanged},
      {HIT_BORDER_TOP | HIT_SELECTED, DragCursor::UpArrow},
  };
  for (const auto& c : cases) EXPECT_EQ(DragCursorFor(c.flags), c.cursor) << std::hex << c.flags;
}

}  // namespace
