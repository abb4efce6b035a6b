#include "platform/docimage/width.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/docimage/cpudispatch.h"
#include "platform/docimage/paperlevel.h"

namespace docimage {

namespace {

DOCIMAGE_INLINE void CountBrightBody(const std::uint8_t* row, std::uint16_t* c, std::size_t w, std::uint8_t t) {
  for (std::size_t x = 0; x < w; ++x) c[x] = std::uint16_t(c[x] + (row[x] > t));
}
DOCIMAGE_DISPATCH(CountBright, (const std::uint8_t* row, std::uint16_t* c, std::size_t w, std::uint8_t t),
                  (row, c, w, t))

// Brightness counts per column, over all lines of the region.
std::vector<std::uint32_t> BrightCounts(const RecordPlanes& rp, int threshold) {
  const PlaneView& p0 = rp.plane[0];
  const std::size_t w = std::size_t(p0.width);
  std::vector<std::uint32_t> total(w, 0);
  std::vector<std::uint16_t> part(w, 0);
  const int t = std::clamp(threshold, -1, 255);
  int inPart = 0;
  for (int y = 0; y < p0.height; ++y) {
    std::uint16_t* c = part.data();
    if (rp.bpp == 1) {
      const std::uint8_t* row = p0.Row(y);
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t b = std::size_t(p0.x0) + x;
        c[x] = std::uint16_t(c[x] + (((row[b >> 3] >> (7 - (b & 7))) & 1) == 0));
      }
    } else if (rp.count == 1 && p0.step == 1 && t >= 0) {
      CountBright(p0.Row(y), c, w, std::uint8_t(t));
    } else if (rp.count == 1 && p0.step == 1) {
      for (std::size_t x = 0; x < w; ++x) ++c[x];  // every sample is above -1
    } else {
      for (std::size_t x = 0; x < w; ++x) {
        int v = 0;
        for (int p = 0; p < rp.count; ++p)
          v = std::max<int>(v, rp.plane[p].Row(y)[std::ptrdiff_t(x) * rp.plane[p].step]);
        c[x] = std::uint16_t(c[x] + (v > t));
      }
    }
    if (++inPart == 65535 || y + 1 == p0.height) {
      for (std::size_t x = 0; x < w; ++x) total[x] += part[x];
      std::fill(part.begin(), part.end(), 0);
      inPart = 0;
    }
  }
  return total;
}

}  // namespace

WidthResult FindSheetWidth(const ImageRecord& region, int threshold) {
  WidthResult r;
  const auto rp = PlanesOf(region);
  if (!rp) return r;
  try {
    const int w = rp->plane[0].width, h = rp->plane[0].height;
    // The given threshold serves while it parts the backing's noise from
    // the paper; a brighter or noisier backing than it was chosen for has
    // the levels measured on the region decide.
    if (rp->bpp == 8 && rp->plane[0].step == 1) {
      const PlaneView& p = rp->plane[rp->count == 3 ? 1 : 0];
      // The backing shows beside the sheet; the sheet may run from the
      // region's top to its bottom.
      threshold =
          PaperThreshold(MeasureLevels(GrayView{p.data, p.width, p.height, p.stride}, kRimLeft | kRimRight), threshold);
    }
    const std::vector<std::uint32_t> counts = BrightCounts(*rp, threshold);
    // A column of the sheet is bright in more than a few lines; the
    // corners of a skewed sheet still pass, dust on the backing does not.
    const std::uint32_t need = std::uint32_t(std::max(3, h / 256));
    const int gap = std::max(8, w / 100);

    struct Span {
      int first, last;
      std::uint64_t weight;
    };
    std::vector<Span> spans;
    for (int x = 0; x < w; ++x) {
      if (counts[std::size_t(x)] < need) continue;
      if (!spans.empty() && x - spans.back().last <= gap) {
        spans.back().last = x;
        spans.back().weight += counts[std::size_t(x)];
      } else {
        spans.push_back({x, x, counts[std::size_t(x)]});
      }
    }
    if (spans.empty()) return r;
    const Span& best =
        *std::max_element(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.weight < b.weight; });
    r.found = true;
    r.left = region.x_pos + best.first;
    r.width = best.last - best.first + 1;
  } catch (const std::bad_alloc&) {
    r.found = false;
  }
  return r;
}

}  // namespace docimage
