#include "platform/docimage/blank.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/docimage/cpudispatch.h"

namespace docimage {

namespace {

constexpr int kCell = 8;          // side of a cell of the mark map
constexpr int kCellInked = 6;     // dark pixels that make a cell part of a mark
constexpr int kMarkCells = 4;     // a mark spans at least this many cells one way
constexpr int kPaperMargin = 40;  // grey levels below the paper that count as dark

// Median of a sparse grid of samples: the paper's level on a side that is
// mostly paper.
int PaperLevel(const RecordPlanes& rp) {
  int hist[256] = {};
  int total = 0;
  const PlaneView& p0 = rp.plane[0];
  const int ystep = std::max(1, p0.height / 256), xstep = std::max(1, p0.width / 256);
  for (int y = 0; y < p0.height; y += ystep)
    for (int x = 0; x < p0.width; x += xstep) {
      int v = 255;
      for (int p = 0; p < rp.count; ++p) v = std::min<int>(v, rp.plane[p].Row(y)[x * rp.plane[p].step]);
      ++hist[v];
      ++total;
    }
  int seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (2 * seen >= total) return v;
  }
  return 255;
}

// One line of the region as 8-bit darkness input: grey as it is, colour as
// its darkest sample, 1-bit as 0 (set) or 255 (clear).
const std::uint8_t* LineOf(const RecordPlanes& rp, int y, std::vector<std::uint8_t>& tmp) {
  const PlaneView& p0 = rp.plane[0];
  if (rp.bpp == 8 && rp.count == 1 && p0.step == 1) return p0.Row(y);
  tmp.resize(std::size_t(p0.width));
  if (rp.bpp == 1) {
    const std::uint8_t* row = p0.Row(y);
    for (int x = 0; x < p0.width; ++x) {
      const int b = p0.x0 + x;
      tmp[std::size_t(x)] = ((row[b >> 3] >> (7 - (b & 7))) & 1) ? 0 : 255;
    }
    return tmp.data();
  }
  for (int x = 0; x < p0.width; ++x) {
    int v = 255;
    for (int p = 0; p < rp.count; ++p) v = std::min<int>(v, rp.plane[p].Row(y)[x * rp.plane[p].step]);
    tmp[std::size_t(x)] = std::uint8_t(v);
  }
  return tmp.data();
}

// True when the inked cells hold a connected group (8-neighbours) that
// spans kMarkCells or more cells across or down.
bool HasMark(std::vector<std::uint8_t>& inked, int cw, int ch) {
  std::vector<int> stack;
  for (int start = 0; start < cw * ch; ++start) {
    if (inked[std::size_t(start)] != 1) continue;
    int x0 = start % cw, x1 = x0, y0 = start / cw, y1 = y0;
    inked[std::size_t(start)] = 2;
    stack.assign(1, start);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % cw, y = i / cw;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
      if (x1 - x0 + 1 >= kMarkCells || y1 - y0 + 1 >= kMarkCells) return true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
          const int j = ny * cw + nx;
          if (inked[std::size_t(j)] == 1) {
            inked[std::size_t(j)] = 2;
            stack.push_back(j);
          }
        }
    }
  }
  return false;
}

DOCIMAGE_INLINE void AccumulateDarkBody(const std::uint8_t* line, std::uint8_t* acc, int w, std::uint8_t t) {
  for (int x = 0; x < w; ++x) acc[x] = std::uint8_t(acc[x] + (line[x] < t));
}
DOCIMAGE_DISPATCH(AccumulateDark, (const std::uint8_t* line, std::uint8_t* acc, int w, std::uint8_t t),
                  (line, acc, w, t))

}  // namespace

BlankVerdict JudgeBlank(const ImageRecord& region, int allowed, int threshold, int scale) {
  BlankVerdict v;
  const auto rp = PlanesOf(region);
  if (!rp || scale <= 0 || allowed < 0) return v;
  try {
    const PlaneView& p0 = rp->plane[0];
    const int w = p0.width, h = p0.height;
    v.pixels = std::int64_t(w) * h;
    int below = std::clamp(threshold, 0, 256);
    if (rp->bpp == 8)
      below = std::min(below, PaperLevel(*rp) - kPaperMargin);
    else
      below = 128;
    below = std::max(below, 0);
    v.darkBelow = below;

    const int cw = (w + kCell - 1) / kCell, ch = (h + kCell - 1) / kCell;
    std::vector<std::uint8_t> inked(std::size_t(cw) * std::size_t(ch), 0);
    std::vector<std::uint8_t> acc(static_cast<std::size_t>(w)), tmp;
    const std::uint8_t t = std::uint8_t(std::min(below, 255));
    const bool none = below == 0;
    for (int cy = 0; cy < ch && !none; ++cy) {
      std::fill(acc.begin(), acc.end(), 0);
      const int rows = std::min(kCell, h - cy * kCell);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* line = LineOf(*rp, cy * kCell + r, tmp);
        AccumulateDark(line, acc.data(), w, t);
      }
      // Most bands of a blank side hold nothing dark at all.
      std::uint64_t any = 0;
      for (int x = 0; x < w; ++x) any |= acc[std::size_t(x)];
      if (!any) continue;
      for (int cx = 0; cx < cw; ++cx) {
        int n = 0;
        for (int x = cx * kCell; x < std::min(w, (cx + 1) * kCell); ++x) n += acc[std::size_t(x)];
        v.darkPixels += n;
        if (n >= kCellInked) inked[std::size_t(cy) * cw + cx] = 1;
      }
    }
    v.markFound = HasMark(inked, cw, ch);
    // dark / pixels <= allowed / scale; doubles hold these products exactly
    // enough and cannot overflow.
    const bool fewDark = double(v.darkPixels) * scale <= double(allowed) * double(v.pixels);
    v.blank = !v.markFound && fewDark;
  } catch (const std::bad_alloc&) {
    v.blank = false;
  }
  return v;
}

}  // namespace docimage
