// PNM reader for the image sources a scenario may name.
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "simscanner/image/raster.h"

namespace vzsim {
namespace {

// Reads a whole PNM file into memory and turns it into a Raster of 8-bit samples, 0 being black.
// Reader is a cursor over the bytes: readPnm takes the size and maximum value from it in file
// order, then the samples, and each read moves the shared position on. Malformed, truncated or
// oversized input throws, so no partly filled raster is returned.
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}

  long header() {
    skip();
    long v = 0;
    bool any = false;
    while (pos_ < b_.size() && std::isdigit(b_[pos_])) {
      v = v * 10 + (b_[pos_++] - '0');
      any = true;
      // Checked after every digit, so v stays far below overflow however long the number is.
      if (v > 1000000) throw std::runtime_error("PNM: number too large");
    }
    if (!any) throw std::runtime_error("PNM: malformed header");
    return v;
  }
  // Steps over exactly one byte: skip() here would also swallow pixel bytes that happen to equal a
  // space or '#'.
  void oneWhitespace() {
    if (pos_ >= b_.size()) throw std::runtime_error("PNM: truncated");
    ++pos_;
  }
  uint8_t byte() {
    if (pos_ >= b_.size()) throw std::runtime_error("PNM: truncated pixel data");
    return b_[pos_++];
  }
  size_t pos() const { return pos_; }
  void seek(size_t p) { pos_ = p; }
  const std::vector<uint8_t>& bytes() const { return b_; }

 private:
  void skip() {
    while (pos_ < b_.size()) {
      if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
      } else if (std::isspace(b_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  std::vector<uint8_t> b_;
  size_t pos_ = 0;
};

}  // namespace

Raster readPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open image " + path);
  Reader r(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  if (r.bytes().size() < 3 || r.bytes()[0] != 'P') throw std::runtime_error("not a PNM file: " + path);
  const int type = r.bytes()[1] - '0';
  if (type < 1 || type > 6) throw std::runtime_error("unsupported PNM type: " + path);
  r.seek(2);
  Raster out;
  out.width = int(r.header());
  out.height = int(r.header());
  // The product is taken in 64 bits, since two sides of 1000000 would overflow an int.
  if (out.width <= 0 || out.height <= 0 || int64_t(out.width) * out.height > 200'000'000)
    throw std::runtime_error("PNM size out of range: " + path);
  const bool bitmap = (type == 1 || type == 4);
  // Bitmaps carry no maximum value; reading one would eat into the pixel data.
  const long maxval = bitmap ? 1 : r.header();
  if (maxval <= 0 || maxval > 65535) throw std::runtime_error("PNM maximum value out of range");
  out.channels = (type == 3 || type == 6) ? 3 : 1;
  out.pixels.resize(size_t(out.width) * out.height * out.channels);
  const bool plain = type <= 3;
  if (!plain) r.oneWhitespace();
  const size_t samples = out.pixels.size();
  if (type == 4) {
    // Packed rows start on a byte boundary: a width of 10 takes 2 bytes, and the last 6 bits are
    // dropped below.
    const size_t rowBytes = size_t(out.width + 7) / 8;
    for (int y = 0; y < out.height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) {
        const uint8_t v = r.byte();
        for (int bit = 0; bit < 8; ++bit) {
          const size_t x = i * 8 + size_t(bit);
          if (x < size_t(out.width)) out.row(y)[x] = (v & (0x80 >> bit)) ? 0 : 255;
        }
      }
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      long v;
      if (plain) {
        v = r.header();
      } else if (maxval > 255) {
        // High byte first; two statements fix the order of the two reads.
        v = (long(r.byte()) << 8);
        v |= r.byte();
      } else {
        v = r.byte();
      }
      // Keeps the scaled value within a byte: with maxval 15, a sample of 7 becomes 7 * 255 / 15 =
      // 119, and 20 counts as 15 and gives 255.
      if (v > maxval) v = maxval;
      if (bitmap)
        out.pixels[i] = v ? 0 : 255;  // PBM: 1 is black
      else
        out.pixels[i] = uint8_t(v * 255 / maxval);
    }
  }
  return out;
}

}  // namespace vzsim
