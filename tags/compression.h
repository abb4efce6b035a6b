// Which compressions the driver offers for an image, and which one it must
// produce itself while scanning.
#pragma once

#include <cstdint>
#include <vector>

namespace compression {

inline constexpr int32_t kNone = 1;
inline constexpr int32_t kGroup3 = 3;
inline constexpr int32_t kGroup4 = 4;
inline constexpr int32_t kLzw = 5;
inline constexpr int32_t kJpeg = 6;
inline constexpr int32_t kJbig = 34661;

// Compression list of one image type from its feature-table flags.
std::vector<int32_t> ListFromFlags(uint32_t flags);

struct Capabilities {
  std::vector<int32_t> lists[3];  // bitonal, grey, colour
  bool group4 = false;
  bool jpeg = false;
  bool jbigForGray = false;
};

struct Image {
  int32_t samplesPerPixel;
  int32_t bitsPerSample;
  bool optionFilterOn;  // a custom filter, patch-code or bar-code reader works on the pixels
  bool rotated;         // the data orientation differs from the scan orientation
};

std::vector<int32_t> Choices(const Capabilities& caps, const Image& image);

// What the driver produces while scanning: uncompressed (group 4 for a
// bitonal image when offered) whenever the pixels must be worked on.
int32_t DriverValue(const std::vector<int32_t>& choice, const Image& image, int32_t ownValue);

}  // namespace compression
