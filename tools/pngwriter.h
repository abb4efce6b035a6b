// A small PNG writer for pictures meant for people (the contact sheet):
// 8-bit grey or RGB, compressed with a run-length deflate that needs no
// outside library, which suits scanned pages with their wide plain areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vzimg {

// A zlib stream (RFC 1950) of `data`: one deflate block with the fixed
// codes, repeats of the previous byte as matches at distance 1.
std::vector<uint8_t> ZlibRunLength(std::span<const uint8_t> data);

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

// Writes an 8-bit PNG with 1 (grey) or 3 (RGB) channels; rows are `stride`
// bytes apart. False on a bad format or a write error.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels,
              size_t stride);

}  // namespace vzimg
