// Image-type values and the rules that link Mode, SamplesPerPixel,
// BitsPerSample, PhotoMetric, ScanBitsPerPixel and ColorReductMethod.
// An image-type value holds, from the low byte: bits per sample, samples per
// pixel, the colour reduction method (0 none, 2 optimised palette, 3 fixed
// palette) and the bits per pixel of the colour scan a fixed palette is made
// from. 0x101 black and white, 0x108 256-level grey, 0x308 24-bit colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagetype {

inline constexpr int32_t kBlackAndWhite = 0x101;

struct Parts {
  int32_t samplesPerPixel;
  int32_t bitsPerSample;
  int32_t photometric;
  std::optional<int32_t> scanBitsPerPixel;  // set only for a fixed palette
  int32_t reductionMethod;                  // byte 2
};

// Mode read: b + 256 s; a palette (photometric 3) adds the reduction.
int32_t Compose(int32_t samples, int32_t bits, int32_t photometric, std::optional<int32_t> reductionMethod,
                int32_t scanBitsPerPixel);
// Mode write: what the linked tags are set to.
Parts Decompose(int32_t value);

// English format text and its number(s) for a Mode entry.
struct Text {
  const char* format;
  int32_t first;
  int32_t second;
};
Text Describe(int32_t value);
std::string Format(int32_t value);  // the English text with its numbers

// Mode entries that pass a ModeLimit restriction: m = ~limit & mask.
std::vector<int32_t> RestrictModes(const std::vector<int32_t>& types, uint32_t m);
// SamplesPerPixel and BitsPerSample lists under a restriction.
std::vector<int32_t> RestrictSamples(uint32_t m);
std::vector<int32_t> RestrictBits(uint32_t m, bool threeSamples);

// Entry i of the default colour map: a 6x6x6 cube for 8 bits, else 8 colours.
int32_t ColorMapEntry(int32_t index, int32_t bitsPerSample);

}  // namespace imagetype
