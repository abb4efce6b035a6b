// The black pixels of a bilevel side file that the capture client wrote: a
// little-endian baseline TIFF with one page, its strips uncompressed or
// PackBits. Anything else, or a file whose fields point outside it, gives
// no count.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vztest {

namespace bilevel {

// A bounds-checkable view of the file's bytes. It only refers to the vector, which must outlive
// it, and U16 and U32 do not check, so callers ask Has first.
struct Bytes {
  const std::vector<uint8_t>& data;
  // Comparing n with what is left, instead of adding at and n, cannot wrap around.
  bool Has(uint64_t at, uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
  uint32_t U16(uint64_t at) const { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8; }
  uint32_t U32(uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
};

// One unpacked strip appended to `out`; false on a run past either end.
inline bool UnpackBits(const uint8_t* in, uint64_t size, std::vector<uint8_t>& out) {
  for (uint64_t i = 0; i < size;) {
    // The signed byte selects the run: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats
    // the next byte 1 - n times, and -128 does nothing. So 0x02 copies three bytes and 0xFE, which
    // is -2, repeats one byte three times.
    const auto n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      if (size - i < uint64_t(n) + 1) return false;
      out.insert(out.end(), in + i, in + i + n + 1);
      i += uint64_t(n) + 1;
    } else if (n != -128) {
      if (i >= size) return false;
      out.insert(out.end(), size_t(1 - n), in[i++]);
    }
  }
  return true;
}

}  // namespace bilevel

inline std::optional<uint64_t> BlackPixels(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened leaves this empty, and the header check below then gives no
  // count.
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(file), {}};
  const bilevel::Bytes b{data};
  if (!b.Has(0, 8) || b.U16(0) != 0x4949 || b.U16(2) != 42) return std::nullopt;
  const uint64_t ifd = b.U32(4);
  // The entry count is read only after its two bytes are known to exist; each entry takes 12
  // bytes.
  if (!b.Has(ifd, 2) || !b.Has(ifd + 2, uint64_t(b.U16(ifd)) * 12)) return std::nullopt;

  // These values hold for fields the directory lacks; a width left at 0 is refused later.
  uint32_t width = 0, height = 0, bits = 1, compression = 1, photometric = 0;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t e = 0, n = b.U16(ifd); e < n; ++e) {
    const uint64_t at = ifd + 2 + uint64_t(e) * 12;
    const uint32_t tag = b.U16(at), type = b.U16(at + 2), count = b.U32(at + 4);
    if (type != 3 && type != 4) continue;
    const uint64_t size = type == 3 ? 2 : 4;
    // Values of up to four bytes sit in the entry itself, larger ones at the offset it holds. Two
    // 16-bit values fit; three need 6 bytes and lie elsewhere.
    const uint64_t values = size * count <= 4 ? at + 8 : b.U32(at + 8);
    if (count == 0 || !b.Has(values, size * count)) return std::nullopt;
    auto value = [&](uint32_t i) { return type == 3 ? b.U16(values + 2 * i) : b.U32(values + 4 * i); };
    switch (tag) {
      case 256: width = value(0); break;
      case 257: height = value(0); break;
      case 258: bits = value(0); break;
      case 259: compression = value(0); break;
      case 262: photometric = value(0); break;
      case 273:
      case 279:
        for (uint32_t i = 0; i < count; ++i) (tag == 273 ? offsets : counts).push_back(value(i));
        break;
      default: break;
    }
  }
  if (bits != 1 || width == 0 || offsets.empty() || offsets.size() != counts.size()) return std::nullopt;
  if (compression != 1 && compression != 32773) return std::nullopt;

  std::vector<uint8_t> rows;
  for (size_t s = 0; s < offsets.size(); ++s) {
    if (!b.Has(offsets[s], counts[s])) return std::nullopt;
    const uint8_t* strip = data.data() + offsets[s];
    if (compression == 1)
      rows.insert(rows.end(), strip, strip + counts[s]);
    else if (!bilevel::UnpackBits(strip, counts[s], rows))
      return std::nullopt;
  }
  const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
  // Too few rows give no count, while surplus bytes after the last row are ignored.
  if (rows.size() < rowBytes * height) return std::nullopt;

  // A set bit is black with photometric 0 (white is zero), clear with 1.
  uint64_t set = 0;
  const uint32_t tail = width % 8;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.data() + y * rowBytes;
    for (uint64_t x = 0; x < rowBytes; ++x) {
      // Masks the padding bits of a row's last byte. A width of 10 takes 2 bytes with tail 2, so
      // the last mask is 0xC0.
      const uint8_t mask = x + 1 == rowBytes && tail ? uint8_t(0xFF << (8 - tail)) : 0xFF;
      set += uint64_t(std::popcount(uint8_t(row[x] & mask)));
    }
  }
  // The subtraction works because padding was never counted. Any photometric value but 0 is
  // treated like 1.
  return photometric == 0 ? set : uint64_t(width) * height - set;
}

}  // namespace vztest
