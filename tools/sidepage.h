// One scanned side as an ISIS application receives it: the image tags its
// driver sent and the data bytes, turned into rows the image writers take
// (bilevel with set bits black, grey with 0 black, RGB chunky).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/tiffwriter.h"

namespace vzimg {

// The image tags of a side, as the driver forwarded them.
struct SideTags {
  std::map<uint16_t, int32_t> longs;
  std::map<uint16_t, Rational> rationals;
  int32_t Long(uint16_t tag, int32_t fallback) const {
    const auto it = longs.find(tag);
    return it == longs.end() ? fallback : it->second;
  }
};

struct SidePage {
  PageFormat format;
  std::vector<uint8_t> rows;    // RowBytes(kind, width) per row, no padding
  uint32_t deliveredLines = 0;  // whole lines in the data
  std::string problem;          // empty when the side is sound
};

// Builds the side from its tags and data. Lines come in whole bytes
// (padded only when a line alignment tag says so), colour chunky. Without
// a usable description the result has no rows and names the problem.
SidePage AssembleSide(const SideTags& tags, const std::vector<uint8_t>& data);

}  // namespace vzimg
