/*
 * Works out where the pixel rows of a packed bitmap start and how many bytes they take, and draws
 * the certification frames. DibPixelOffset tests the header fields before it calculates with them,
 * and asks DibImageBytes for the size of the rows when it has a frame size to hold them against.
 * DrawCertificationFrames takes no input and computes its frames in that same packed layout. No
 * state is kept between calls.
 */
#include "dialogs/dibframe.h"

#include <cmath>
#include <cstring>

namespace vz::dialogs {

namespace {
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
constexpr int32_t kMaxSide = 16384;
}  // namespace

size_t DibImageBytes(const DibHeader& h) {
  // Rounds a row up to whole 32-bit words: 130 pixels at 8 bits are 1040 bits, so 33 words or 132
  // bytes.
  const uint64_t stride = (uint64_t(uint32_t(h.biWidth)) * h.biBitCount + 31) / 32 * 4;
  // A negative height means rows stored top-down; widening it before the sign change keeps the
  // lowest 32-bit value from overflowing.
  const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
  return static_cast<size_t>(stride * rows);
}

std::optional<size_t> DibPixelOffset(const DibHeader& h, std::optional<size_t> frameSize) {
  if (h.biSize < sizeof(DibHeader) || h.biSize > 124 || h.biPlanes != 1) return std::nullopt;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight > kMaxSide || h.biHeight < -kMaxSide)
    return std::nullopt;
  const uint16_t bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  if (h.biCompression != kBiRgb && !(h.biCompression == kBiBitfields && (bits == 16 || bits == 32)))
    return std::nullopt;
  uint64_t colours = h.biClrUsed;
  if (bits <= 8) {
    const uint64_t most = uint64_t{1} << bits;
    // With 8 bits and biClrUsed 0 this gives 256 entries, so the pixels start at 40 + 1024 = 1064.
    if (colours == 0) colours = most;
    if (colours > most) return std::nullopt;
  } else if (colours > 256) {
    return std::nullopt;
  }
  uint64_t offset = h.biSize + colours * 4;
  // The masks follow a 40-byte header, while a larger one holds them within its own size.
  if (h.biCompression == kBiBitfields && h.biSize == sizeof(DibHeader)) offset += 12;
  if (frameSize && offset + DibImageBytes(h) > *frameSize) return std::nullopt;
  return static_cast<size_t>(offset);
}

std::array<std::vector<uint8_t>, 4> DrawCertificationFrames() {
  std::array<std::vector<uint8_t>, 4> frames;
  const int W = kCertFrameWidth, H = kCertFrameHeight;
  const size_t stride = (W + 3) / 4 * 4;
  DibHeader h{};
  h.biSize = sizeof h;
  h.biWidth = W;
  h.biHeight = H;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biSizeImage = static_cast<uint32_t>(stride * H);
  h.biXPelsPerMeter = h.biYPelsPerMeter = 3780;
  // Colours: 0 the field, 1-127 a gold ramp, 128 the check mark, 129 the
  // dark edge.
  uint8_t table[256][4] = {};
  table[0][0] = 96, table[0][1] = 40, table[0][2] = 16;  // blue, green, red: a deep blue
  for (int i = 1; i < 128; ++i) {
    table[i][2] = static_cast<uint8_t>(150 + i * 105 / 127);  // red
    table[i][1] = static_cast<uint8_t>(110 + i * 100 / 127);  // green
    table[i][0] = static_cast<uint8_t>(20 + i * 60 / 127);    // blue
  }
  table[128][0] = 255, table[128][1] = 255, table[128][2] = 255;
  table[129][0] = 40, table[129][1] = 20, table[129][2] = 8;
  const double cx = W / 2.0, cy = H / 2.0, outer = 36.0, inner = 27.0;
  const double pi = std::acos(-1.0);
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t>& out = frames[static_cast<size_t>(f)];
    // The size is 40 header bytes, 1024 table bytes and 79 rows of 132; the copies below rely on
    // that sum.
    out.assign(kCertFrameBytes, 0);
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, table, sizeof table);
    uint8_t* pixels = out.data() + sizeof h + sizeof table;
    const double shine = f * pi / 2;  // the highlight goes round once in four frames
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double dx = x + 0.5 - cx, dy = (H - 1 - y) + 0.5 - cy;  // rows run bottom-up
        const double r = std::sqrt(dx * dx + dy * dy);
        uint8_t c = 0;
        if (r <= outer + 1 && r >= outer - 1) {
          c = 129;
        } else if (r < outer && r > inner) {
          double d = std::atan2(dy, dx) - shine;
          // Folds the angle into -pi to pi, so the highlight fades evenly on both sides, also
          // across the seam of atan2.
          d = std::remainder(d, 2 * pi);
          // Runs from 127 at the highlight to about 20 opposite it, which stays inside the gold
          // ramp.
          c = static_cast<uint8_t>(20 + 107 * std::exp(-d * d * 1.5));
        } else if (r <= inner) {
          // A check mark: a short stroke down to the right, a long one up.
          const double u = dx / inner, v = -dy / inner;
          const bool shortStroke = u > -0.55 && u < -0.1 && std::fabs(v - (u + 0.1) * -1.0 - 0.2) < 0.13;
          const bool longStroke = u >= -0.15 && u < 0.6 && std::fabs(v - (0.25 - (u + 0.1) * 1.3)) < 0.13;
          c = (shortStroke || longStroke) ? 128 : 64;
        }
        pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] = c;
      }
    }
  }
  return frames;
}

}  // namespace vz::dialogs
