/*
 * Scales page images down to thumbnails and lays them out on one RGB picture. Add checks that the
 * view holds its rows, averages boxes of source pixels through Sample and appends the result to
 * m_thumbs, so the page data is not needed after the call. WritePng needs at least one successful
 * Add; it takes the thumbnails in the order they were added, fills rows from left to right and
 * makes each row as high as its tallest thumbnail.
 */
#include "tools/contactsheet.h"

#include <algorithm>

#include "tools/pngwriter.h"

namespace vzimg {

namespace {

constexpr uint32_t kGap = 8;
constexpr uint8_t kBackground = 0x60;

// Sample s (0..2) of pixel x in a row, as 0..255 with 0 black.
uint8_t Sample(const PageView& page, const uint8_t* row, uint32_t x, int s) {
  switch (page.kind) {
    // The leftmost pixel is the highest bit and a set bit is black: x = 10 tests bit 0x20 of
    // row[1].
    case PixelKind::Bilevel: return (row[x / 8] & (0x80u >> (x % 8))) ? 0 : 255;
    case PixelKind::Grey8: return row[x];
    case PixelKind::Rgb24: return row[static_cast<size_t>(x) * 3 + s];
  }
  return 0;
}

}  // namespace

ContactSheet::ContactSheet(uint32_t thumbWidth, uint32_t columns)
    : m_thumbWidth(std::max(thumbWidth, 1u)), m_columns(std::max(columns, 1u)) {}

bool ContactSheet::Add(const PageView& page) {
  if (page.width == 0 || page.height == 0) return false;
  const size_t rowBytes = RowBytes(page.kind, page.width);
  // The last row needs only its pixels, not the padding up to a full stride.
  if (page.stride < rowBytes || page.data.size() < (static_cast<size_t>(page.height) - 1) * page.stride + rowBytes)
    return false;
  Thumb t;
  t.width = std::min(m_thumbWidth, page.width);
  // Keeps the proportions, rounding down: 1700x2200 at width 160 gives 207 rows. A very flat page
  // still gets one row.
  t.height = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(page.height) * t.width / page.width));
  t.rgb.resize(static_cast<size_t>(t.width) * t.height * 3);
  // Each thumbnail pixel is the mean of its box of source pixels.
  std::vector<uint32_t> sums(static_cast<size_t>(t.width) * 3);
  for (uint32_t ty = 0; ty < t.height; ++ty) {
    const uint32_t y0 = static_cast<uint32_t>(static_cast<uint64_t>(ty) * page.height / t.height);
    // A box ends where the next begins, so no source row is skipped or counted twice: 10 rows into
    // 3 give 0-3, 3-6 and 6-10.
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(ty + 1) * page.height / t.height));
    std::fill(sums.begin(), sums.end(), 0u);
    std::vector<uint32_t> counts(t.width, 0);
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = page.data.data() + static_cast<size_t>(y) * page.stride;
      for (uint32_t tx = 0; tx < t.width; ++tx) {
        const uint32_t x0 = static_cast<uint32_t>(static_cast<uint64_t>(tx) * page.width / t.width);
        const uint32_t x1 =
            std::max(x0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(tx + 1) * page.width / t.width));
        for (uint32_t x = x0; x < x1; ++x)
          for (int s = 0; s < 3; ++s) sums[tx * 3 + s] += Sample(page, row, x, page.kind == PixelKind::Rgb24 ? s : 0);
        counts[tx] += x1 - x0;
      }
    }
    uint8_t* out = t.rgb.data() + static_cast<size_t>(ty) * t.width * 3;
    for (uint32_t tx = 0; tx < t.width; ++tx)
      for (int s = 0; s < 3; ++s) out[tx * 3 + s] = static_cast<uint8_t>(sums[tx * 3 + s] / counts[tx]);
  }
  m_thumbs.push_back(std::move(t));
  return true;
}

bool ContactSheet::WritePng(const std::string& path) const {
  if (m_thumbs.empty()) return false;
  // Fewer thumbnails than columns make a narrower sheet, without empty columns at the right.
  const uint32_t columns = std::min<uint32_t>(m_columns, static_cast<uint32_t>(m_thumbs.size()));
  const uint32_t rows = static_cast<uint32_t>((m_thumbs.size() + columns - 1) / columns);
  std::vector<uint32_t> rowHeight(rows, 0);
  for (size_t i = 0; i < m_thumbs.size(); ++i)
    rowHeight[i / columns] = std::max(rowHeight[i / columns], m_thumbs[i].height);
  const uint32_t width = kGap + columns * (m_thumbWidth + kGap);
  uint32_t height = kGap;
  for (uint32_t h : rowHeight) height += h + kGap;
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 3, kBackground);
  uint32_t top = kGap;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns && r * columns + c < m_thumbs.size(); ++c) {
      const Thumb& t = m_thumbs[r * columns + c];
      // Cells have the full thumbnail width; a narrower picture sits at the left of its cell with
      // background beside it.
      const uint32_t left = kGap + c * (m_thumbWidth + kGap);
      for (uint32_t y = 0; y < t.height; ++y)
        std::copy_n(t.rgb.data() + static_cast<size_t>(y) * t.width * 3, static_cast<size_t>(t.width) * 3,
                    sheet.data() + (static_cast<size_t>(top + y) * width + left) * 3);
    }
    top += rowHeight[r] + kGap;
  }
  // The qualifier selects the free function; the plain name would find this member.
  return vzimg::WritePng(path, width, height, 3, sheet, static_cast<size_t>(width) * 3);
}

}  // namespace vzimg
