// The preview's layout and hit testing without windows: the control text,
// the page-shaped image and the dialog size, the conversions between scan
// pixels and preview pixels, and which window, sub-window, handle or border
// lies under a point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dialogs/prevgeom.h"

namespace vz::dialogs::preview {

// The control text: rulers unless empty, "0" or "0,..."; fixed windows for
// "0,1..." and "1,1...".
struct PreviewText {
  bool rulers = false;
  bool fixedWindows = false;
};
PreviewText ParsePreviewText(const char* text);

constexpr int32_t kRulerSize = 24;

// The control lies along the dialog's right side (within 30 pixels of its
// top below the caption, of its right and of its bottom), so the layout may
// resize the dialog.
bool DecideAutoSize(const Rect& control, const Rect& dialog, int32_t captionHeight);

struct LayoutInput {
  Rect control;  // screen rectangle of the preview control
  Rect dialog;   // screen rectangle of the dialog now
  int32_t workWidth = 0, workHeight = 0;
  int32_t creationHeight = 0;  // the dialog's height at creation
  bool rulers = true;
  int64_t pageWidth = 0, pageLength = 0;  // scan pixels
};
struct LayoutResult {
  Rect dialog;  // the dialog's new rectangle
  int32_t imageWidth = 0, imageHeight = 0;
  Rect control;  // the control's own rectangle (client: 0, 0, w + b, h + b)
};
// The image takes the page's aspect ratio in the height the dialog gives it,
// or in the work area's width when that is too narrow; the dialog never gets
// lower than at creation. An empty page gives an empty image.
LayoutResult ComputeLayout(const LayoutInput& in);

struct ChildRects {
  Rect image, verticalRuler, horizontalRuler;  // rulers empty without rulers
};
ChildRects PlaceChildren(const Rect& own, bool rulers);

// Scan pixels to preview pixels in a client of size W x H (rounded).
Rect ScanToPreviewRect(const Rect& r, int32_t clientWidth, int32_t clientHeight, int64_t pageWidth, int64_t pageLength);
// Preview pixels to scan pixels; the size comes from p or, when given, from
// sizeFrom (a scan rectangle). The result always lies on the page.
Rect PreviewToScanRect(const Rect& p, int32_t clientWidth, int32_t clientHeight, int64_t pageWidth, int64_t pageLength,
                       const std::optional<Rect>& sizeFrom = std::nullopt);

// Hit flags.
enum HitFlags : uint32_t {
  HIT_IN_WINDOW = 0x1,
  HIT_SELECTED = 0x2,
  HIT_IN_SUBWINDOW = 0x8,
  HIT_SELECTED_SUBWINDOW = 0x10,
  HIT_HANDLE_TOPLEFT = 0x100,
  HIT_HANDLE_TOPRIGHT = 0x200,
  HIT_HANDLE_BOTTOMRIGHT = 0x400,
  HIT_HANDLE_BOTTOMLEFT = 0x800,
  HIT_HANDLE_LEFT = 0x1000,
  HIT_HANDLE_TOP = 0x2000,
  HIT_HANDLE_RIGHT = 0x4000,
  HIT_HANDLE_BOTTOM = 0x8000,
  HIT_HANDLE_MASK = 0xFF00,
  HIT_BORDER_TOP = 0x10000,
  HIT_BORDER_LEFT = 0x20000,
  HIT_BORDER_BOTTOM = 0x40000,
  HIT_BORDER_RIGHT = 0x80000,
  HIT_BORDER_MASK = 0xF0000,
};
constexpr int WINDOW_NONE = 999;

struct HandleRect {
  uint32_t code;
  Rect rect;
};
// The eight handles of a preview rectangle, in hit-test order: top-left,
// top-right, bottom-left, bottom-right, top, bottom, left, right.
std::array<HandleRect, 8> HandleRects(const Rect& p);
uint32_t HitHandle(const Rect& p, int32_t x, int32_t y);
uint32_t HitBorder(const Rect& p, int32_t x, int32_t y);

// What the hit tests see: preview rectangles of the windows in test order
// (front 1..n, then back -1..-m), the selected window's rectangle and the
// selected window's sub-windows 1..n (already moved by the window's origin).
struct HitModel {
  bool fixedWindows = false;
  int selected = 0;
  int selectedSub = 0;  // above 0: a sub-window is selected
  Rect selectedRect;
  std::vector<std::pair<int, Rect>> windows;
  std::vector<Rect> subs;
};
struct Hit {
  int window = WINDOW_NONE;
  uint32_t flags = 0;
  Rect rect;
  int sub = -1;
};
Hit HitTest(const HitModel& m, int32_t x, int32_t y);
Hit HitTestSubWindowBorder(const HitModel& m, int32_t x, int32_t y);
Hit HitTestSubWindow(const HitModel& m, int32_t x, int32_t y);

// The cursor a hit shows.
enum class DragCursor { Arrow, SizeAll, SizeNWSE, SizeNESW, SizeWE, SizeNS, UpArrow, Unchanged };
DragCursor DragCursorFor(uint32_t flags);

}  // namespace vz::dialogs::preview
