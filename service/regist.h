// The registration adjustment's arithmetic: the marks found in a 1-bit scan
// of the registration sheet, and the ten words of the registration block.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vz::svc {

// Rows of the registration scan: 3024 pixels at 300 dpi, 1 bit, as the scan
// window delivers them (378 bytes padded by the scanner to 380).
inline constexpr uint32_t kRegistRowBytes = 380;
inline constexpr uint32_t kRegistMiddleByte = kRegistRowBytes / 2;

struct RegistMarks {
  uint32_t top = 0;     // i: leading rows whose middle byte is 0xFF
  uint32_t bottom = 0;  // j: the same from the last row backwards
  bool found = false;   // a mark-free row lies between them
};

// `rows` rows of `rowBytes` bytes; the count is clamped to what the buffer holds.
RegistMarks FindRegistMarks(std::span<const uint8_t> image, uint32_t rowBytes, int64_t rows);

// The ten words for marks i and j, each held in its range.
std::array<uint16_t, 10> RegistWords(uint32_t top, uint32_t bottom);

// The block's bytes, big-endian.
std::array<uint8_t, 20> RegistBlock(const std::array<uint16_t, 10>& words);

}  // namespace vz::svc
