// A contact sheet: small pictures of every scanned side in reading order,
// in rows, so that a person sees a whole batch at a glance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/tiffwriter.h"

namespace vzimg {

// A side as the writers take it: rows `stride` bytes apart.
struct PageView {
  uint32_t width = 0, height = 0;
  PixelKind kind = PixelKind::Grey8;
  std::span<const uint8_t> data;
  size_t stride = 0;
};

class ContactSheet {
 public:
  explicit ContactSheet(uint32_t thumbWidth = 160, uint32_t columns = 6);
  // Adds the side's thumbnail; false (and nothing added) when the view
  // does not hold the rows it describes.
  bool Add(const PageView& page);
  size_t Count() const { return m_thumbs.size(); }
  // Composes the sheet (RGB) and writes it as PNG.
  bool WritePng(const std::string& path) const;

  struct Thumb {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
  };
  const std::vector<Thumb>& Thumbs() const { return m_thumbs; }

 private:
  uint32_t m_thumbWidth, m_columns;
  std::vector<Thumb> m_thumbs;
};

}  // namespace vzimg
