/*
 * Converts window positions and sizes between inch rationals and scan pixels, and keeps the
 * results on the page. On the way to the tags, WriteBackMeasures clamps the asked rectangle in
 * pixels, turns it into snapped or exact inches, and fits those inches to the page again.
 * SubWindowInside takes the same path with the parent window's pixel size in the place of the
 * page. No state is kept between calls. Split gives the arithmetic its positive denominators, and
 * Ratio brings the wide results back to SDK rationals.
 */
#include "dialogs/prevgeom.h"

#include <algorithm>

namespace vz::dialogs::preview {
namespace {

using Wide = SDKWide;

// Floor-free helpers on wide integers with a positive divisor.
Wide DivTrunc(Wide a, Wide c) { return c == 0 ? 0 : a / c; }
// Halves go away from zero because the magnitude is rounded and the sign put back: 7/2 gives (7 +
// 1) / 2 = 4, and -7/2 gives -4.
Wide DivRound(Wide a, Wide c) { return c == 0 ? 0 : (a >= 0 ? (a + c / 2) / c : -((-a + c / 2) / c)); }

// A rational with a positive denominator as wide numerator and denominator.
void Split(const SDKRationalC& r, Wide& n, Wide& d) {
  n = r.Num();
  d = r.Den();
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // A zero denominator counts as 1, so callers can multiply by d or divide by it without a test of
  // their own.
  if (d == 0) d = 1;
}

// Saturates at the 32-bit limits instead of wrapping, so a huge coordinate keeps its sign.
int32_t Narrow(Wide v) { return static_cast<int32_t>(std::clamp<Wide>(v, INT32_MIN, INT32_MAX)); }

SDKRationalC Ratio(Wide n, Wide d) { return NormalizeRational(SDKNarrowRational(n, d)); }

// Two negative parts also make a positive value. The tests against 0 are needed because 0/0 would
// pass the sign comparison.
bool Positive(const SDKRationalC& r) { return (r.Num() > 0) == (r.Den() > 0) && r.Num() != 0 && r.Den() != 0; }

// Pixels to inches at a resolution: px / res.
SDKRationalC PixelsToInch(Wide px, const SDKRationalC& res) {
  Wide n, d;
  Split(res, n, d);
  return Ratio(px * d, n);
}

// Snapped position and size along one axis, in inches.
void SnapAxis(int64_t pos, int64_t size, const SDKRationalC& res, long units, SDKRationalC& outPos,
              SDKRationalC& outSize) {
  Wide n, d;
  Split(res, n, d);
  switch (units) {
    case kInches:
      // Nearest eighth: 100 pixels at 300 dpi are 800/300, rounded to 3, so 3/8 inch. A small size
      // can round to 0 here; PlaceOnPage later raises it to one grid step.
      outPos = Ratio(DivRound(Wide(pos) * 8 * d, n), 8);
      outSize = Ratio(DivRound(Wide(size) * 8 * d, n), 8);
      break;
    case kCentimeters: {
      // Counts in tenths of a millimetre, 254 to the inch, then goes to whole millimetres. 100
      // pixels at 300 dpi give 85 tenths: a position drops to 80, a size rises to 90.
      Wide v = DivRound(Wide(pos) * 254 * d, n);
      outPos = Ratio(v / 10 * 10, 254);
      Wide w = DivRound(Wide(size) * 254 * d, n);
      outSize = Ratio((w + 9) / 10 * 10, 254);
      break;
    }
    case kPoints:
      outPos = Ratio(DivTrunc(Wide(pos) * 72 * d, n), 72);
      // Subtracting 1 before the division and adding 1 after it rounds up, yet leaves exact points
      // alone: at 300 dpi, 100 pixels give 24 points and 101 give 25. This divides by n directly,
      // so the resolution must be positive, which ScanRectToSnappedMeasures checks first.
      outSize = Ratio(size > 0 ? (Wide(size) * 72 * d - 1) / n + 1 : 0, 72);
      break;
    default: break;
  }
}

// One axis kept on the page: size at least minSize and at most the page,
// position not below 0 and not so far that the end passes the page.
void PlaceOnPage(SDKRationalC& pos, SDKRationalC& size, const SDKRationalC& page, const SDKRationalC& minSize) {
  // The page limit is applied last, so on a page smaller than minSize the page wins. The size must
  // be final before the position, whose upper limit is the page less the size.
  size = RatMin(RatMax(size, minSize), page);
  pos = RatMax(RatMin(pos, RatSub(page, size)), SDKRationalC(0));
}

}  // namespace

SDKRationalC RatSub(const SDKRationalC& a, const SDKRationalC& b) {
  Wide an, ad, bn, bd;
  Split(a, an, ad);
  Split(b, bn, bd);
  return Ratio(an * bd - bn * ad, ad * bd);
}
SDKRationalC RatMin(const SDKRationalC& a, const SDKRationalC& b) { return b < a ? b : a; }
SDKRationalC RatMax(const SDKRationalC& a, const SDKRationalC& b) { return a < b ? b : a; }

bool PageGeometry::Valid() const { return width > 0 && length > 0 && Positive(xres) && Positive(yres); }

int64_t InchToPixelsTruncated(const SDKRationalC& inch, const SDKRationalC& res) {
  Wide in, id, rn, rd;
  Split(inch, in, id);
  Split(res, rn, rd);
  return static_cast<int64_t>(DivTrunc(in * rn, id * rd));
}

int64_t InchToPixelsRounded(const SDKRationalC& inch, const SDKRationalC& res) {
  Wide in, id, rn, rd;
  Split(inch, in, id);
  Split(res, rn, rd);
  return static_cast<int64_t>(DivRound(in * rn, id * rd));
}

Rect MeasuresToScanRect(const Measures& m, const SDKRationalC& xres, const SDKRationalC& yres) {
  Rect r;
  Wide left = InchToPixelsTruncated(m.x, xres), top = InchToPixelsTruncated(m.y, yres);
  r.left = Narrow(left);
  r.top = Narrow(top);
  // The right edge is the truncated left plus the rounded width, so a window's pixel width does
  // not depend on its position. At 200 dpi, x and width of 1/3 inch give left 66 and right 66 + 67
  // = 133.
  r.right = Narrow(left + InchToPixelsRounded(m.width, xres));
  r.bottom = Narrow(top + InchToPixelsRounded(m.length, yres));
  return r;
}

Rect ClampToPage(Rect r, int64_t pageWidth, int64_t pageLength) {
  auto axis = [](int32_t& lo, int32_t& hi, int64_t page) {
    // A page of at least 1 keeps the bounds of the two clamps below in order, as std::clamp
    // requires. On a page of 100, the span 90 to 120 keeps its size of 30 and moves to 70 to 100;
    // an inverted span becomes one pixel.
    page = std::clamp<int64_t>(page, 1, INT32_MAX);
    int64_t size = std::clamp<int64_t>(int64_t(hi) - lo, 1, page);
    int64_t start = std::clamp<int64_t>(lo, 0, page - size);
    lo = static_cast<int32_t>(start);
    hi = static_cast<int32_t>(start + size);
  };
  axis(r.left, r.right, pageWidth);
  axis(r.top, r.bottom, pageLength);
  return r;
}

Measures ScanRectToMeasures(const Rect& r, const SDKRationalC& xres, const SDKRationalC& yres) {
  return {PixelsToInch(r.left, xres), PixelsToInch(r.top, yres), PixelsToInch(int64_t(r.right) - r.left, xres),
          PixelsToInch(int64_t(r.bottom) - r.top, yres)};
}

std::optional<Measures> ScanRectToSnappedMeasures(const Rect& r, const SDKRationalC& xres, const SDKRationalC& yres,
                                                  long units) {
  if (units != kInches && units != kCentimeters && units != kPoints) return std::nullopt;
  if (!Positive(xres) || !Positive(yres)) return std::nullopt;
  Measures m;
  SnapAxis(r.left, int64_t(r.right) - r.left, xres, units, m.x, m.width);
  SnapAxis(r.top, int64_t(r.bottom) - r.top, yres, units, m.y, m.length);
  return m;
}

SDKRationalC GridStep(long units, const SDKRationalC& res) {
  switch (units) {
    case kInches: return SDKRationalC(1, 8);
    case kCentimeters: return SDKRationalC(10, 254);
    case kPoints: return SDKRationalC(1, 72);
    default: return PixelsToInch(1, res);
  }
}

std::optional<Measures> WriteBackMeasures(const Rect& asked, const PageGeometry& page, long units, bool snap) {
  if (!page.Valid()) return std::nullopt;
  // Clamping in pixels comes first, so the snapping starts from a rectangle that lies on the page.
  Rect r = ClampToPage(asked, page.width, page.length);
  bool snapped = snap && units != kPixels;
  std::optional<Measures> m =
      snapped ? ScanRectToSnappedMeasures(r, page.xres, page.yres, units) : ScanRectToMeasures(r, page.xres, page.yres);
  if (!m) {  // an unknown unit snaps to nothing: write the exact measures
    m = ScanRectToMeasures(r, page.xres, page.yres);
    snapped = false;
  }
  // The smallest size follows the grid really used. Taking units here would raise an unsnapped
  // window in inches to an eighth of an inch.
  long grid = snapped ? units : kPixels;
  // Snapping can push a window off the page again, so it is fitted a second time. A full width of
  // 1000 pixels at 300 dpi snaps to 27/8 inch and is cut back to the page's 1000/300, which is off
  // the grid.
  PlaceOnPage(m->x, m->width, PixelsToInch(page.width, page.xres), GridStep(grid, page.xres));
  PlaceOnPage(m->y, m->length, PixelsToInch(page.length, page.yres), GridStep(grid, page.yres));
  m->x = NormalizeRational(m->x);
  m->y = NormalizeRational(m->y);
  m->width = NormalizeRational(m->width);
  m->length = NormalizeRational(m->length);
  return m;
}

int32_t SnapAllowance(long units, bool snap, int32_t W, const SDKRationalC& res, int64_t imageSize) {
  if (!snap || (units != kInches && units != kCentimeters) || !Positive(res)) return 0;
  Wide n, d;
  Split(res, n, d);
  const Wide size = imageSize == 0 ? 100 : std::max<int64_t>(imageSize, 1);
  // An eighth of an inch is res / 8 scan pixels, scaled by W / size to the preview: with W 400,
  // 300 dpi and an image of 2400, 120000 / 19200 gives 6.
  if (units == kInches) return Narrow(DivTrunc(Wide(W) * n, d * 8 * size));
  return Narrow(DivTrunc(Wide(W) * n * 254, d * 1000 * size));
}

Rect KeepRightEdge(Rect r, int64_t deviceLeft, int64_t pageWidth) {
  int64_t left = std::clamp<int64_t>(deviceLeft, 0, std::max<int64_t>(pageWidth - 1, 0));
  // Asked 100 to 300 with the device's left at 120, the width is 180 and the result 100 to 280.
  // The left stays as asked; when the device shifts it to 120 again, the end falls on 300.
  int64_t width = std::clamp<int64_t>(int64_t(r.right) - left, 1, std::max<int64_t>(pageWidth - left, 1));
  r.right = Narrow(int64_t(r.left) + width);
  return r;
}

Rect ClampSubWindowRect(const Rect& w, Rect q) {
  q.right = std::min(q.right, w.right);
  q.bottom = std::min(q.bottom, w.bottom);
  q.left = std::max(q.left, w.left);
  q.top = std::max(q.top, w.top);
  // A sub-window past an edge is brought back by 20 pixels: in a window 0 to 100, a sub-window 95
  // to 150 is first cut to 95 to 100, then starts at 80.
  if (int64_t(q.left) + 20 > w.right) q.left = w.right - 20;
  if (int64_t(q.top) + 20 > w.bottom) q.top = w.bottom - 20;
  if (int64_t(q.right) - 20 < w.left) q.right = w.left + 20;
  if (int64_t(q.bottom) - 20 < w.top) q.bottom = w.top + 20;
  // A window narrower than 20 pixels leaves the sub-window on the window's
  // own edges rather than inverted.
  if (q.left < w.left) q.left = w.left;
  if (q.top < w.top) q.top = w.top;
  if (q.right <= q.left) q.right = q.left + 1;
  if (q.bottom <= q.top) q.bottom = q.top + 1;
  return q;
}

Measures ClampSubWindowMeasures(const Measures& w, Measures s) {
  const SDKRationalC quarter(1, 4);
  // At least a quarter inch, and no larger than the window (unless the
  // window itself is smaller than a quarter inch).
  s.width = RatMax(RatMin(s.width, w.width), quarter);
  s.length = RatMax(RatMin(s.length, w.length), quarter);
  if (RatSub(w.width, s.width) < s.x) s.x = RatSub(w.width, s.width);
  if (RatSub(w.length, s.length) < s.y) s.y = RatSub(w.length, s.length);
  // Zero is applied last because the room can be negative: a window of 1/8 inch with a sub-window
  // of 1/4 leaves -1/8.
  s.x = RatMax(s.x, SDKRationalC(0));
  s.y = RatMax(s.y, SDKRationalC(0));
  return s;
}

std::optional<Measures> SubWindowInside(const Measures& window, const Measures& sub, const SDKRationalC& xres,
                                        const SDKRationalC& yres, long units, bool snap) {
  if (!snap) {
    const Measures kept = ClampSubWindowMeasures(window, sub);
    if (kept.x == sub.x && kept.y == sub.y && kept.width == sub.width && kept.length == sub.length) return std::nullopt;
    return kept;
  }
  const Rect outer = MeasuresToScanRect(window, xres, yres);
  const Rect rel = MeasuresToScanRect(sub, xres, yres);
  const Rect q = ClampSubWindowRect({0, 0, outer.Width(), outer.Height()}, rel);
  // The comparison is in pixels, so a sub-window that already fits is left alone even when its
  // measures are off the grid.
  if (q == rel) return std::nullopt;
  // The window's pixel size acts as the page. If it is empty or a resolution is unusable, the
  // result is also empty, which a caller can't tell from a sub-window that stays as it is.
  return WriteBackMeasures(q, PageGeometry{outer.Width(), outer.Height(), xres, yres}, units, snap);
}

}  // namespace vz::dialogs::preview
