// The calibration tables the prescan preview maps its raw sheet through:
// 84 contrast tables (12 colours × 7 levels), 8 brightness offset tables and
// the two sides' threshold tables, with the values used when a table cannot
// be had, and the detection thresholds derived from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vz::panel {

using ToneTable = std::array<std::uint8_t, 256>;
using OffsetTable = std::array<std::int8_t, 256>;

inline constexpr int kPrescanContrastColours = 12;
inline constexpr int kPrescanContrastLevels = 7;
inline constexpr int kPrescanBrightnessTables = 8;

// Contrast level k (1..7) when the scanner has no table: entry i =
// (k + 6)(i − 128)/10 + 128, truncated toward zero, within 0..255.
ToneTable FallbackContrastTable(int level);
// Brightness offsets when none can be read: entries 0..254 are i − 127.
OffsetTable FallbackBrightnessTable();
ToneTable IdentityTable();

// Where the tables come from: the driver's service window while a driver
// runs, else READ from the scanner. Each call fills the table and answers
// whether it could.
struct PrescanTableSource {
  bool viaDriver = false;
  std::function<bool(int colour, int level, std::uint8_t* table)> contrast;
  std::function<bool(int table, std::uint8_t* data)> brightness;
  std::function<bool(int side, std::uint8_t* data)> threshold;  // side 0 front (table A), 1 back
};

class PrescanTables {
 public:
  // Fills every table; the threshold tables only once.
  void Fetch(const PrescanTableSource& source);

  // Indexes come from the settings block and are kept inside the tables.
  const ToneTable& Contrast(int colour, std::int32_t level) const;
  int BrightnessOffset(int table, std::int32_t brightness) const;  // entry brightness − 1
  int Threshold(bool front, std::int32_t brightness) const;        // entry brightness

  ToneTable& ContrastSlot(int colour, int level);
  OffsetTable& BrightnessSlot(int table);
  ToneTable& ThresholdSlot(int side);

 private:
  std::array<ToneTable, kPrescanContrastColours * kPrescanContrastLevels> m_contrast{};
  std::array<OffsetTable, kPrescanBrightnessTables> m_brightness{};
  std::array<ToneTable, 2> m_threshold{};
  std::array<bool, 2> m_thresholdFetched{};
};

// Which tables map one side's image: contrast colours and brightness
// tables per plane (grey uses the first), and the threshold table. The back
// takes the back side's tables, as the driver's filters do.
struct ToneSelection {
  std::array<int, 3> contrast{};
  std::array<int, 3> brightness{};
  bool frontThreshold = true;
};
ToneSelection ToneTablesFor(bool front, bool colour, bool model150);

struct DetectionThresholds {
  std::int32_t detectWidth = 32;
  std::int32_t blankSkip = 128;
  std::int32_t deskew = 50;
};
struct ThresholdSettings {
  std::int32_t userGamma = 0;
  std::int32_t modeEx = 0;  // 3 grey, 4 colour
  std::int32_t brightness = 1;
  std::int32_t contrast = 4;
};
// The INI thresholds corrected through the side's brightness offset and
// contrast table (grey and colour modes without a user gamma), each within
// 0..255.
DetectionThresholds ComputeThresholds(const PrescanTables& tables, const ThresholdSettings& settings, bool front,
                                      const DetectionThresholds& ini);

// Error diffusion maps through contrast colour 1 at the level the
// brightness chooses.
int ErrorDiffusionLevel(std::int32_t brightness);
// The table binarizer's brightness offset, −50..50.
int TableBinarizerOffset(std::int32_t textEnhanceBrightness);

}  // namespace vz::panel
