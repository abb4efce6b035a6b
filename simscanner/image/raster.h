// One side of a sheet as the scanner's sensor would see it at its optical
// resolution: grey (1 channel) or colour (3 channels, interleaved RGB),
// 0 = black, 255 = white.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simscanner/scenario.h"

namespace vzsim {

struct Raster {
  int width = 0;
  int height = 0;
  int dpi = 300;
  int channels = 1;
  std::vector<uint8_t> pixels;
  SheetSpec::Backing backing = SheetSpec::Backing::Flat;  // what shows beside the sheet (never Auto)
  uint8_t backingLevel = 12;                              // the plate's mean grey level (kBackingLevel)
  int margin = 0;                                         // pixels of backing around the sheet's outline on every side

  const uint8_t* row(int y) const { return pixels.data() + size_t(y) * width * channels; }
  uint8_t* row(int y) { return pixels.data() + size_t(y) * width * channels; }
  // Size of the side in 1/1200 inch, the scanner's unit.
  uint32_t width1200() const { return uint32_t(int64_t(width) * 1200 / dpi); }
  uint32_t length1200() const { return uint32_t(int64_t(height) * 1200 / dpi); }
  // The sheet's outline (its skewed footprint, without the margin), in 1/1200 inch.
  uint32_t outlineWidth1200() const { return uint32_t(int64_t(width - 2 * margin) * 1200 / dpi); }
  uint32_t outlineLength1200() const { return uint32_t(int64_t(height - 2 * margin) * 1200 / dpi); }
  uint32_t margin1200() const { return uint32_t(int64_t(margin) * 1200 / dpi); }
};

// The optical resolution of the generated pages.
inline constexpr int kSourceDpi = 300;
// Grey level of the transport's backing plate, seen around and beside a sheet.
inline constexpr uint8_t kBackingLevel = 12;
// A real transport's backing at 300 dpi: a dark grey with sensor noise.
inline constexpr uint8_t kNoisyBackingLevel = 28;
inline constexpr double kNoisyBackingDeviation = 14;
// The noisy backing's level at a point: a fixed pattern, the same in every
// run, that repeats only every 65536 pixels of a line.
uint8_t noisyBackingAt(uint32_t x, uint32_t y);
// A white backing plate with a little sensor noise, and the shadow a sheet's
// edge casts on it: a thin dark ring around the sheet.
inline constexpr uint8_t kWhiteBackingLevel = 244;
inline constexpr double kWhiteBackingDeviation = 2.5;
inline constexpr uint8_t kEdgeShadowLevel = 150;
inline constexpr int kEdgeShadowMicrons = 300;
uint8_t whiteBackingAt(uint32_t x, uint32_t y);
// The mean level of a backing: the sheet's own choice, else the kind's.
uint8_t backingLevelOf(const SheetSpec& sheet);
// The backing's level at a point; `level` moves a dark plate's mean (the
// noise keeps its spread).
inline uint8_t backingAt(SheetSpec::Backing backing, uint8_t level, uint32_t x, uint32_t y) {
  switch (backing) {
    case SheetSpec::Backing::Noisy: {
      const int v = int(noisyBackingAt(x, y)) + int(level) - int(kNoisyBackingLevel);
      return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    case SheetSpec::Backing::White: return whiteBackingAt(x, y);
    default: return level;
  }
}

// Builds a generated side. Deterministic: the same spec and seed give the same pixels.
// `storage` is memory to reuse for the pixels (its contents do not matter).
Raster generateSide(const std::string& kind, uint32_t widthMicrons, uint32_t lengthMicrons, uint32_t seed,
                    std::vector<uint8_t> storage = {});
// Bytes of the pixels generateSide makes for these arguments.
size_t generatedSideBytes(const std::string& kind, uint32_t widthMicrons, uint32_t lengthMicrons);
// Turns a side by the given angle; the corners outside the sheet show the
// backing (never Auto) at `level`. On white backing the side also gets the
// ring of its edge's shadow. `margin` pixels of backing surround the result
// on every side. Taken by value: an unturned side on a dark backing without
// a margin is handed back without a copy.
Raster skewSide(Raster in, double degrees, SheetSpec::Backing backing = SheetSpec::Backing::Flat,
                uint8_t level = kBackingLevel, int margin = 0);
// Reads a binary or plain PNM (P1 to P6, maximum value up to 65535). Throws on errors.
Raster readPnm(const std::string& path);

// The side a sheet shows, built once per process and kept in a small cache.
std::shared_ptr<const Raster> sideOf(const SheetSpec& sheet, bool front);

}  // namespace vzsim
