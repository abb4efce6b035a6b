// A margin of m millimetres in pixels at a resolution, truncated. The product
// is symmetric, so callers that name the resolution first get the same value.
#pragma once

#include <cstdint>

namespace vz {

inline int32_t MarginPixels(int32_t marginMm, int32_t resolution) {
  return static_cast<int32_t>(int64_t{marginMm} * resolution * 10 / 254);
}

}  // namespace vz
