// The preview rulers' scale without windows: the tick tables per unit, the
// pixels per unit, the level that fits the ruler and the ticks it draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sdklib/sdkvalue.h"

namespace vz::dialogs::preview {

// One level of a unit's scale: sub-units per unit, tick steps in sub-units
// (largest first) and the tick length of each step.
struct RulerLevel {
  long divisor;
  std::vector<long> steps;
  std::vector<int> lengths;
};
// The levels of a unit (Units 1, 2, 3; any other value is Pixels), coarse to fine.
std::span<const RulerLevel> RulerLevels(long units);

// Image pixels per unit along the horizontal measure; 0 when it cannot be
// known (no page, no resolution, no image).
double PixelsPerUnit(long units, int32_t imageWidth, const SDKRationalC& xres, int64_t pageWidth);

// The level drawn for a scale ending at end (image pixels): the finest level
// whose numbered ticks leave room for the label and whose finest ticks stay
// at least 2 pixels apart; level 0 when none down to level 1 fits.
int ChooseRulerLevel(long units, double pixelsPerUnit, int32_t end);

struct RulerTick {
  int32_t at;                 // pixel along the ruler
  long subUnit;               // k
  int tickClass;              // index of the first step that divides k
  int length;                 // pixels
  bool drawLine;              // false for the tick at the very start
  std::optional<long> label;  // the number of a class 0 tick
  friend bool operator==(const RulerTick&, const RulerTick&) = default;
};
// The ticks between start and end (start inclusive, end exclusive). None
// when the scale is empty or its finest ticks would fall under half a pixel
// apart (a page far larger than the image).
std::vector<RulerTick> RulerTicks(long units, double pixelsPerUnit, int32_t start, int32_t end);

// The columns of a horizontal label's digits, written from the most
// significant at a tick at x: the column starts at x - 4 and grows by 6 per
// digit, 5 for a 1, stepping back one more pixel after a 1.
std::vector<int32_t> HorizontalLabelColumns(int32_t x, long number);

}  // namespace vz::dialogs::preview
