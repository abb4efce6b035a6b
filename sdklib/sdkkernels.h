// Byte loops of the fix-up stages over whole runs of samples. Kept apart and
// written as plain loops over arrays so that the compiler turns them into
// vector code (this file is built with vectorisation on).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

// p[i] = ~p[i] for n bytes.
void InvertBytes(std::uint8_t* p, std::size_t n) noexcept;

// dst[i] = ~src[i] for n bytes: a copy and an inversion in one pass.
void CopyInverted(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) noexcept;

// Two 8-bit grey samples a byte: dst[k] takes the high halves of src[2k]
// (high half) and src[2k + 1] (low half), for `pairs` output bytes.
void PackNibblePairs(const std::uint8_t* src, std::uint8_t* dst, std::size_t pairs) noexcept;

// One line of three 8-bit colour planes into interleaved red, green, blue.
void InterleavePlanes8(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::uint8_t* dst,
                       std::size_t samples) noexcept;

// 8-bit red, green, blue pixels onto indexes of the 6 x 6 x 6 colour cube:
// 36 * (r * 6 / 256) + 6 * (g * 6 / 256) + b * 6 / 256.
void CubeIndexes8(const std::uint8_t* rgb, std::uint8_t* dst, std::size_t pixels) noexcept;

}  // namespace sdk
