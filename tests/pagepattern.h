// The pages of the scripted page driver, known to the test that checks what
// the capture client made of them: side n of a batch, pixel (x, y), sample s.
#pragma once

#include <cstdint>

namespace pagepattern {

inline constexpr uint32_t kWidth = 203, kLength = 151;  // no whole bytes, no whole words
inline constexpr int32_t kDpi = 300;

inline uint8_t Sample(uint32_t x, uint32_t y, int side, int s) {
  return static_cast<uint8_t>(x * 3 + y * 5 + side * 40 + s * 85);
}
inline bool Dark(uint32_t x, uint32_t y, int side) { return (x / 4 + y / 3 + side) % 3 == 0; }

}  // namespace pagepattern
