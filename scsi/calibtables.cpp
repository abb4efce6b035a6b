/*
 * Decides which calibration slots a scanner model has and hands out pointers to them. Two
 * predicates hold the model rules, and both the table count and the contrast and brightness
 * lookups go through them, so a change to a rule reaches all of these together. The tables belong
 * to the slots, and a slot that exists may still be empty.
 */
#include "scsi/calibtables.h"

#include <numeric>

namespace vz {

// A slot number packs side and colour: slot 8 is the back side (8 >= 6) with colour 2 (8 % 6).
bool ContrastSlotExists(int model, int level, int slot) {
  if (level < 1 || level > kContrastLevels || slot < 0 || slot >= kContrastSlots) return false;
  const int color = slot % 6;
  const bool front = slot < 6;
  const bool is150 = model == kModel150;
  const bool is151 = model == kModel151;
  switch (color) {
    case 1:
    case 2: return true;
    case 0: return level == 1 || is150;
    default:  // colours 3..5
      // Model 151 has these colours on the front only, model 150 on both sides.
      return front ? (is150 || is151) : is150;
  }
}

bool BrightnessSlotExists(int model, int code) {
  switch (code) {
    case 0:
    case 4: return true;
    case 1:
    case 2:
    case 3: return model == kModel150 || model == kModel151;
    case 5:
    case 6:
    case 7: return model == kModel150;
    default: return false;
  }
}

// Each predicate's bool adds 0 or 1. Model 150 has 84 contrast, 8 brightness and 2 slice tables,
// 94 in all; model 151 has 51 + 5 + 2 = 58.
int CalibrationTableCount(int model) {
  int n = kSliceSides;
  for (int level = 1; level <= kContrastLevels; ++level)
    for (int slot = 0; slot < kContrastSlots; ++slot) n += ContrastSlotExists(model, level, slot);
  for (int code = 0; code < kBrightnessCodes; ++code) n += BrightnessSlotExists(model, code);
  return n;
}

CalibrationSlot* CalibrationTables::GetContrastTableSlot(int level, int slot, int* bFront, int* nColor) {
  // This check also bounds the array indices below; on null, bFront and nColor are left unwritten.
  if (!ContrastSlotExists(m_model, level, slot)) return nullptr;
  if (bFront) *bFront = slot < 6 ? 1 : 0;
  if (nColor) *nColor = slot % 6;
  return &m_contrast[level - 1][slot];
}

const CalibrationSlot* CalibrationTables::GetContrastTableSlot(int level, int slot, int* bFront, int* nColor) const {
  // Casting const away is sound here because the shared lookup changes no member, and the result
  // is const again.
  return const_cast<CalibrationTables*>(this)->GetContrastTableSlot(level, slot, bFront, nColor);
}

CalibrationSlot* CalibrationTables::GetBrightnessTableSlot(int code) {
  return BrightnessSlotExists(m_model, code) ? &m_brightness[code] : nullptr;
}

const CalibrationSlot* CalibrationTables::GetBrightnessTableSlot(int code) const {
  return const_cast<CalibrationTables*>(this)->GetBrightnessTableSlot(code);
}

CalibrationSlot* CalibrationTables::GetSliceTableSlot(int side) {
  return (side == 0 || side == 1) ? &m_slice[side] : nullptr;
}

const CalibrationSlot* CalibrationTables::GetSliceTableSlot(int side) const {
  return const_cast<CalibrationTables*>(this)->GetSliceTableSlot(side);
}

void CalibrationTables::Clear() {
  for (auto& level : m_contrast)
    for (auto& s : level) s.reset();
  for (auto& s : m_brightness) s.reset();
  for (auto& s : m_slice) s.reset();
}

// The 256 entries take 0 to 255, which just fits a byte.
void FillIdentity(CalibrationTable& table) { std::iota(table.begin(), table.end(), 0); }

}  // namespace vz
