#include "platform/docimage/paperbox.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/docimage/cpudispatch.h"

namespace docimage {
namespace {

// Paper pixels a line or column needs before it counts as paper.
constexpr int kMinPaperRun = 4;
// Column counts are taken on every kRowStep-th line; the top and bottom
// edges are then found line by line.
constexpr int kRowStep = 4;

template <class IsPaperRowCount, class AddColumns, class IsPaper>
Rect FindBox(int width, int height, IsPaperRowCount rowCount, AddColumns addColumns, IsPaper paper) {
  Rect box;
  int top = 0;
  while (top < height && rowCount(top) < kMinPaperRun) ++top;
  if (top == height) return box;
  int bottom = height - 1;
  while (bottom > top && rowCount(bottom) < kMinPaperRun) --bottom;

  // Counted in bytes, added into the 16-bit counts before a byte could fill.
  std::vector<std::uint16_t> columns(std::size_t(width), 0);
  std::vector<std::uint8_t> partial(std::size_t(width), 0);
  auto flush = [&] {
    for (std::size_t x = 0; x < columns.size(); ++x) columns[x] = std::uint16_t(columns[x] + partial[x]);
    std::fill(partial.begin(), partial.end(), std::uint8_t(0));
  };
  int sampled = 0;
  for (int y = top; y <= bottom; y += kRowStep) {
    addColumns(y, partial.data());
    if (++sampled % 255 == 0) flush();
  }
  if (sampled % 255) flush();
  // A column needs paper in a few sampled lines (fewer on a short sheet).
  const int need = std::min(kMinPaperRun, std::max(1, sampled));
  int left = 0;
  while (left < width && columns[std::size_t(left)] < need) ++left;
  int right = width - 1;
  while (right > left && columns[std::size_t(right)] < need) --right;
  if (left > right) return box;
  // The counts above ignore specks but also the thin tip of a turned
  // sheet's corner: grow the box over lines and columns next to it that
  // hold two neighbouring paper pixels (noise on a soft edge rarely does).
  auto columnHasPaper = [&](int x) {
    for (int y = top + 1; y <= bottom; ++y)
      if (paper(x, y) && paper(x, y - 1)) return true;
    return false;
  };
  auto rowHasPaper = [&](int y) {
    for (int x = left + 1; x <= right; ++x)
      if (paper(x, y) && paper(x - 1, y)) return true;
    return false;
  };
  while (left > 0 && columnHasPaper(left - 1)) --left;
  while (right < width - 1 && columnHasPaper(right + 1)) ++right;
  while (top > 0 && rowHasPaper(top - 1)) --top;
  while (bottom < height - 1 && rowHasPaper(bottom + 1)) ++bottom;
  return {left, top, right + 1, bottom + 1};
}

// columns[x] counts line p's pixels above t.
DOCIMAGE_INLINE void CountPaperBody(const std::uint8_t* p, int w, std::uint8_t t, std::uint8_t* columns) {
  for (int x = 0; x < w; ++x) columns[x] = std::uint8_t(columns[x] + (p[x] > t));
}
DOCIMAGE_DISPATCH(CountPaper, (const std::uint8_t* p, int w, std::uint8_t t, std::uint8_t* columns), (p, w, t, columns))

}  // namespace

Rect FindPaperBox(const GrayView& image, int threshold) {
  if (!image.Valid()) return {};
  const int t = std::clamp(threshold, -1, 255);
  const int w = image.width;
  auto rowCount = [&](int y) {
    const std::uint8_t* p = image.Row(y);
    int n = 0;
    for (int x = 0; x < w; ++x) n += p[x] > t;
    return n;
  };
  auto addColumns = [&](int y, std::uint8_t* columns) {
    if (t < 0)
      for (int x = 0; x < w; ++x) ++columns[x];
    else if (t < 255)
      CountPaper(image.Row(y), w, std::uint8_t(t), columns);
  };
  auto paper = [&](int x, int y) { return image.Row(y)[x] > t; };
  return FindBox(w, image.height, rowCount, addColumns, paper);
}

Rect FindPaperBox(const BitView& image, bool paperIsSet) {
  if (!image.Valid()) return {};
  const int w = image.width;
  const std::ptrdiff_t bytes = BitStride(w);
  const int tailBits = w & 7;
  const std::uint8_t tailMask = tailBits ? std::uint8_t(0xFF00u >> tailBits) : 0xFF;
  auto paperByte = [&](const std::uint8_t* p, std::ptrdiff_t i) {
    std::uint8_t b = paperIsSet ? p[i] : std::uint8_t(~p[i]);
    if (i == bytes - 1) b &= tailMask;
    return b;
  };
  auto rowCount = [&](int y) {
    const std::uint8_t* p = image.Row(y);
    int n = 0;
    for (std::ptrdiff_t i = 0; i < bytes; ++i) n += __builtin_popcount(paperByte(p, i));
    return n;
  };
  auto addColumns = [&](int y, std::uint8_t* columns) {
    const std::uint8_t* p = image.Row(y);
    for (std::ptrdiff_t i = 0; i < bytes; ++i) {
      const std::uint8_t b = paperByte(p, i);
      if (!b) continue;
      for (int k = 0; k < 8; ++k)
        if (b & (0x80u >> k)) ++columns[i * 8 + k];
    }
  };
  auto paper = [&](int x, int y) { return image.Get(x, y) == paperIsSet; };
  return FindBox(w, image.height, rowCount, addColumns, paper);
}

std::uint8_t BorderLevel(const GrayView& image) {
  if (!image.Valid()) return 255;
  std::array<std::uint32_t, 256> histogram{};
  std::uint32_t total = 0;
  auto add = [&](std::uint8_t v) {
    ++histogram[v];
    ++total;
  };
  for (int x = 0; x < image.width; ++x) {
    add(image.Row(0)[x]);
    add(image.Row(image.height - 1)[x]);
  }
  for (int y = 0; y < image.height; ++y) {
    add(image.Row(y)[0]);
    add(image.Row(y)[image.width - 1]);
  }
  std::uint32_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[std::size_t(v)];
    if (seen * 2 >= total) return std::uint8_t(v);
  }
  return 255;
}

bool BorderLevel(const BitView& image) {
  if (!image.Valid()) return false;
  long long set = 0, total = 0;
  for (int x = 0; x < image.width; ++x) {
    set += image.Get(x, 0) + image.Get(x, image.height - 1);
    total += 2;
  }
  for (int y = 0; y < image.height; ++y) {
    set += image.Get(0, y) + image.Get(image.width - 1, y);
    total += 2;
  }
  return set * 2 > total;
}

}  // namespace docimage
