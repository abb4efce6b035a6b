/*
 * Fills the contrast, brightness and threshold tables from the driver or the scanner, computes
 * substitutes for failed reads, and derives detection thresholds from the result. PrescanTables
 * owns the tables, which start out zeroed, so Fetch has to run before the lookups mean anything.
 * The lookups clamp their indexes, so an odd setting picks an end entry instead of reading outside
 * a table.
 */
#include "deskpanel/prescantables.h"

#include <algorithm>

namespace vz::panel {
namespace {

int ClampIndex(std::int64_t i) { return int(std::clamp<std::int64_t>(i, 0, 255)); }
int ClampLevel(std::int32_t level) { return std::clamp(level, 1, kPrescanContrastLevels); }
int ClampColour(int colour) { return std::clamp(colour, 0, kPrescanContrastColours - 1); }

}  // namespace

// Level 4 is the identity, since (4 + 6) / 10 is 1. Level 1 flattens: entry 0 becomes 39 and entry
// 255 becomes 216.
ToneTable FallbackContrastTable(int level) {
  ToneTable t{};
  const int k = ClampLevel(level);
  for (int i = 0; i < 256; ++i) t[i] = std::uint8_t(std::clamp((k + 6) * (i - 128) / 10 + 128, 0, 255));
  return t;
}

// Entry 255 stays 0 because 128 does not fit an int8_t. Lookups read entry brightness - 1, so
// brightness 128 gives offset 0 and 255 gives 127.
OffsetTable FallbackBrightnessTable() {
  OffsetTable t{};
  for (int i = 0; i < 255; ++i) t[i] = std::int8_t(i - 127);
  return t;
}

ToneTable IdentityTable() {
  ToneTable t{};
  for (int i = 0; i < 256; ++i) t[i] = std::uint8_t(i);
  return t;
}

// Levels count from 1: colour 3 at level 4 is slot 3 * 7 + 4 - 1 = 24, and the last slot is 83.
ToneTable& PrescanTables::ContrastSlot(int colour, int level) {
  return m_contrast[std::size_t(ClampColour(colour) * kPrescanContrastLevels + ClampLevel(level) - 1)];
}
OffsetTable& PrescanTables::BrightnessSlot(int table) {
  return m_brightness[std::size_t(std::clamp(table, 0, kPrescanBrightnessTables - 1))];
}
ToneTable& PrescanTables::ThresholdSlot(int side) { return m_threshold[std::size_t(side == 0 ? 0 : 1)]; }

const ToneTable& PrescanTables::Contrast(int colour, std::int32_t level) const {
  return const_cast<PrescanTables*>(this)->ContrastSlot(colour, level);
}
int PrescanTables::BrightnessOffset(int table, std::int32_t brightness) const {
  return const_cast<PrescanTables*>(this)->BrightnessSlot(table)[std::size_t(ClampIndex(std::int64_t(brightness) - 1))];
}
int PrescanTables::Threshold(bool front, std::int32_t brightness) const {
  return m_threshold[front ? 0 : 1][std::size_t(ClampIndex(brightness))];
}

void PrescanTables::Fetch(const PrescanTableSource& source) {
  for (int c = 0; c < kPrescanContrastColours; ++c)
    for (int k = 1; k <= kPrescanContrastLevels; ++k) {
      ToneTable& t = ContrastSlot(c, k);
      t.fill(0);
      if (source.viaDriver) {
        // The driver writes the table; one it cannot write stays cleared.
        if (source.contrast) source.contrast(c, k, t.data());
        continue;
      }
      // The scanner holds only level 1 of the black-and-white colours.
      if ((c == 0 || c == 6) && k != 1) continue;
      if (!source.contrast || !source.contrast(c, k, t.data())) t = FallbackContrastTable(k);
    }
  for (int b = 0; b < kPrescanBrightnessTables; ++b) {
    OffsetTable& t = BrightnessSlot(b);
    const bool ok = source.brightness && source.brightness(b, reinterpret_cast<std::uint8_t*>(t.data()));
    if (!ok && !source.viaDriver) t = FallbackBrightnessTable();
  }
  for (int side = 0; side < 2; ++side) {
    if (m_thresholdFetched[std::size_t(side)]) continue;
    // Set before the read, so a failed read is not tried again and the identity table stays,
    // making the threshold equal to the brightness.
    m_thresholdFetched[std::size_t(side)] = true;
    if (!source.threshold || !source.threshold(side, m_threshold[std::size_t(side)].data()))
      m_threshold[std::size_t(side)] = IdentityTable();
  }
}

ToneSelection ToneTablesFor(bool front, bool colour, bool model150) {
  if (front) return colour ? ToneSelection{{3, 4, 5}, {1, 2, 3}, true} : ToneSelection{{2, 2, 2}, {0, 0, 0}, true};
  if (colour && model150) return ToneSelection{{9, 10, 11}, {5, 6, 7}, false};
  // Without separate plane tables, a colour back uses the grey pair for all three planes.
  return ToneSelection{{8, 8, 8}, {4, 4, 4}, false};
}

DetectionThresholds ComputeThresholds(const PrescanTables& tables, const ThresholdSettings& s, bool front,
                                      const DetectionThresholds& ini) {
  DetectionThresholds r = ini;
  const bool grey = s.modeEx == 3, colour = s.modeEx == 4;
  if (s.userGamma == 0 && (grey || colour)) {
    // With the fallback tables, brightness 138 and contrast 4 turn a threshold of 50 into 10 + 50
    // = 60.
    const auto corrected = [&](int contrastColour, int brightnessTable, std::int32_t t) {
      return tables.BrightnessOffset(brightnessTable, s.brightness) +
             tables.Contrast(contrastColour, s.contrast)[std::size_t(ClampIndex(t))];
    };
    const auto apply = [&](std::int32_t t) -> std::int32_t {
      if (colour && front) {
        int sum = 0;
        for (int p = 0; p < 3; ++p) sum += corrected(3 + p, 1 + p, t);
        return sum / 3;
      }
      return front ? corrected(2, 0, t) : corrected(8, 4, t);
    };
    r.detectWidth = apply(r.detectWidth);
    r.blankSkip = apply(r.blankSkip);
    r.deskew = apply(r.deskew);
  }
  // The offset is added after the table lookup, so a sum can leave 0..255 until this point.
  for (std::int32_t* v : {&r.detectWidth, &r.blankSkip, &r.deskew}) *v = std::clamp(*v, 0, 255);
  return r;
}

// Brightness 1 gives level 1, 128 gives 4 and 255 gives 7; the division never reaches 8.
int ErrorDiffusionLevel(std::int32_t brightness) { return 1 + 7 * (std::clamp(brightness, 1, 255) - 1) / 255; }

// Brighter settings lower the offset: 1 gives 50, 128 gives 0 and 255 gives -50.
int TableBinarizerOffset(std::int32_t textEnhanceBrightness) {
  const std::int64_t b = textEnhanceBrightness;
  return int(std::clamp<std::int64_t>(50 + (101 - 101 * b) / 255, -50, 50));
}

}  // namespace vz::panel
