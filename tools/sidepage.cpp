/*
 * Turns the tags and raw bytes of one scanned side into tightly packed rows with one fixed
 * polarity for each pixel kind. AssembleSide first rejects descriptions it can't handle, then
 * works out the delivered line length, and last copies each line without its padding, reversing or
 * inverting bits where the tags ask for it. A wrong amount of data is noted in `problem`, but the
 * lines that did arrive are still converted.
 */
#include "tools/sidepage.h"

#include <algorithm>
#include <cstring>

#include "sdklib/sdkscantags.h"
#include "tools/photometric.h"

namespace vzimg {

namespace {

namespace tag = sdk::tag;

// The framework hands lines over in whole bytes, without the device's fill.
constexpr int32_t kDefaultAlignment = 1;
constexpr int32_t kChunky = 1;
constexpr int32_t kUncompressed = 1;
constexpr int32_t kFillLsbFirst = 2;
// Larger than any side the scanner can make: 300 dpi, 14 inches wide and long.
constexpr int32_t kMaxPixels = 1 << 16;

// Rounds up to a multiple of `alignment`, which must not be 0: 5 bytes at alignment 4 become 8.
size_t Padded(size_t bytes, size_t alignment) { return (bytes + alignment - 1) / alignment * alignment; }

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at last 0x80.
uint8_t Reversed(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

SidePage AssembleSide(const SideTags& tags, const std::vector<uint8_t>& data) {
  SidePage side;
  const int32_t width = tags.Long(tag::kImageWidth, 0);
  const int32_t length = tags.Long(tag::kImageLength, 0);
  const int32_t samples = tags.Long(tag::kSamplesPerPixel, 1);
  const int32_t bits = tags.Long(tag::kBitsPerSample, 1);
  const int32_t photometric = tags.Long(tag::kPhotometric, samples == 3 ? kRgb : kWhiteIsZero);
  int32_t alignment = tags.Long(tag::kLineAlignment, kDefaultAlignment);
  // Besides odd values this keeps 0 away from the division in Padded.
  if (alignment < 1 || alignment > 64) alignment = kDefaultAlignment;
  if (width <= 0 || width > kMaxPixels || length < 0 || length > kMaxPixels)
    return side.problem = "image size " + std::to_string(width) + "x" + std::to_string(length), side;
  if (tags.Long(tag::kCompression, kUncompressed) != kUncompressed) return side.problem = "compressed data", side;
  if (samples == 1 && bits == 1)
    side.format.kind = PixelKind::Bilevel;
  else if (samples == 1 && bits == 8)
    side.format.kind = PixelKind::Grey8;
  else if (samples == 3 && bits == 8)
    side.format.kind = PixelKind::Rgb24;
  else
    return side.problem = std::to_string(samples) + " samples of " + std::to_string(bits) + " bits", side;

  if (samples == 3 && tags.Long(tag::kPlanarConfiguration, kChunky) != kChunky)
    return side.problem = "colour planes apart", side;
  // Width is at least 1 here, so a line has at least one byte and the divisions below are sound.
  // Twelve bilevel pixels take 2 bytes, or 4 at alignment 4.
  const size_t lineBytes = Padded((static_cast<size_t>(width) * samples * bits + 7) / 8, alignment);
  side.deliveredLines = static_cast<uint32_t>(data.size() / lineBytes);
  if (data.size() % lineBytes != 0) side.problem = "data end inside a line";
  // This message replaces the one about a partial line when both apply.
  if (static_cast<uint32_t>(length) != side.deliveredLines)
    side.problem =
        std::to_string(side.deliveredLines) + " lines delivered for an image length of " + std::to_string(length);
  const uint32_t lines = std::min<uint32_t>(static_cast<uint32_t>(length), side.deliveredLines);
  side.format.width = static_cast<uint32_t>(width);
  side.format.height = lines;
  auto resolution = [&](uint16_t t) {
    const auto it = tags.rationals.find(t);
    // A missing or unusable resolution becomes 0/1, because TiffWriter refuses a denominator of 0.
    return it == tags.rationals.end() || it->second.denominator == 0 ? Rational{0, 1} : it->second;
  };
  side.format.xResolution = resolution(tag::kXResolution);
  side.format.yResolution = resolution(tag::kYResolution);

  const size_t rowBytes = RowBytes(side.format.kind, side.format.width);
  side.rows.resize(rowBytes * lines);
  // The rows want opposite polarity for the two kinds: set bits are black in bilevel, 0 is black
  // in grey. Colour is left alone.
  const bool invert = (side.format.kind == PixelKind::Bilevel && photometric == kBlackIsZero) ||
                      (side.format.kind == PixelKind::Grey8 && photometric == kWhiteIsZero);
  const bool reverseBits = side.format.kind == PixelKind::Bilevel && tags.Long(tag::kFillOrder, 1) == kFillLsbFirst;
  for (uint32_t y = 0; y < lines; ++y) {
    const uint8_t* in = data.data() + y * lineBytes;
    uint8_t* out = side.rows.data() + y * rowBytes;
    // Copies rowBytes out of lineBytes, which drops the alignment padding.
    std::memcpy(out, in, rowBytes);
    if (reverseBits)
      for (size_t i = 0; i < rowBytes; ++i) out[i] = Reversed(out[i]);
    if (invert)
      for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
  return side;
}

}  // namespace vzimg
