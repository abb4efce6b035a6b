// Reads back the uncompressed, one-strip TIFF files the tool writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vz::svc {

// ok is set only once the whole strip was found inside the file; the sizes may be filled in even
// when it stays false.
struct TiffImage {
  bool ok = false;
  uint32_t width = 0, length = 0, bits = 0, samples = 0;
  std::vector<uint8_t> pixels;
};

inline TiffImage ReadTiff(const std::string& path) {
  TiffImage t;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), {}};
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    // Bytes past the end read as 0, so a file cut short gives zero fields and no access out of
    // range.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | (at + i < f.size() ? f[at + i] : 0);
    return v;
  };
  if (f.size() < 8 || le(0, 2) != 0x4949 || le(2, 2) != 42) return t;
  const uint32_t ifd = le(4, 4);
  uint32_t offset = 0, count = 0;
  for (uint32_t e = 0, n = le(ifd, 2); e < n; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const uint32_t tag = le(at, 2), type = le(at + 2, 2), values = le(at + 4, 4);
    const uint32_t v = type == 3 && values == 1 ? le(at + 8, 2) : le(at + 8, 4);
    if (tag == 256) t.width = v;
    if (tag == 257) t.length = v;
    // Several depths are stored at offset v; the first stands for all.
    if (tag == 258) t.bits = values == 1 ? v : le(v, 2);
    if (tag == 277) t.samples = v;
    if (tag == 273) offset = v;
    if (tag == 279) count = v;
  }
  // Added in 64 bits: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
  if (uint64_t(offset) + count > f.size()) return t;
  t.pixels.assign(f.begin() + offset, f.begin() + offset + count);
  t.ok = true;
  return t;
}

}  // namespace vz::svc
