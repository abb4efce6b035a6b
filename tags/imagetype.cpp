/*
 * Converts between the packed image-type value and its separate settings, words a value in English
 * and narrows the offered lists by a 32-bit mask. The three Restrict functions read one mask
 * layout: depth n of one sample is bit n - 1, depth n of three samples is bit n + 15, and palettes
 * use bits 29 to 31. A change to that layout has to be made in all three.
 */
#include "tags/imagetype.h"

#include <cstdio>

namespace imagetype {

int32_t Compose(int32_t samples, int32_t bits, int32_t photometric, std::optional<int32_t> reductionMethod,
                int32_t scanBitsPerPixel) {
  int32_t v = bits + 256 * samples;
  if (photometric != 3) return v;
  if (reductionMethod && *reductionMethod == 2) return v + 0x20000;
  // Unsigned arithmetic, since a scan depth of 128 or more would overflow a signed sum. One 8-bit
  // sample from a 24-bit scan gives 0x18030108.
  return static_cast<int32_t>(static_cast<uint32_t>(v) + 0x30000u +
                              static_cast<uint32_t>(scanBitsPerPixel) * 0x1000000u);
}

Parts Decompose(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  Parts p{};
  p.bitsPerSample = static_cast<int32_t>(u & 0xFF);
  p.samplesPerPixel = static_cast<int32_t>((u >> 8) & 0xFF);
  p.reductionMethod = static_cast<int32_t>((u >> 16) & 0xFF);
  // Tested first, so three samples give photometric 2 whatever the method byte holds.
  if (p.samplesPerPixel == 3) {
    p.photometric = 2;
  } else if (p.reductionMethod != 0) {
    p.photometric = 3;
    p.scanBitsPerPixel = static_cast<int32_t>(u >> 24);
  } else {
    p.photometric = 0;
  }
  return p;
}

Text Describe(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  int32_t bits = static_cast<int32_t>(u & 0xFF);
  int32_t r = static_cast<int32_t>((u >> 16) & 0xFF);
  // 2 to the power of the bits, kept in range for any byte value.
  int32_t levels = bits < 31 ? (1 << bits) : 0;
  if (r < 2) {
    if (value == kBlackAndWhite) return {"Black and White", 0, 0};
    if (value < 0x300) return {"%d-level Gray", levels, 0};
    return {"%d-bit Color", 3 * bits, 0};
  }
  if (r == 2) return {"%d-Color Optimized Palette", levels, 0};
  return {"%d-Bit Color -> %d-Bit Palette", static_cast<int32_t>(u >> 24), bits};
}

std::string Format(int32_t value) {
  Text t = Describe(value);
  char buf[96];
  // Both numbers are always passed; printf ignores arguments that the format does not use.
  std::snprintf(buf, sizeof buf, t.format, t.first, t.second);
  return buf;
}

std::vector<int32_t> RestrictModes(const std::vector<int32_t>& types, uint32_t m) {
  std::vector<int32_t> out;
  for (int32_t c : types) {
    uint32_t u = static_cast<uint32_t>(c);
    if (c == 0x302) continue;
    bool take = false;
    uint32_t bits = u & 0xFF;
    // 0x108 tests bit 7 and 0x308 bit 23; the range checks keep each shift count below 32.
    if (c < 0x300 && bits >= 1 && bits <= 32)
      take = (m >> (bits - 1)) & 1u;
    else if ((u & 0xFFFF00u) == 0x300 && bits + 15 < 32)
      take = (m >> (bits + 15)) & 1u;
    else if (c == 0x20108)
      take = (m >> 31) & 1u;
    else if (c == 0x30108)
      take = (m >> 30) & 1u;
    else if (c == 0x30104)
      take = (m >> 29) & 1u;
    if (take) out.push_back(c);
  }
  // The caller always gets at least one entry, even when the mask excludes everything.
  if (out.empty()) out.push_back(kBlackAndWhite);
  return out;
}

std::vector<int32_t> RestrictSamples(uint32_t m) {
  std::vector<int32_t> out;
  if (m & 0xF000FFFFu) out.push_back(1);
  if (m & 0x0FFF0000u) out.push_back(3);
  if (out.empty()) out.push_back(1);
  return out;
}

std::vector<int32_t> RestrictBits(uint32_t m, bool threeSamples) {
  uint32_t d;
  if (threeSamples) {
    d = (m & 0x0FFF0000u) >> 16;
  } else {
    d = m & 0xF000FFFFu;
    if (d & 0xF0000000u) {
      // Bits 31 and 30 stand for 8-bit palettes and bit 29 for the 4-bit one, so they fold onto
      // depths 8 and 4. They are then cleared, or the loop would list them as depths 30 to 32.
      if (d & 0xC0000000u) d |= 1u << 7;
      if (d & 0x20000000u) d |= 1u << 3;
      d &= 0x0FFFFFFFu;
    }
  }
  std::vector<int32_t> out;
  for (int n = 1; n <= 32; ++n)
    if ((d >> (n - 1)) & 1u) out.push_back(n);
  if (out.empty()) out.push_back(1);
  return out;
}

// The index runs through three colour planes in turn, 256 entries each for 8 bits and 16 each
// otherwise. Colour 40 of the cube reads entries 40, 296 and 552: 51, 0 and 204.
int32_t ColorMapEntry(int32_t i, int32_t bitsPerSample) {
  if (bitsPerSample == 8) {
    if (i >= 512) return ((i - 512) % 6) * 255 / 5;
    if (i >= 256) return (((i - 256) / 6) % 6) * 255 / 5;
    return (i / 36) * 255 / 5;
  }
  if (i % 16 >= 8) return 0;
  if (i >= 32) return ((i - 32) % 2) * 65535;
  if (i >= 16) return (((i - 16) / 2) % 2) * 65535;
  return (i / 4) != 0 ? 65535 : 0;
}

}  // namespace imagetype
