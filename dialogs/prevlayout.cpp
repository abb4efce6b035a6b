/*
 * Works out the preview's geometry from plain numbers and rectangles, with no window calls and no
 * state kept between calls. A layout pass fits the page-shaped image into the dialog and then
 * splits the control into image and rulers. The conversions carry rectangles between scan pixels
 * and preview pixels of that image. The hit tests read one HitModel and return a Hit by value,
 * whose flags then select the drag cursor. Sums that could pass 32 bits are mostly done in 64 and
 * cut back at the end.
 */
#include "dialogs/prevlayout.h"

#include <algorithm>
#include <cstring>

namespace vz::dialogs::preview {
namespace {

// Rounds halves away from zero, the same for both signs: 7 / 2 gives 4 and -7 / 2 gives -4. A
// divisor of zero or less gives 0 instead of a fault.
int64_t DivRound(int64_t a, int64_t c) { return c <= 0 ? 0 : (a >= 0 ? (a + c / 2) / c : -((-a + c / 2) / c)); }
// Saturates at the 32-bit limits, so an oversized result stays at the edge instead of wrapping to
// the other sign.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

Rect Grow(const Rect& r, int32_t by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Width plus height serves as the size when overlapping rectangles compete. This is not the area:
// 100 x 10 counts 110 and loses to 50 x 50 with 100.
int64_t Span(const Rect& r) { return int64_t(r.right) - r.left + r.bottom - r.top; }

// The interior of a window: the selected one is grown by a pixel and carries
// the handle code of the point.
Hit WindowInterior(int w, const Rect& p, bool selected, int32_t x, int32_t y) {
  Hit h;
  if (selected) {
    // The grown rectangle only widens the test; the hit reports p itself. On a miss h keeps
    // WINDOW_NONE, which callers check.
    if (Grow(p, 1).Holds(x, y)) h = {w, HIT_IN_WINDOW | HIT_SELECTED | HitHandle(p, x, y), p, -1};
  } else if (p.Holds(x, y)) {
    h = {w, HIT_IN_WINDOW, p, -1};
  }
  return h;
}

// Here s counts from 1 and must lie within m.subs, since it is used as an index unchecked. A miss
// leaves sub at -1.
Hit SubInterior(const HitModel& m, int s, int32_t x, int32_t y) {
  Hit h;
  const Rect& q = m.subs[static_cast<size_t>(s - 1)];
  if (s == m.selectedSub) {
    if (Grow(q, 1).Holds(x, y))
      h = {m.selected, HIT_IN_SUBWINDOW | HIT_SELECTED | HIT_SELECTED_SUBWINDOW | HitHandle(q, x, y), q, s};
  } else if (q.Holds(x, y)) {
    h = {m.selected, HIT_IN_SUBWINDOW, q, s};
  }
  return h;
}

// Besides asking for a selection, this is the bounds check that lets callers index subs with
// selectedSub - 1.
bool HasSelectedSub(const HitModel& m) {
  return !m.fixedWindows && m.selectedSub > 0 && static_cast<size_t>(m.selectedSub) <= m.subs.size();
}

}  // namespace

PreviewText ParsePreviewText(const char* text) {
  PreviewText t;
  if (!text) return t;
  size_t n = std::strlen(text);
  // Only a lone "0" or a leading "0," turns the rulers off; a text such as "05" leaves them on.
  t.rulers = !(n == 0 || std::strcmp(text, "0") == 0 || std::strncmp(text, "0,", 2) == 0);
  // The length test comes first so that text[2] is read only when it exists. "1,1" gives rulers
  // and fixed windows, "0,1" fixed windows alone.
  t.fixedWindows = n >= 3 && (text[0] == '0' || text[0] == '1') && text[1] == ',' && text[2] == '1';
  return t;
}

// Each test is one-sided, so a control reaching past the dialog's right or bottom still passes.
// With a dialog top of 100 and a caption of 20, a control top of 150 is accepted and 151 is not.
bool DecideAutoSize(const Rect& p, const Rect& d, int32_t captionHeight) {
  return !(int64_t(p.top) > int64_t(d.top) + captionHeight + 30 || int64_t(p.right) < int64_t(d.right) - 30 ||
           int64_t(p.bottom) < int64_t(d.bottom) - 30);
}

// The height is settled first and the width follows from the page; only when that is too wide is
// the width fixed and the height derived. The 8 is the margin kept to the right of and below the
// control.
LayoutResult ComputeLayout(const LayoutInput& in) {
  const int64_t b = in.rulers ? kRulerSize : 0;
  const int64_t pw = std::max<int64_t>(in.pageWidth, 0), pl = std::max<int64_t>(in.pageLength, 0);
  const int64_t h0 = std::max<int32_t>(in.creationHeight, 0);
  int64_t dTop = in.dialog.top, dBottom = in.dialog.bottom;
  const int64_t pLeft = in.control.left, pTop = in.control.top;
  // Image size from a height (or a width), never negative, never dividing by
  // an empty page.
  auto widthFor = [&](int64_t h) { return pl > 0 ? std::max<int64_t>(h, 0) * pw / pl : 0; };
  auto heightFor = [&](int64_t w) { return pw > 0 ? std::max<int64_t>(w, 0) * pl / pw : 0; };

  // The creation height outranks the work area, so a dialog created taller than the work area
  // still reaches beyond it.
  if (dBottom > in.workHeight) dBottom = std::max<int64_t>(in.workHeight, dTop + h0);
  // With rulers, a control at (200, 50), a dialog bottom of 682 and a page of 850 x 1100, h is 682
  // - 50 - 24 - 8 = 600, w is 463 and the dialog's right side becomes 695.
  int64_t h = std::max<int64_t>(dBottom - pTop - b - 8, 0);
  int64_t w = widthFor(h);
  int64_t pRight = pLeft + w + b;
  if (pRight + 8 > in.workWidth) {
    // In the same example a work width of 600 is too narrow for 695: w becomes 600 - 200 - 24 - 8
    // = 368, h 476 and the dialog's bottom 558.
    w = std::max<int64_t>(in.workWidth - pLeft - b - 8, 0);
    h = heightFor(w);
    dBottom = pTop + h + b + 8;
    pRight = pLeft + w + b;
    // Only the dialog grows here. The image already fills the available width, so a taller one
    // would no longer fit beside it.
    if (dBottom - dTop < h0) dBottom = dTop + h0;
  } else if (dBottom - dTop < h0) {
    dBottom = dTop + h0;
    h = std::max<int64_t>(dBottom - pTop - b - 8, 0);
    w = widthFor(h);
    // The control follows the image, so the dialog shows all of it.
    pRight = pLeft + w + b;
  }
  LayoutResult r;
  r.dialog = {in.dialog.left, in.dialog.top, Narrow(pRight + 8), Narrow(dBottom)};
  r.imageWidth = Narrow(w);
  r.imageHeight = Narrow(h);
  r.control = {0, 0, Narrow(w + b), Narrow(h + b)};
  return r;
}

// Expects own to start at 0, 0, because right and bottom are used as the extent. With rulers the
// image moves in by b on both axes, and the b x b corner at the top left belongs to no child.
ChildRects PlaceChildren(const Rect& own, bool rulers) {
  ChildRects c;
  const int32_t b = rulers ? kRulerSize : 0;
  c.image = {b, b, own.right, own.bottom};
  if (rulers) {
    c.verticalRuler = {0, c.image.top, b, c.image.bottom};
    c.horizontalRuler = {c.image.left, 0, c.image.right, b};
  }
  return c;
}

// Edges are rounded one by one rather than as origin plus size, so rectangles that share an edge
// on the page share it in the preview. On a page 1700 wide shown in 340 pixels, 853 becomes 171.
Rect ScanToPreviewRect(const Rect& r, int32_t W, int32_t H, int64_t pw, int64_t pl) {
  if (pw <= 0 || pl <= 0) return {};
  return {Narrow(DivRound(int64_t(r.left) * W, pw)), Narrow(DivRound(int64_t(r.top) * H, pl)),
          Narrow(DivRound(int64_t(r.right) * W, pw)), Narrow(DivRound(int64_t(r.bottom) * H, pl))};
}

// Passing sizeFrom keeps a size exact that the trip through preview pixels would change: at 1700
// to 340, a width of 853 becomes 171 and would come back as 855.
Rect PreviewToScanRect(const Rect& p, int32_t W, int32_t H, int64_t pw, int64_t pl,
                       const std::optional<Rect>& sizeFrom) {
  if (W <= 0 || H <= 0 || pw <= 0 || pl <= 0) return {};
  auto axis = [](int32_t lo, int32_t hi, int64_t client, int64_t page, std::optional<int64_t> size, int32_t& outLo,
                 int32_t& outHi) {
    int64_t s = size ? *size : DivRound((int64_t(hi) - lo) * page, client);
    // At least one scan pixel and at most the page; the clamp needs page to be 1 or more, which
    // the check at the top ensures.
    s = std::clamp<int64_t>(s, 1, page);
    int64_t start = std::max<int64_t>(DivRound(int64_t(lo) * page, client), 0);
    // A rectangle running over the far edge is moved back, not cut: start 1600 with size 200 on a
    // page of 1700 gives 1500 to 1700.
    if (start + s > page) start = std::max<int64_t>(page - s, 0);
    outLo = Narrow(start);
    outHi = Narrow(start + s);
  };
  Rect r;
  axis(p.left, p.right, W, pw,
       sizeFrom ? std::optional<int64_t>(int64_t(sizeFrom->right) - sizeFrom->left) : std::nullopt, r.left, r.right);
  axis(p.top, p.bottom, H, pl,
       sizeFrom ? std::optional<int64_t>(int64_t(sizeFrom->bottom) - sizeFrom->top) : std::nullopt, r.top, r.bottom);
  return r;
}

// Each handle is 6 x 6, reaching 2 pixels outside the rectangle and 4 inside. For an edge from 0
// to 100 the middle handle covers 47 to 53.
std::array<HandleRect, 8> HandleRects(const Rect& p) {
  const int32_t cx = p.left + (p.right - p.left) / 2, cy = p.top + (p.bottom - p.top) / 2;
  return {{{HIT_HANDLE_TOPLEFT, {p.left - 2, p.top - 2, p.left + 4, p.top + 4}},
           {HIT_HANDLE_TOPRIGHT, {p.right - 4, p.top - 2, p.right + 2, p.top + 4}},
           {HIT_HANDLE_BOTTOMLEFT, {p.left - 2, p.bottom - 4, p.left + 4, p.bottom + 2}},
           {HIT_HANDLE_BOTTOMRIGHT, {p.right - 4, p.bottom - 4, p.right + 2, p.bottom + 2}},
           {HIT_HANDLE_TOP, {cx - 3, p.top - 2, cx + 3, p.top + 4}},
           {HIT_HANDLE_BOTTOM, {cx - 3, p.bottom - 4, cx + 3, p.bottom + 2}},
           {HIT_HANDLE_LEFT, {p.left - 2, cy - 3, p.left + 4, cy + 3}},
           {HIT_HANDLE_RIGHT, {p.right - 4, cy - 3, p.right + 2, cy + 3}}}};
}

// On a small rectangle the handles overlap and the first in the list wins, so corners go before
// edges.
uint32_t HitHandle(const Rect& p, int32_t x, int32_t y) {
  for (const auto& h : HandleRects(p))
    if (h.rect.Holds(x, y)) return h.code;
  return 0;
}

// The strips are 3 pixels wide and lie inside p. Where two meet, the order decides: both upper
// corners count as top, the lower left as left and the lower right as bottom.
uint32_t HitBorder(const Rect& p, int32_t x, int32_t y) {
  if (Rect{p.left, p.top, p.right, p.top + 3}.Holds(x, y)) return HIT_BORDER_TOP;
  if (Rect{p.left, p.top, p.left + 3, p.bottom}.Holds(x, y)) return HIT_BORDER_LEFT;
  if (Rect{p.left, p.bottom - 3, p.right, p.bottom}.Holds(x, y)) return HIT_BORDER_BOTTOM;
  if (Rect{p.right - 3, p.top, p.right, p.bottom}.Holds(x, y)) return HIT_BORDER_RIGHT;
  return 0;
}

// The first sub-window in list order wins where borders overlap. HIT_SELECTED is set even for an
// unselected sub-window, because it speaks of the window that owns them.
Hit HitTestSubWindowBorder(const HitModel& m, int32_t x, int32_t y) {
  if (m.fixedWindows) return {};
  for (size_t i = 0; i < m.subs.size(); ++i) {
    const int s = static_cast<int>(i + 1);
    if (uint32_t code = HitBorder(m.subs[i], x, y)) {
      uint32_t f =
          code | HIT_IN_SUBWINDOW | HIT_SELECTED | (s == m.selectedSub ? uint32_t(HIT_SELECTED_SUBWINDOW) : 0u);
      return {m.selected, f, m.subs[i], s};
    }
  }
  return {};
}

// Tries the selected sub-window's handles, then the borders in list order, then the selected
// interior, and last the smallest interior under the point.
Hit HitTestSubWindow(const HitModel& m, int32_t x, int32_t y) {
  if (m.fixedWindows) return {};
  if (HasSelectedSub(m)) {
    Hit in = SubInterior(m, m.selectedSub, x, y);
    if (in.sub > 0) {
      if (in.flags & HIT_HANDLE_MASK) return in;
      // Inside the selected sub-window a border of another one can still be grabbed.
      Hit border = HitTestSubWindowBorder(m, x, y);
      return border.sub > 0 ? border : in;
    }
  }
  Hit border = HitTestSubWindowBorder(m, x, y);
  if (border.sub > 0) return border;
  Hit best;
  for (size_t i = 0; i < m.subs.size(); ++i) {
    Hit h = SubInterior(m, static_cast<int>(i + 1), x, y);
    // The strict comparison lets the earlier sub-window win a tie, the reverse of the rule for
    // windows in HitTest.
    if (h.sub > 0 && (best.sub < 0 || Span(h.rect) < Span(best.rect))) best = h;
  }
  return best;
}

// Goes from the finest target to the coarsest, so handles and borders stay reachable under an
// overlapping interior. With fixed windows only the selected window and its handles answer. A
// sub-window's interior is not reported here; HitTestSubWindow does that.
Hit HitTest(const HitModel& m, int32_t x, int32_t y) {
  if (uint32_t code = HitHandle(m.selectedRect, x, y))
    return {m.selected, code | HIT_IN_WINDOW | HIT_SELECTED, m.selectedRect, -1};
  if (HasSelectedSub(m)) {
    const Rect& q = m.subs[static_cast<size_t>(m.selectedSub - 1)];
    if (uint32_t code = HitHandle(q, x, y))
      return {m.selected, code | HIT_IN_SUBWINDOW | HIT_SELECTED_SUBWINDOW | HIT_SELECTED, q, m.selectedSub};
  }
  if (uint32_t code = HitBorder(m.selectedRect, x, y))
    return {m.selected, code | HIT_IN_WINDOW | HIT_SELECTED, m.selectedRect, -1};
  if (!m.fixedWindows) {
    for (const auto& [w, p] : m.windows)
      if (uint32_t code = HitBorder(p, x, y))
        return {w, code | HIT_IN_WINDOW | (w == m.selected ? HIT_SELECTED : 0u), p, -1};
    Hit sub = HitTestSubWindowBorder(m, x, y);
    if (sub.sub > 0) return sub;
  }
  // The handles were tested above, so this hit carries no handle code.
  Hit sel = WindowInterior(m.selected, m.selectedRect, true, x, y);
  if (sel.window != WINDOW_NONE) return sel;
  Hit best;
  if (!m.fixedWindows) {
    for (const auto& [w, p] : m.windows) {
      Hit h = WindowInterior(w, p, false, x, y);
      // The smallest window wins; a later one wins a tie.
      if (h.window != WINDOW_NONE && (best.window == WINDOW_NONE || Span(h.rect) <= Span(best.rect))) best = h;
    }
  }
  return best;
}

DragCursor DragCursorFor(uint32_t flags) {
  // The comparison is with single bits: flags holding two handle codes would match no case and go
  // on to the border test.
  switch (flags & HIT_HANDLE_MASK) {
    case HIT_HANDLE_TOPLEFT:
    case HIT_HANDLE_BOTTOMRIGHT: return DragCursor::SizeNWSE;
    case HIT_HANDLE_TOPRIGHT:
    case HIT_HANDLE_BOTTOMLEFT: return DragCursor::SizeNESW;
    case HIT_HANDLE_LEFT:
    case HIT_HANDLE_RIGHT: return DragCursor::SizeWE;
    case HIT_HANDLE_TOP:
    case HIT_HANDLE_BOTTOM: return DragCursor::SizeNS;
    default: break;
  }
  if (flags & HIT_BORDER_MASK) {
    const uint32_t selSub = HIT_SELECTED | HIT_SELECTED_SUBWINDOW;
    // Both bits together mean the border of the selected sub-window; other borders show the up
    // arrow.
    return (flags & selSub) == selSub ? DragCursor::Unchanged : DragCursor::UpArrow;
  }
  return (flags & HIT_SELECTED) ? DragCursor::SizeAll : DragCursor::Arrow;
}

}  // namespace vz::dialogs::preview
