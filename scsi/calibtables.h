// Calibration tables kept in memory: contrast tables per level, side and
// colour, brightness tables per colour code and threshold (slice) tables per
// side. Which slots exist depends on the scanner model.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace vz {

using CalibrationTable = std::array<std::uint8_t, 256>;
using CalibrationSlot = std::unique_ptr<CalibrationTable>;

inline constexpr int kContrastLevels = 7;   // levels 1..7
inline constexpr int kContrastSlots = 12;   // 0..5 front colours, 6..11 back colours
inline constexpr int kBrightnessCodes = 8;  // colour codes 0..7
inline constexpr int kSliceSides = 2;       // 0 front, 1 back

// Model numbers as the driver's model list gives them.
inline constexpr int kModel150 = 150;
inline constexpr int kModel151 = 151;

bool ContrastSlotExists(int model, int level, int slot);
bool BrightnessSlotExists(int model, int code);
// Number of tables the model holds (contrast + brightness + slice).
int CalibrationTableCount(int model);

// The table slots of one scanner. A slot that does not exist on the model is
// never handed out.
class CalibrationTables {
 public:
  explicit CalibrationTables(int model) : m_model(model) {}

  int Model() const { return m_model; }

  // Slot of a contrast table (level 1-7, slot 0-11) or null when the model has
  // none there; gives the side (1 front, 0 back) and the colour code 0-5.
  CalibrationSlot* GetContrastTableSlot(int level, int slot, int* bFront = nullptr, int* nColor = nullptr);
  const CalibrationSlot* GetContrastTableSlot(int level, int slot, int* bFront = nullptr, int* nColor = nullptr) const;
  CalibrationSlot* GetBrightnessTableSlot(int code);
  const CalibrationSlot* GetBrightnessTableSlot(int code) const;
  CalibrationSlot* GetSliceTableSlot(int side);
  const CalibrationSlot* GetSliceTableSlot(int side) const;

  // Calls fn(slot) for every existing slot in the cache file's order:
  // contrast level 1..7 with slots 0..11, brightness 0..7, slice front, back.
  template <typename Fn>
  void ForEachSlot(Fn&& fn) {
    for (int level = 1; level <= kContrastLevels; ++level)
      for (int slot = 0; slot < kContrastSlots; ++slot)
        if (CalibrationSlot* s = GetContrastTableSlot(level, slot)) fn(*s);
    for (int code = 0; code < kBrightnessCodes; ++code)
      if (CalibrationSlot* s = GetBrightnessTableSlot(code)) fn(*s);
    for (int side = 0; side < kSliceSides; ++side) fn(*GetSliceTableSlot(side));
  }
  template <typename Fn>
  void ForEachSlot(Fn&& fn) const {
    const_cast<CalibrationTables*>(this)->ForEachSlot(
        [&](CalibrationSlot& s) { fn(static_cast<const CalibrationSlot&>(s)); });
  }

  // Frees every table.
  void Clear();

 private:
  int m_model;
  std::array<std::array<CalibrationSlot, kContrastSlots>, kContrastLevels> m_contrast{};
  std::array<CalibrationSlot, kBrightnessCodes> m_brightness{};
  std::array<CalibrationSlot, kSliceSides> m_slice{};
};

// Fills a table with the identity mapping (entry i = i).
void FillIdentity(CalibrationTable& table);

}  // namespace vz
