/*
 * Builds a whole PNG in memory and then writes it with one call. WritePng checks the format, puts
 * a filter byte in front of each row, has ZlibRunLength compress the result and wraps header, data
 * and end into chunks, each with its length and Crc32. ZlibRunLength sends its symbols through
 * BitWriter, which appends to the same vector that already holds the zlib header, so the bits must
 * be flushed before the checksum is added.
 */
#include "tools/pngwriter.h"

#include <array>
#include <cstdio>
#include <memory>

namespace vzimg {

namespace {

// Deflate packs bits from the least significant end of each byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
  // Fewer than 8 bits stay in m_acc between calls. `value` must have no bits set above `count`,
  // since they would be mixed into whatever is written next.
  void Bits(uint32_t value, int count) {
    m_acc |= static_cast<uint64_t>(value) << m_count;
    m_count += count;
    while (m_count >= 8) {
      m_out.push_back(static_cast<uint8_t>(m_acc));
      m_acc >>= 8;
      m_count -= 8;
    }
  }
  // Huffman codes go most significant bit first.
  void Code(uint32_t code, int length) {
    // Bits sends the low end first, so the code is mirrored before it goes out: 0x30 with length 8
    // is 00110000 and becomes 00001100.
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Bits(reversed, length);
  }
  void Flush() {
    if (m_count > 0) m_out.push_back(static_cast<uint8_t>(m_acc));
    m_acc = 0;
    m_count = 0;
  }

 private:
  std::vector<uint8_t>& m_out;
  uint64_t m_acc = 0;
  int m_count = 0;
};

// The fixed literal/length code of one symbol.
void FixedSymbol(BitWriter& bits, uint32_t symbol) {
  // The code length depends on the range of the symbol: byte 200 gives 0x190 + 56 = 0x1C8 in 9
  // bits, while end of block, 256, gives 0 in 7 bits.
  if (symbol < 144)
    bits.Code(0x30 + symbol, 8);
  else if (symbol < 256)
    bits.Code(0x190 + (symbol - 144), 9);
  else if (symbol < 280)
    bits.Code(symbol - 256, 7);
  else
    bits.Code(0xC0 + (symbol - 280), 8);
}

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

void Match(BitWriter& bits, uint32_t length) {
  // `length` must be 3 to 258, as a smaller one would take i below 0. Length 20 stops at base 19,
  // index 12: symbol 269, then the remainder 1 in two extra bits.
  size_t i = kLengthBase.size() - 1;
  while (kLengthBase[i] > length) --i;
  FixedSymbol(bits, static_cast<uint32_t>(257 + i));
  if (kLengthExtra[i] > 0) bits.Bits(length - kLengthBase[i], kLengthExtra[i]);
  bits.Code(0, 5);  // distance code 0: distance 1
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The complement on entry undoes the one on return, so an earlier result passed as `crc`
  // continues the sum over further data.
  crc = ~crc;
  for (uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<uint8_t> ZlibRunLength(std::span<const uint8_t> data) {
  std::vector<uint8_t> out{0x78, 0x01};
  BitWriter bits(out);
  bits.Bits(1, 1);  // the final block
  bits.Bits(1, 2);  // fixed codes
  size_t i = 0;
  while (i < data.size()) {
    // A run is measured against the byte before it, so the first byte goes out as a literal: five
    // equal bytes become one literal and a match of 4.
    if (i > 0) {
      size_t run = 0;
      while (i + run < data.size() && run < 258 && data[i + run] == data[i - 1]) ++run;
      if (run >= 3) {
        Match(bits, static_cast<uint32_t>(run));
        i += run;
        continue;
      }
    }
    FixedSymbol(bits, data[i++]);
  }
  // Symbol 256 ends the block; even empty input needs it.
  FixedSymbol(bits, 256);
  bits.Flush();
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    // Reducing at each byte keeps both sums below 65521, so b fits the upper 16 bits of the
    // checksum.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels,
              size_t stride) {
  if (width == 0 || height == 0 || (channels != 1 && channels != 3)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  if (stride < rowBytes || pixels.size() < (static_cast<size_t>(height) - 1) * stride + rowBytes) return false;
  // Each row is preceded by its filter type, 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
    raw.insert(raw.end(), row, row + rowBytes);
  }
  std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&file](const char* type, const std::vector<uint8_t>& body) {
    Put32(file, static_cast<uint32_t>(body.size()));
    // The checksum covers type and body but not the length, so it starts after the length field.
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), body.begin(), body.end());
    Put32(file, Crc32(std::span<const uint8_t>(file).subspan(start)));
  };
  std::vector<uint8_t> header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {8, static_cast<uint8_t>(channels == 3 ? 2 : 0), 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", ZlibRunLength(raw));
  chunk("IEND", {});
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f.get()) == file.size();
  // The file is released first so that Closer does not close it a second time. The result of
  // fclose counts because buffered bytes may fail to reach the disk only then.
  return std::fclose(f.release()) == 0 && written;
}

}  // namespace vzimg
