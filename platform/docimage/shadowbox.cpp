#include "platform/docimage/shadowbox.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docimage {
namespace {

// Lines and columns near the box's ends may miss the shadow (a corner, a
// clipped ring); those across its middle must meet it, all but a few.
constexpr int kMiddleFrom = 10;       // percent of the box left out at either end
constexpr int kMinShareMeeting = 90;  // percent of the middle's lines meeting the shadow
// Lines of dust on the backing that may look like a shadow.
constexpr std::size_t kSpeckLines = 2;
constexpr int kMinLines = 8;
// A sheet's edge is straight: across the middle, the paper begins and ends
// within this many pixels of a straight line on nearly every line. Print
// (the first letter of each line) does not.
constexpr double kEdgeReach = 2.0;
constexpr int kMinStraightShare = 80;

// Scans of one line of pixels for the first pixel, from `i` on in steps of
// `step` (1 or -1), that is dark (at or below `below`) or bright (above it);
// -1 or n when there is none. Sixteen pixels are compared at a time.
int FirstOf(const std::uint8_t* p, int n, int i, int step, int below, bool dark) {
  if (below < 0 || below >= 255) {  // every pixel is bright, or every one dark
    const bool all = (below >= 255) == dark;
    return all ? i : (step > 0 ? n : -1);
  }
#if defined(__SSE2__)
  const __m128i level = _mm_set1_epi8(char(below));
  // Bit k set where pixel k of the sixteen at q is of the kind looked for.
  const auto kind = [&](const std::uint8_t* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const int atOrBelow = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, level), v));
    return unsigned(dark ? atOrBelow : ~atOrBelow & 0xFFFF);
  };
  if (step > 0) {
    for (; i + 16 <= n; i += 16)
      if (const unsigned m = kind(p + i)) return i + std::countr_zero(m);
  } else {
    for (; i >= 15; i -= 16)
      if (const unsigned m = kind(p + i - 15)) return i - 15 + (31 - std::countl_zero(m));
  }
#endif
  for (; i >= 0 && i < n; i += step)
    if ((p[i] <= below) == dark) return i;
  return step > 0 ? n : -1;
}

// Along one line of n pixels: backing, shadow, then paper, from each end.
Span SpanOf(const std::uint8_t* p, int n, int shadowBelow) {
  auto enter = [&](int i, int step) {
    i = FirstOf(p, n, i, step, shadowBelow, true);  // past the backing
    if (i < 0 || i >= n) return -1;
    i = FirstOf(p, n, i, step, shadowBelow, false);  // past the shadow
    return i >= 0 && i < n ? i : -1;
  };
  const int begin = enter(0, 1);
  if (begin < 0) return {};
  const int last = enter(n - 1, -1);
  if (last < begin) return {};
  return {begin, last + 1};
}

// The edge of the paper from one side: the (kSpeckLines + 1)-th extreme
// value, so that a few lines crossing dust do not move it.
int Edge(std::vector<int>& values, bool lowest) {
  const std::size_t k = std::min(kSpeckLines, values.size() - 1);
  if (lowest) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
  } else {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end(), std::greater<>());
  }
  return values[k];
}

// Whether the spans' ends (begin or end) over lines lo..hi lie on a straight
// line, all but a few. The line is fitted again to the points near the
// first fit: lines past a corner of a skewed sheet meet another edge.
bool Straight(const std::vector<Span>& spans, int lo, int hi, int Span::*end, int lines,
              std::vector<double>& residuals) {
  double a = 0, b = 0, limit = 1e300;
  auto residual = [&](int i) { return std::abs(spans[std::size_t(i)].*end - (a + b * (i - lo))); };
  for (int round = 0; round < 3; ++round) {
    double n = 0, sv = 0, su = 0, svv = 0, svu = 0;
    for (int i = lo; i <= hi; ++i) {
      if (spans[std::size_t(i)].Empty() || residual(i) > limit) continue;
      const double v = i - lo, u = spans[std::size_t(i)].*end;
      n += 1, sv += v, su += u, svv += v * v, svu += v * u;
    }
    const double d = n * svv - sv * sv;
    if (n < 2 || d <= 0) return false;
    b = (n * svu - sv * su) / d, a = (su - b * sv) / n;
    residuals.clear();
    for (int i = lo; i <= hi; ++i)
      if (!spans[std::size_t(i)].Empty()) residuals.push_back(residual(i));
    const auto middle = residuals.begin() + std::ptrdiff_t(residuals.size() / 2);
    std::nth_element(residuals.begin(), middle, residuals.end());
    limit = std::max(kEdgeReach, 3 * *middle);
  }
  int near = 0;
  for (int i = lo; i <= hi; ++i) near += !spans[std::size_t(i)].Empty() && residual(i) <= kEdgeReach;
  return near * 100 >= lines * kMinStraightShare;
}

// Edges [from, to) of the sheet along one axis from the other axis' spans,
// and whether the middle of that range meets the shadow nearly everywhere.
// Where the scan cut the sheet (beginCut, endCut) the spans end at the
// image's end there, and only the other ends are an edge.
bool Extent(const std::vector<Span>& spans, int& from, int& to, ShadowScratch& scratch, bool beginCut = false,
            bool endCut = false) {
  std::vector<int>& begins = scratch.begins;
  std::vector<int>& ends = scratch.ends;
  begins.clear();
  ends.clear();
  int first = -1, last = -1;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].Empty()) continue;
    begins.push_back(spans[i].begin);
    ends.push_back(spans[i].end);
    if (first < 0) first = int(i);
    last = int(i);
  }
  if (int(begins.size()) < kMinLines) return false;
  from = Edge(begins, true);
  to = Edge(ends, false);
  const int inset = (last - first) * kMiddleFrom / 100;
  const int lo = first + inset, hi = last - inset;
  int meeting = 0, lines = 0;
  for (int i = lo; i <= hi; ++i, ++lines) meeting += !spans[std::size_t(i)].Empty();
  if (lines == 0 || meeting * 100 < lines * kMinShareMeeting) return false;
  return (beginCut || Straight(spans, lo, hi, &Span::begin, lines, scratch.residuals)) &&
         (endCut || Straight(spans, lo, hi, &Span::end, lines, scratch.residuals));
}

// For every line: from each end, past the backing and its shadow, the
// paper.

void RowSpans(const GrayView& image, int shadowBelow, std::vector<Span>& rows) {
  rows.assign(std::size_t(std::max(image.height, 0)), Span{});
  if (!image.Valid()) return;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.Row(y);
    rows[std::size_t(y)] = SpanOf(p, image.width, shadowBelow);
  }
}

// The columns' spans from the lines' spans already in scratch.rows.
void ColumnSpans(const GrayView& image, int shadowBelow, ShadowScratch& scratch) {
  const std::vector<Span>& rows = scratch.rows;
  std::vector<Span>& columns = scratch.columns;
  columns.assign(std::size_t(std::max(image.width, 0)), Span{});
  if (!image.Valid()) return;
  // Only columns where the lines met paper can meet it.
  int paperFrom = image.width, paperTo = 0;
  for (const Span& span : rows)
    if (!span.Empty()) paperFrom = std::min(paperFrom, span.begin), paperTo = std::max(paperTo, span.end);
  if (paperFrom >= paperTo) return;
  // Those columns all at once, line by line from each end, so that the
  // image is read in memory order: per column 0 in the backing, 1 in the
  // shadow, 2 at the paper (or not looked at).
  // Columns that begin in the paper the first or last line crosses are not
  // walked from that end: the scan cut the sheet there.
  std::vector<std::uint8_t>& state = scratch.columnState;
  auto columnsFrom = [&](bool fromTop, auto paperAt) {
    state.assign(std::size_t(image.width), 2);
    std::fill(state.begin() + paperFrom, state.begin() + paperTo, std::uint8_t(0));
    const Span cut = fromTop ? scratch.CutAtTop() : scratch.CutAtBottom();
    std::fill(state.begin() + cut.begin, state.begin() + std::max(cut.begin, cut.end), std::uint8_t(2));
    int pending = paperTo - paperFrom - std::max(cut.end - cut.begin, 0);
    for (int k = 0; k < image.height && pending > 0; ++k) {
      const int y = fromTop ? k : image.height - 1 - k;
      const std::uint8_t* p = image.Row(y);
      for (int x = paperFrom; x < paperTo; ++x) {
        std::uint8_t& at = state[std::size_t(x)];
        if (at == 2) continue;
        const bool dark = p[x] <= shadowBelow;
        if (at == 0) {
          at = dark;
        } else if (!dark) {
          at = 2;
          --pending;
          paperAt(x, y);
        }
      }
    }
  };
  std::vector<Span>& c = columns;
  const auto fromTop = [&c](int x, int y) { c[std::size_t(x)].begin = y, c[std::size_t(x)].end = -1; };
  const auto fromBottom = [&c](int x, int y) {
    if (c[std::size_t(x)].end == -1 && y >= c[std::size_t(x)].begin) c[std::size_t(x)].end = y + 1;
  };
  columnsFrom(true, fromTop);
  for (int x = scratch.CutAtTop().begin; x < scratch.CutAtTop().end; ++x) fromTop(x, 0);
  columnsFrom(false, fromBottom);
  for (int x = scratch.CutAtBottom().begin; x < scratch.CutAtBottom().end; ++x) fromBottom(x, image.height - 1);
  for (Span& span : columns)
    if (span.end <= span.begin) span = {};
}

}  // namespace

void FindShadowSpans(const GrayView& image, int shadowBelow, ShadowScratch& scratch) {
  RowSpans(image, shadowBelow, scratch.rows);
  ColumnSpans(image, shadowBelow, scratch);
}

Rect ShadowedPaperBox(ShadowScratch& scratch) {
  Rect box;
  if (!Extent(scratch.rows, box.left, box.right, scratch) ||
      !Extent(scratch.columns, box.top, box.bottom, scratch, !scratch.CutAtTop().Empty(),
              !scratch.CutAtBottom().Empty()))
    return {};
  return box.Empty() ? Rect{} : box;
}

Rect FindShadowedPaperBox(const GrayView& image, int shadowBelow, ShadowScratch& scratch) {
  // Lines whose spans give no box (a page of paper to its rim, where print
  // is the first dark met) decide it alone: the columns, a walk down the
  // whole page from either end, are looked at only when the lines pass.
  RowSpans(image, shadowBelow, scratch.rows);
  Rect box;
  if (!Extent(scratch.rows, box.left, box.right, scratch)) {
    scratch.columns.assign(std::size_t(std::max(image.width, 0)), Span{});
    return {};
  }
  ColumnSpans(image, shadowBelow, scratch);
  return ShadowedPaperBox(scratch);
}

}  // namespace docimage
