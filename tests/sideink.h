// A side as the application received it, and which of its pixels carry ink:
// the end-to-end tests compare delivered sides by their ink, whatever the
// depth and photometric the driver chose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vztest {

struct DeliveredSide {
  std::vector<uint8_t> data;
  int32_t width = 0, length = 0, bits = 0, samples = 1, photometric = 0;
  uint32_t LineBytes() const { return (uint32_t(width) * uint32_t(bits) + 7) / 8 * uint32_t(samples); }
};

// Ink (1) or paper (0) per pixel; empty when the data are shorter than the
// side's size says.
inline std::vector<uint8_t> InkOf(const DeliveredSide& s) {
  std::vector<uint8_t> ink;
  if (s.width <= 0 || s.length <= 0 || s.data.size() < size_t(s.LineBytes()) * size_t(s.length)) return ink;
  ink.resize(size_t(s.width) * size_t(s.length));
  const uint32_t line = s.LineBytes();
  for (int32_t y = 0; y < s.length; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const uint8_t* row = s.data.data() + size_t(y) * line;
      bool dark;
      if (s.bits == 1)
        dark = ((row[x >> 3] >> (7 - (x & 7))) & 1) != (s.photometric == 1);
      else if (s.samples == 3)
        dark = (row[3 * x] * 77 + row[3 * x + 1] * 150 + row[3 * x + 2] * 29) >> 8 < 128;
      else
        dark = s.photometric == 0 ? row[x] >= 128 : row[x] < 128;
      ink[size_t(y) * size_t(s.width) + size_t(x)] = dark;
    }
  return ink;
}

}  // namespace vztest
