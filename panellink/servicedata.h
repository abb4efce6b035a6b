// The scanner's service data as the panel link library reads it: one
// READ(10) of 128 bytes of data type 0x8C, whose first 16 bytes are four
// big-endian 32-bit numbers. Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint8_t kServiceDataType = 0x8C;
inline constexpr uint32_t kServiceDataLength = 128;

// The 10-byte READ(10) command for the given logical unit (0-7).
std::array<uint8_t, 10> ServiceDataCdb(uint8_t lun);

// The four numbers; bytes that are missing read as zero.
std::array<uint32_t, 4> DecodeServiceData(std::span<const uint8_t> data);
