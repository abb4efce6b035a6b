#include "platform/docimage/deskew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/docimage/image.h"
#include "platform/docimage/keptscratch.h"
#include "platform/docimage/paperbox.h"
#include "platform/docimage/paperlevel.h"
#include "platform/docimage/rotate.h"
#include "platform/docimage/shadowbox.h"
#include "platform/docimage/skew.h"

namespace docimage {
namespace {

// Working space kept from page to page by the library (see keptscratch.h).
KeptScratch<ShadowScratch> g_shadowScratch;
KeptScratch<std::vector<std::uint32_t>> g_edgeStacks;

constexpr double kMaxAngle = 20 * kDegree;       // larger angles are not a skewed feed
constexpr double kNegligible = 0.005 * kDegree;  // straight enough to copy as it is
constexpr double kAgree = 0.5 * kDegree;         // edges of one sheet agree this well
// A cut sheet edge is straight to within a pixel; dithered or textured
// boundaries scatter further.
constexpr double kMaxRoughness = 1.0;
// Grey pages: an edge is a step from the dark backing up to the paper, at
// least this many levels between points kStepReach pixels either side. A
// printed ramp crosses the threshold in a straight line too, but gently.
constexpr int kMinEdgeStep = 48;
constexpr int kStepReach = 3;
// Pixels along a cut edge that a turn may blend with the backing.
constexpr int kEdgeBlend = 3;

// Reads paper/not paper and a sub-pixel edge position of the analysed plane.
struct PaperPlane {
  const GrayView* grey = nullptr;
  const BitView* bits = nullptr;
  int threshold = 0;
  // White backing: the sheet begins past the shadow of its edge, and the
  // levels at or below threshold are that shadow.
  bool shadowed = false;

  int Width() const { return grey ? grey->width : bits->width; }
  int Height() const { return grey ? grey->height : bits->height; }
  int Level(int x, int y) const { return grey->Row(std::clamp(y, 0, Height() - 1))[std::clamp(x, 0, Width() - 1)]; }
  bool Paper(int x, int y) const { return grey ? grey->Row(y)[x] > threshold : bits->Get(x, y); }
  // The first paper pixel met going from `from` by `step` along a line read
  // by paper(i), before `stop`; -1 when none. On white backing the backing
  // and then the shadow are passed first.
  template <class IsPaper>
  int Enter(int from, int stop, int step, IsPaper paper) const {
    int i = from;
    if (shadowed) {
      while (i != stop && paper(i)) i += step;
      if (i == stop) return -1;
    }
    while (i != stop && !paper(i)) i += step;
    return i == stop ? -1 : i;
  }
  // Fraction of the step from a to b (a backing, b paper) where the level
  // crosses the threshold; 0.5 for 1-bit pages.
  double Crossing(int xa, int ya, int xb, int yb) const {
    if (!grey) return 0.5;
    const double a = grey->Row(ya)[xa], b = grey->Row(yb)[xb];
    return b > a ? std::clamp((threshold + 0.5 - a) / (b - a), 0.0, 1.0) : 0.5;
  }
};

// A sheet edge fitted to the points found along it: u = a + b * v, u across
// the edge, v along it (the line for a left or right edge, the column for a
// top or bottom edge); `middle` is the v halfway along the points kept.
struct EdgeFit {
  double angle = 0;
  double weight = 0;
  double a = 0, b = 0, middle = 0;
};

// The sheet's edges as measured: the skew, and the line of each side that
// was seen and agrees with it.
enum EdgeSide { kLeftEdge, kRightEdge, kTopEdge, kBottomEdge };
struct SheetEdges {
  double angle = 0;
  std::array<std::optional<EdgeFit>, 4> sides;  // by EdgeSide
};

double Median(std::vector<double> values) {
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Fits u = a + b * v to edge points, once more without the points far from
// the first fit. Answers the slope and a weight growing with points and span;
// nothing when too few points lie on one straight line.
std::optional<EdgeFit> FitEdge(const std::vector<double>& v, const std::vector<double>& u, int candidates,
                               bool vertical) {
  auto fit = [&](const std::vector<char>& use, double& a, double& b) {
    double n = 0, sv = 0, su = 0, svv = 0, svu = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!use[i]) continue;
      n += 1;
      sv += v[i];
      su += u[i];
      svv += v[i] * v[i];
      svu += v[i] * u[i];
    }
    const double d = n * svv - sv * sv;
    if (n < 2 || d <= 0) return false;
    b = (n * svu - sv * su) / d;
    a = (su - b * sv) / n;
    return true;
  };
  if (v.size() < 20 || int(v.size()) * 4 < candidates) return std::nullopt;
  std::vector<char> use(v.size(), 1);
  double a = 0, b = 0;
  if (!fit(use, a, b)) return std::nullopt;
  // Drop points off the line (dust, tears, a corner), then refit.
  for (int round = 0; round < 2; ++round) {
    std::vector<double> residuals;
    for (std::size_t i = 0; i < v.size(); ++i) residuals.push_back(std::abs(u[i] - (a + b * v[i])));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double limit = std::max(1.0, 3 * sorted[sorted.size() / 2]);
    for (std::size_t i = 0; i < v.size(); ++i) use[i] = residuals[i] <= limit;
    if (!fit(use, a, b)) return std::nullopt;
  }
  double lo = 1e300, hi = -1e300, kept = 0;
  std::vector<double> residuals;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (use[i]) {
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
      kept += 1;
      residuals.push_back(std::abs(u[i] - (a + b * v[i])));
    }
  if (kept * 3 < candidates || Median(residuals) > kMaxRoughness) return std::nullopt;
  EdgeFit e;
  e.angle = vertical ? -std::atan(b) : std::atan(b);
  e.weight = kept * (hi - lo) * (hi - lo);
  e.a = a;
  e.b = b;
  e.middle = (lo + hi) / 2;
  return e;
}

// Whether the points found from one side (backing towards smaller u when
// backingBelow) step up from the backing to the paper: always on a 1-bit
// page, which keeps no levels.
bool StepsFromBacking(const PaperPlane& p, const std::vector<double>& v, const std::vector<double>& u, bool vertical,
                      bool backingBelow) {
  if (!p.grey || p.shadowed || v.empty()) return true;
  const int reach = backingBelow ? -kStepReach : kStepReach;
  std::vector<double> steps;
  steps.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const int along = int(v[i]), across = int(std::lround(u[i]));
    const int backing = vertical ? p.Level(across + reach, along) : p.Level(along, across + reach);
    const int paper = vertical ? p.Level(across - reach, along) : p.Level(along, across - reach);
    steps.push_back(paper - backing);
  }
  return Median(std::move(steps)) >= kMinEdgeStep;
}

// The skew measured from those sheet edges that lie inside the image. Only
// straight steps from the backing up to the paper at a feed's skew count; a
// 1-bit page needs two edges that agree (two sides, or a corner), since one
// straight boundary between black and white may as well be printed. Columns
// that begin in the paper of a sheet cut by the scan's first or last line
// (cutTop, cutBottom) hold no edge there.
std::optional<SheetEdges> EdgeSkew(const PaperPlane& p, const Rect& box, const Span& cutTop = {},
                                   const Span& cutBottom = {}) {
  const int w = p.Width(), h = p.Height();
  std::array<std::optional<EdgeFit>, 4> edges;
  std::vector<double> v, u;
  auto take = [&](int candidates, bool vertical, bool backingBelow, EdgeSide side) {
    if (!StepsFromBacking(p, v, u, vertical, backingBelow)) return;
    const auto e = FitEdge(v, u, candidates, vertical);
    if (e && std::abs(e->angle) <= kMaxAngle) edges[side] = e;
  };
  // Left and right edges, measured on the middle 80 % of the sheet's lines.
  const int y0 = box.top + box.Height() / 10, y1 = box.bottom - box.Height() / 10;
  for (int side = 0; side < 2; ++side) {
    v.clear();
    u.clear();
    int candidates = 0;
    for (int y = y0; y < y1; y += 2, ++candidates) {
      const auto paperAt = [&](int x) { return p.Paper(x, y); };
      if (side == 0) {
        const int x = p.Enter(0, box.right, 1, paperAt);
        if (x <= 0) continue;
        v.push_back(y);
        u.push_back(x - 1 + p.Crossing(x - 1, y, x, y));
      } else {
        const int x = p.Enter(w - 1, box.left - 1, -1, paperAt);
        if (x < 0 || x == w - 1) continue;
        v.push_back(y);
        u.push_back(x + 1 - p.Crossing(x + 1, y, x, y));
      }
    }
    take(candidates, true, side == 0, side == 0 ? kLeftEdge : kRightEdge);
  }
  const int x0 = box.left + box.Width() / 10, x1 = box.right - box.Width() / 10;
  for (int side = 0; side < 2; ++side) {
    v.clear();
    u.clear();
    int candidates = 0;
    const Span& cut = side == 0 ? cutTop : cutBottom;
    for (int x = x0; x < x1; x += 2) {
      if (x >= cut.begin && x < cut.end) continue;
      ++candidates;
      const auto paperAt = [&](int y) { return p.Paper(x, y); };
      if (side == 0) {
        const int y = p.Enter(0, box.bottom, 1, paperAt);
        if (y <= 0) continue;
        v.push_back(x);
        u.push_back(y - 1 + p.Crossing(x, y - 1, x, y));
      } else {
        const int y = p.Enter(h - 1, box.top - 1, -1, paperAt);
        if (y < 0 || y == h - 1) continue;
        v.push_back(x);
        u.push_back(y + 1 - p.Crossing(x, y + 1, x, y));
      }
    }
    take(candidates, false, side == 0, side == 0 ? kTopEdge : kBottomEdge);
  }
  // The best-supported edge leads; edges that disagree with it (a torn or
  // folded side) are left out of the mean.
  const EdgeFit* lead = nullptr;
  for (const auto& e : edges)
    if (e && (!lead || e->weight > lead->weight)) lead = &*e;
  if (!lead) return std::nullopt;
  const double leadAngle = lead->angle;
  SheetEdges found;
  double sum = 0, weights = 0;
  int agreeing = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!edges[i] || std::abs(edges[i]->angle - leadAngle) > kAgree) continue;
    sum += edges[i]->angle * edges[i]->weight;
    weights += edges[i]->weight;
    ++agreeing;
    found.sides[i] = edges[i];
  }
  if (!p.grey && agreeing < 2) return std::nullopt;
  found.angle = sum / weights;
  return found;
}

// The pixels [lo, hi) of line y of the turned image whose source lies
// inside the scan, away from the blend with the fill at the scan's edge.
void CoveredSpan(const Turn& turn, int width, int lines, int y, int& lo, int& hi) {
  const double c = std::cos(turn.angle), s = std::sin(turn.angle);
  // Source position of (x, y): sx = sx0 + c * x, sy = sy0 - s * x.
  const double sx0 = -c * turn.dstX + s * (y - turn.dstY) + turn.srcX;
  const double sy0 = s * turn.dstX + c * (y - turn.dstY) + turn.srcY;
  auto narrow = [&](double start, double step, double from, double to) {
    if (std::abs(step) < 1e-12) {
      if (start < from || start > to) hi = lo;
      return;
    }
    double a = (from - start) / step, b = (to - start) / step;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, int(std::ceil(std::clamp(a, -1e9, 1e9))));
    hi = std::min(hi, int(std::floor(std::clamp(b, -1e9, 1e9))) + 1);
  };
  narrow(sx0, c, 1, width - 2);
  narrow(sy0, -s, 1, lines - 2);
  if (hi < lo) hi = lo;
}

// Where the turned sheet lies, from the lines of its edges: each seen edge
// is straight across the turned image. Where the scan cut the sheet and no
// edge shows (cutTop, cutBottom), the sheet reaches as far as the scan does
// across its width. Empty when an edge inside the scan was not seen.
Rect TurnedSheet(const SheetEdges& edges, const Turn& turn, int width, int lines, bool cutTop, bool cutBottom) {
  const double c = std::cos(turn.angle), s = std::sin(turn.angle);
  // The turned image's coordinate across an edge, halfway along where it was seen.
  auto across = [&](EdgeSide side) {
    const EdgeFit& e = *edges.sides[side];
    const double v = e.middle, u = e.a + e.b * v;
    const bool vertical = side == kLeftEdge || side == kRightEdge;
    const double sx = (vertical ? u : v) - turn.srcX, sy = (vertical ? v : u) - turn.srcY;
    return vertical ? c * sx - s * sy + turn.dstX : s * sx + c * sy + turn.dstY;
  };
  const auto& seen = edges.sides;
  if (!seen[kLeftEdge] || !seen[kRightEdge] || (!seen[kTopEdge] && !cutTop) || (!seen[kBottomEdge] && !cutBottom))
    return {};
  // The first paper pixel past each edge's crossing.
  Rect sheet{int(std::ceil(across(kLeftEdge))), 0, int(std::floor(across(kRightEdge))) + 1, lines};
  sheet.left = std::clamp(sheet.left, 0, width);
  sheet.right = std::clamp(sheet.right, sheet.left, width);
  auto covered = [&](int y) {
    int lo = sheet.left, hi = sheet.right;
    CoveredSpan(turn, width, lines, y, lo, hi);
    return hi > lo;
  };
  if (seen[kTopEdge]) {
    sheet.top = std::clamp(int(std::ceil(across(kTopEdge))), 0, lines);
  } else {
    while (sheet.top < lines && !covered(sheet.top)) ++sheet.top;
  }
  if (seen[kBottomEdge]) {
    sheet.bottom = std::clamp(int(std::floor(across(kBottomEdge))) + 1, sheet.top, lines);
  } else {
    while (sheet.bottom > sheet.top && !covered(sheet.bottom - 1)) --sheet.bottom;
  }
  return sheet.Empty() ? Rect{} : sheet;
}

// Moves the rectangle r of a 1-bit row to the row's start.
void ShiftBitsToStart(std::uint8_t* row, int from, int count, std::ptrdiff_t rowBytes) {
  std::vector<std::uint8_t> out(std::size_t(rowBytes), 0);
  for (int i = 0; i < count; ++i) {
    const int x = from + i;
    if ((row[x >> 3] >> (7 - (x & 7))) & 1) out[std::size_t(i >> 3)] |= std::uint8_t(0x80u >> (i & 7));
  }
  std::memcpy(row, out.data(), std::size_t(rowBytes));
}

}  // namespace

DeskewResult StraightenScan(const std::uint8_t* source, std::uint8_t* destination, int bytesPerLine, int width,
                            int lines, int pixelCode, int threshold, int mode) {
  DeskewResult result;
  if (!source || !destination || width <= 0 || lines <= 0 || bytesPerLine <= 0) return result;
  const int planes = pixelCode == kPixelPlanar24 ? 3 : 1;
  const bool bilevel = pixelCode == kPixelBits1;
  if (!bilevel && pixelCode != kPixelGrey8 && pixelCode != kPixelPlanar24) return result;
  if (bilevel ? BitStride(width) > bytesPerLine : width > bytesPerLine) return result;
  const std::ptrdiff_t lineBytes = std::ptrdiff_t(bytesPerLine) * planes;
  const std::size_t total = std::size_t(lineBytes) * std::size_t(lines);

  auto* src = const_cast<std::uint8_t*>(source);  // the views are read only here
  auto greyPlane = [&](std::uint8_t* base, int plane) {
    return GrayView{base + std::ptrdiff_t(plane) * bytesPerLine, width, lines, lineBytes};
  };
  const GrayView analysedGrey = greyPlane(src, planes == 3 ? 1 : 0);  // green carries most detail
  const BitView analysedBits{src, width, lines, bytesPerLine};
  PaperPlane paper;
  // The requested threshold serves while it parts the backing's noise from
  // the paper; otherwise the levels measured on the page decide.
  const ScanLevels levels = bilevel ? ScanLevels{} : MeasureLevels(analysedGrey);
  paper.threshold = std::clamp(bilevel ? threshold : PaperThreshold(levels, threshold), 0, 254);
  // What is left of the backing along a cut is cleared up to the middle
  // between backing and paper, whatever threshold found the sheet.
  int backingBelow =
      levels.darkBacking ? std::max(paper.threshold, (levels.backingHigh + levels.paper) / 2) : paper.threshold;
  if (bilevel)
    paper.bits = &analysedBits;
  else
    paper.grey = &analysedGrey;

  auto copyThrough = [&](int code) {
    std::memcpy(destination, source, total);
    result.code = code;
    result.angle = 0;
    result.width = width;
    result.height = lines;
    return result;
  };

  // On white backing the sheet is found inside the shadow of its edges.
  const auto shadow = g_shadowScratch.Take();
  Rect box = levels.whiteBacking ? FindShadowedPaperBox(analysedGrey, levels.shadowBelow, *shadow) : Rect{};
  // Where the scan began or ended inside such a sheet, no shadow shows there.
  Span cutTop, cutBottom;
  if (!box.Empty()) {
    paper.threshold = backingBelow = levels.shadowBelow;
    paper.shadowed = true;
    cutTop = shadow->CutAtTop();
    cutBottom = shadow->CutAtBottom();
  } else {
    box = bilevel ? FindPaperBox(analysedBits, true) : FindPaperBox(analysedGrey, paper.threshold);
  }
  if (box.Empty()) return copyThrough(1);
  const std::optional<SheetEdges> edges = EdgeSkew(paper, box, cutTop, cutBottom);
  std::optional<double> angle;
  if (edges) angle = edges->angle;
  if (!angle) {
    // No sheet edge in view: read the skew from the text, away from the box's rim.
    Rect inner{box.left + box.Width() / 32, box.top + box.Height() / 32, box.right - box.Width() / 32,
               box.bottom - box.Height() / 32};
    angle = bilevel ? DetectSkew(analysedBits, false, inner) : DetectSkew(analysedGrey, inner);
  }
  if (!angle || std::abs(*angle) > kMaxAngle) return copyThrough(1);

  const bool cut = mode & kDeskewCutToPaper;
  const bool keepBacking = mode & kDeskewKeepBacking;
  const Turn turn{(width - 1) * 0.5, (lines - 1) * 0.5, (width - 1) * 0.5, (lines - 1) * 0.5, -*angle};
  const bool straight = std::abs(*angle) < kNegligible;
  // When cutting, the backing fills the corners first so the sheet can be
  // found again in the turned image.
  for (int plane = 0; plane < planes; ++plane) {
    if (bilevel) {
      const BitView in{src, width, lines, bytesPerLine};
      const BitView out{destination, width, lines, bytesPerLine};
      const bool fill = (cut || keepBacking) ? BorderLevel(in) : true;
      if (straight)
        std::memcpy(destination, source, total);
      else
        RotateBits(in, out, turn, fill);
    } else {
      const GrayView in = greyPlane(src, plane);
      const GrayView out = greyPlane(destination, plane);
      const std::uint8_t fill = (cut || keepBacking) ? BorderLevel(in) : 255;
      if (straight) {
        for (int y = 0; y < lines; ++y) std::memcpy(out.Row(y), in.Row(y), std::size_t(width));
      } else {
        RotateGray(in, out, turn, fill);
      }
    }
  }
  result.code = 0;
  result.angle = *angle;
  result.width = width;
  result.height = lines;
  if (!cut) return result;

  const BitView turnedBits{destination, width, lines, bytesPerLine};
  const GrayView turnedGrey = greyPlane(destination, planes == 3 ? 1 : 0);
  // A sheet the scan cut shows no shadow along the cut: the edges seen
  // before the turn place it.
  const bool sheetCut = !cutTop.Empty() || !cutBottom.Empty();
  const Rect sheet =
      bilevel ? FindPaperBox(turnedBits, true)
      : paper.shadowed && sheetCut
          ? (edges ? TurnedSheet(*edges, turn, width, lines, !cutTop.Empty(), !cutBottom.Empty()) : Rect{})
      : paper.shadowed ? FindShadowedPaperBox(turnedGrey, paper.threshold, *shadow)
                       : FindPaperBox(turnedGrey, paper.threshold);
  if (sheet.Empty()) return result;
  // Move the sheet to the top left; what is left over takes the fill.
  for (int plane = 0; plane < planes; ++plane) {
    if (bilevel) {
      const bool fill = keepBacking ? BorderLevel(BitView{src, width, lines, bytesPerLine}) : true;
      for (int y = 0; y < lines; ++y) {
        std::uint8_t* row = destination + std::ptrdiff_t(y) * bytesPerLine;
        if (y < sheet.Height()) {
          if (y + sheet.top != y)
            std::memcpy(row, destination + std::ptrdiff_t(y + sheet.top) * bytesPerLine, std::size_t(bytesPerLine));
          ShiftBitsToStart(row, sheet.left, sheet.Width(), bytesPerLine);
          const BitView line{row, width, 1, bytesPerLine};
          for (int x = sheet.Width(); x < width; ++x) line.Set(x, 0, fill);
        } else {
          std::memset(row, fill ? 0xFF : 0, std::size_t(bytesPerLine));
        }
      }
    } else {
      const GrayView out = greyPlane(destination, plane);
      const std::uint8_t fill = keepBacking ? BorderLevel(greyPlane(src, plane)) : 255;
      for (int y = 0; y < lines; ++y) {
        std::uint8_t* row = out.Row(y);
        if (y < sheet.Height()) {
          std::memmove(row, out.Row(y + sheet.top) + sheet.left, std::size_t(sheet.Width()));
          std::memset(row + sheet.Width(), fill, std::size_t(width - sheet.Width()));
        } else {
          std::memset(row, fill, std::size_t(width));
        }
      }
    }
  }
  if (!keepBacking && !straight) {
    // Where the scan ended inside the sheet (a sheet longer or wider than the
    // scan), the turn left the backing's fill within the sheet's box: no part
    // of the sheet was read there, and it goes white like paper.
    for (int y = 0; y < sheet.Height(); ++y) {
      int lo = 0, hi = width;
      CoveredSpan(turn, width, lines, y + sheet.top, lo, hi);
      lo = std::clamp(lo - sheet.left, 0, sheet.Width());
      hi = std::clamp(hi - sheet.left, lo, sheet.Width());
      if (lo == 0 && hi == sheet.Width()) continue;
      for (int plane = 0; plane < planes; ++plane) {
        if (bilevel) {
          const BitView line{destination + std::ptrdiff_t(y) * bytesPerLine, width, 1, bytesPerLine};
          for (int x = 0; x < lo; ++x) line.Set(x, 0, true);
          for (int x = hi; x < sheet.Width(); ++x) line.Set(x, 0, true);
        } else {
          std::uint8_t* row = greyPlane(destination, plane).Row(y);
          std::memset(row, 255, std::size_t(lo));
          std::memset(row + hi, 255, std::size_t(sheet.Width() - hi));
        }
      }
    }
  }
  if (bilevel && !keepBacking) {
    // The same for a 1-bit sheet, whose turned edge leaves a staircase
    // of backing (0 bits here) along the cut.
    const auto stack = g_edgeStacks.Take();
    const BitView cutSheet{destination, sheet.Width(), sheet.Height(), bytesPerLine};
    const int depth = std::max(8, std::min(sheet.Width(), sheet.Height()) / 100);
    ClearEdgeConnected(
        sheet.Width(), sheet.Height(), depth, [&](int x, int y) { return !cutSheet.Get(x, y); },
        [&](int x, int y) { cutSheet.Set(x, y, true); }, *stack);
  }
  if (!bilevel && !keepBacking) {
    // The turned sheet's edge blends with the backing: what is left of it
    // along the cut goes white, as far as it is joined to the edge.
    const auto stack = g_edgeStacks.Take();
    const GrayView analysed = greyPlane(destination, planes == 3 ? 1 : 0);
    const int depth = std::max(8, std::min(sheet.Width(), sheet.Height()) / 100);
    auto whiten = [&](int x, int y) {
      for (int plane = 0; plane < planes; ++plane) greyPlane(destination, plane).Row(y)[x] = 255;
    };
    ClearEdgeConnected(
        sheet.Width(), sheet.Height(), depth, [&](int x, int y) { return analysed.Row(y)[x] <= backingBelow; }, whiten,
        *stack);
    // The few lines of pixels along the cut that hold backing and paper
    // blended (by the turn, or by the sheet's ragged edge): whatever lies
    // below the paper's own level there goes white.
    if (levels.darkBacking || paper.shadowed) {
      const int floor = PaperFloor(levels);
      const int w = sheet.Width(), h = sheet.Height(), d = std::min({kEdgeBlend, w, h});
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = analysed.Row(y);
        const bool across = y < d || y >= h - d;
        for (int x = 0; x < w; x = across || x + 1 < d || x >= w - d ? x + 1 : w - d)
          if (row[x] < floor) whiten(x, y);
      }
    }
  }
  result.width = sheet.Width();
  result.height = sheet.Height();
  return result;
}

}  // namespace docimage
