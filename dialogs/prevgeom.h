// The preview's window geometry without windows: scan-pixel rectangles, the
// inch measures of the window tags, snapping to the unit grid and keeping
// every written window on the page. All products run in wide integers, so
// resolutions with denominators near 1000000 never wrap.
#pragma once

#include <cstdint>
#include <optional>

#include "sdklib/sdkvalue.h"

namespace vz::dialogs::preview {

// A rectangle; it holds its left and top edge, not its right and bottom.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A window's four inch tags: XPositionInch, YPositionInch, ImageWidthInch,
// ImageLengthInch.
struct Measures {
  SDKRationalC x, y, width, length;
};

// Values of the Units tag.
enum Units : long { kPixels = 0, kInches = 1, kCentimeters = 2, kPoints = 3 };

// The page in scan pixels and the two resolutions in dots per inch.
struct PageGeometry {
  int64_t width = 0, length = 0;
  SDKRationalC xres, yres;
  // Usable only with positive resolutions and a page of at least one pixel.
  bool Valid() const;
};

// Inches to scan pixels: truncated for a position, rounded for a size.
int64_t InchToPixelsTruncated(const SDKRationalC& inch, const SDKRationalC& res);
int64_t InchToPixelsRounded(const SDKRationalC& inch, const SDKRationalC& res);

// The scan rectangle of a window from its measures (left and top truncated,
// width and length rounded).
Rect MeasuresToScanRect(const Measures& m, const SDKRationalC& xres, const SDKRationalC& yres);

// A rectangle brought onto the page with at least one pixel each way; a
// rectangle larger than the page becomes the page's size.
Rect ClampToPage(Rect r, int64_t pageWidth, int64_t pageLength);

// Exact measures of a scan rectangle, normalised.
Measures ScanRectToMeasures(const Rect& r, const SDKRationalC& xres, const SDKRationalC& yres);

// Measures on the unit's grid: eighths of an inch, whole millimetres
// (positions toward zero, sizes upward) or points (positions truncated,
// sizes upward). None for Pixels or an unknown unit.
std::optional<Measures> ScanRectToSnappedMeasures(const Rect& r, const SDKRationalC& xres, const SDKRationalC& yres,
                                                  long units);

// One grid step of a unit in inches (the smallest snapped size); one scan
// pixel for Pixels.
SDKRationalC GridStep(long units, const SDKRationalC& res);

// What the preview writes into a window's tags for the scan rectangle r: the
// rectangle is first brought onto the page, snapped when asked (Units not
// Pixels and SnapCoords on), then every measure is normalised and kept on
// the page with a size of at least one grid step. None when the page or a
// resolution is unusable.
std::optional<Measures> WriteBackMeasures(const Rect& r, const PageGeometry& page, long units, bool snap);

// The rectangle to write again when the device put the left edge at
// deviceLeft instead of r.left (keep width off): the left as asked, the width
// from the device's left to the asked right edge, at least one pixel and
// ending on the page.
Rect KeepRightEdge(Rect r, int64_t deviceLeft, int64_t pageWidth);

// A sub-window (relative to nothing: both in the same scan coordinates)
// brought inside its window, at least 20 scan pixels of it inside.
Rect ClampSubWindowRect(const Rect& window, Rect sub);

// A sub-window's measures brought inside its window's size, each size at
// least a quarter inch.
Measures ClampSubWindowMeasures(const Measures& window, Measures sub);

// The measures a sub-window is given when its window was written: snapped,
// kept at least 20 scan pixels inside the window and put on the unit's grid;
// exact, brought inside the window's size with at least a quarter inch each
// way. Both in the window's own coordinates. Empty when the sub-window
// stays as it is.
std::optional<Measures> SubWindowInside(const Measures& window, const Measures& sub, const SDKRationalC& xres,
                                        const SDKRationalC& yres, long units, bool snap);

// How far a snapped window may land from where the mouse put it, in preview
// pixels along one axis (client size W, resolution res, the image's size in
// scan pixels, 100 when 0): an eighth of an inch or a millimetre; 0 without
// snapping, for Pixels and for Points.
int32_t SnapAllowance(long units, bool snap, int32_t clientSize, const SDKRationalC& res, int64_t imageSize);

// Wide rational helpers, normalised into 32 bits.
SDKRationalC RatSub(const SDKRationalC& a, const SDKRationalC& b);
SDKRationalC RatMin(const SDKRationalC& a, const SDKRationalC& b);
SDKRationalC RatMax(const SDKRationalC& a, const SDKRationalC& b);

}  // namespace vz::dialogs::preview
