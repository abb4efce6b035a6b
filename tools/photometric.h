// The photometric interpretations of a page file: how its samples map to
// light, as the file format and the framework's page tags number them.
#pragma once

#include <cstdint>

namespace vzimg {

inline constexpr uint16_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2;

}  // namespace vzimg
