// Big-endian field access for SCSI command and data blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace vzsim {

// Nothing is bounds-checked here: at + 1 must lie inside the span. Bytes 01 2C read as 300.
inline uint32_t be16(std::span<const uint8_t> b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }
inline uint32_t be24(std::span<const uint8_t> b, size_t at) {
  return (uint32_t(b[at]) << 16) | (uint32_t(b[at + 1]) << 8) | b[at + 2];
}
// Widening before the shift keeps a top byte of 0x80 or more out of int's sign bit.
inline uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline void putBe16(std::span<uint8_t> b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
// Bits above the low 24 are dropped: 0x01000002 is stored as 00 00 02.
inline void putBe24(std::span<uint8_t> b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 16);
  b[at + 1] = uint8_t(v >> 8);
  b[at + 2] = uint8_t(v);
}
inline void putBe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

}  // namespace vzsim
