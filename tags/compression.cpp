/*
 * Turns feature flags into compression lists and narrows them to what one image may use.
 * ListFromFlags builds a list, Choices selects and filters one by image type, and DriverValue
 * takes such a choice to settle what the scan itself produces.
 */
#include "tags/compression.h"

#include <algorithm>

namespace compression {

// Bits 0x02 and 0x04 share one entry: 0x0E gives {kGroup3, kGroup4}.
std::vector<int32_t> ListFromFlags(uint32_t m) {
  std::vector<int32_t> list;
  if (m & 0x01) list.push_back(kNone);
  if (m & 0x06) list.push_back(kGroup3);
  if (m & 0x08) list.push_back(kGroup4);
  if (m & 0x10) list.push_back(kLzw);
  if (m & 0x20) list.push_back(kJbig);
  if (m & 0x40) list.push_back(kJpeg);
  return list;
}

namespace {

std::vector<int32_t> Without(std::vector<int32_t> list, int32_t value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
  return list;
}

bool IsBitonal(const Image& image) { return image.samplesPerPixel == 1 && image.bitsPerSample == 1; }

}  // namespace

namespace {

std::vector<int32_t> ChoicesOf(const Capabilities& caps, const Image& image) {
  const int32_t s = image.samplesPerPixel;
  const int32_t b = image.bitsPerSample;
  if (image.optionFilterOn) return {kNone};
  if (image.rotated)
    return (caps.group4 && IsBitonal(image)) ? std::vector<int32_t>{kNone, kGroup4} : std::vector<int32_t>{kNone};
  if (s == 1 && b == 8) return Without(caps.lists[1], kJbig);
  if (caps.jpeg && s == 1 && b != 8) return Without(caps.lists[b == 1 ? 0 : 1], kJpeg);
  if (caps.jbigForGray && s == 1 && b > 4) return Without(caps.lists[1], kJbig);
  // The division holds for 2 and 3 bits; 4 bits give 2 and fall through to the grey list. This is
  // reached only without caps.jpeg, since that rule already took the one-sample images other than
  // 8-bit.
  if (caps.jbigForGray && s == 1 && b / 2 == 1) return {kJbig};
  if (caps.jpeg && s == 3 && b != 8) return Without(caps.lists[2], kJpeg);
  if (s == 3) return caps.lists[2];
  return caps.lists[b != 1 ? 1 : 0];
}

}  // namespace

std::vector<int32_t> Choices(const Capabilities& caps, const Image& image) {
  // A model without any flag for the type still delivers uncompressed data.
  auto list = ChoicesOf(caps, image);
  // Also covers a list emptied by the filtering, such as {kJbig} for 8-bit grey.
  if (list.empty()) list.push_back(kNone);
  return list;
}

int32_t DriverValue(const std::vector<int32_t>& choice, const Image& image, int32_t ownValue) {
  if (!image.optionFilterOn && !image.rotated) return ownValue;
  bool group4 = std::find(choice.rbegin(), choice.rend(), kGroup4) != choice.rend();
  return (group4 && IsBitonal(image)) ? kGroup4 : kNone;
}

}  // namespace compression
