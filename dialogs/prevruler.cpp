/*
 * Turns an image width and a scan resolution into ruler ticks and label positions. PixelsPerUnit
 * supplies the scale, ChooseRulerLevel picks the table row that stays readable at it, and
 * RulerTicks walks that row in whole sub-units. The same units value has to go to each step, and a
 * scale of 0 passes through as a ruler without ticks. The tables are constant and shared by all
 * calls.
 */
#include "dialogs/prevruler.h"

#include <cmath>
#include <string>

namespace vz::dialogs::preview {
namespace {

// Steps and lengths run in parallel. The last step must divide the others, as ticks fall only on
// its multiples. In the row with divisor 4, a step of 40 sub-units puts a number every 10 units.
const std::vector<RulerLevel> kInchRulers = {
    {1, {1000, 500, 100}, {16, 6, 3}},
    {1, {100, 50, 5}, {16, 6, 3}},
    {1, {10, 5, 1}, {16, 6, 3}},
    {2, {20, 10, 2, 1}, {16, 6, 4, 2}},
    {4, {40, 20, 4, 2, 1}, {16, 9, 6, 4, 2}},
    {8, {8, 4, 2, 1}, {16, 6, 4, 2}},
    {16, {16, 8, 4, 2, 1}, {16, 8, 6, 4, 2}},
    {32, {32, 16, 8, 4, 2, 1}, {16, 10, 8, 6, 4, 2}},
    {64, {64, 32, 16, 8, 4, 1}, {16, 10, 8, 6, 4, 2}},
};
const std::vector<RulerLevel> kCentimeterRulers = {
    {1, {1000, 500, 100}, {16, 6, 3}},
    {1, {100, 50, 10, 5}, {16, 6, 4, 2}},
    {1, {10, 5, 1}, {16, 6, 3}},
    {2, {20, 10, 2, 1}, {16, 9, 6, 3}},
    {10, {10, 5, 1}, {16, 6, 3}},
    {20, {20, 10, 2, 1}, {16, 12, 6, 3}},
    {100, {100, 50, 10, 5, 1}, {16, 12, 9, 6, 3}},
};
const std::vector<RulerLevel> kPointRulers = {
    {12, {110592, 13824, 1728}, {16, 6, 3}}, {12, {13824, 1728, 432}, {16, 6, 3}},
    {144, {1728, 144, 72}, {16, 6, 3}},      {12, {1728, 864, 144}, {16, 6, 3}},
    {24, {144, 24, 12}, {16, 6, 3}},         {144, {144, 72, 24, 12}, {16, 9, 6, 3}},
};
const std::vector<RulerLevel> kPixelsScale = {
    {1, {100000, 50000, 10000}, {16, 6, 3}},
    {1, {10000, 5000, 1000, 500}, {16, 12, 6, 3}},
    {1, {1000, 500, 100, 50}, {16, 12, 6, 3}},
    {1, {1000, 500, 100, 50}, {16, 12, 6, 3}},
    {1, {100, 50, 10}, {16, 6, 3}},
    {1, {10, 5, 1}, {16, 6, 3}},
};

// Counts the digits before the decimal point, 4 for 1234.5. The negated test also sends NaN and
// negative values to 1.
int Digits(double v) {
  double t = std::trunc(v);
  if (!(t >= 10)) return 1;
  int n = 0;
  while (t >= 1) {
    t = std::trunc(t / 10);
    ++n;
  }
  return n;
}

}  // namespace

std::span<const RulerLevel> RulerLevels(long units) {
  switch (units) {
    case 1: return kInchRulers;
    case 2: return kCentimeterRulers;
    case 3: return kPointRulers;
    default: return kPixelsScale;
  }
}

double PixelsPerUnit(long units, int32_t imageWidth, const SDKRationalC& xres, int64_t pageWidth) {
  if (pageWidth <= 0 || imageWidth <= 0 || xres.Den() == 0) return 0;
  const double perInch = double(imageWidth) * xres.Num() / xres.Den() / double(pageWidth);
  double p;
  switch (units) {
    case 1: p = perInch; break;
    case 2: p = perInch / 2.540005; break;
    case 3: p = perInch / 72.25433526; break;
    default: p = double(imageWidth) / double(pageWidth); break;
  }
  return std::isfinite(p) && p > 0 ? p : 0;
}

int ChooseRulerLevel(long units, double P, int32_t end) {
  auto levels = RulerLevels(units);
  if (!(P > 0)) return 0;
  const int digits = Digits(end / P);
  // Searches from the finest row down. For inches with P = 50 and end = 425 the label has one
  // digit and needs 11 pixels; divisors 64 and 32 put ticks under 2 pixels apart, and 16 fits with
  // 3.125.
  for (int i = static_cast<int>(levels.size()) - 1; i >= 1; --i) {
    const RulerLevel& l = levels[static_cast<size_t>(i)];
    const double e = P / l.divisor;
    if (std::trunc(l.steps.front() * e) >= 9.0 * digits + 2 && l.steps.back() * e >= 2) return i;
  }
  return 0;
}

std::vector<RulerTick> RulerTicks(long units, double P, int32_t start, int32_t end) {
  std::vector<RulerTick> ticks;
  if (!(P > 0) || !std::isfinite(P) || end <= start) return ticks;
  const RulerLevel& l = RulerLevels(units)[static_cast<size_t>(ChooseRulerLevel(units, P, end))];
  const double e = P / l.divisor;
  const long d = l.steps.back();
  // Ticks closer than half a pixel would be a smear, and their count could
  // be unbounded for a page far larger than the image.
  if (d * e < 0.5) return ticks;
  long k = static_cast<long>(std::trunc(start / e));
  // Rounds k up to a multiple of d, so that class tests hold: 7 with d = 5 becomes 10.
  k = (k + d - 1) / d * d;
  for (double pos = k * e; pos <= end; pos += d * e, k += d) {
    const int32_t x = static_cast<int32_t>(std::trunc(pos + 0.5));
    // Rounding and the inclusive loop bound can yield a pixel outside the range, which is dropped
    // here.
    if (x < start || x >= end) continue;
    // Finds the largest step dividing k. With steps 16, 8, 4, 2, 1, k = 24 is class 1, while k =
    // 48 is class 0 and labeled 3.
    size_t j = 0;
    while (j + 1 < l.steps.size() && k % l.steps[j] != 0) ++j;
    RulerTick t{x, k, static_cast<int>(j), l.lengths[j], x != start, std::nullopt};
    if (j == 0) t.label = std::labs(k) / l.divisor;
    ticks.push_back(t);
  }
  return ticks;
}

// For 12 at x = 100 the columns are 101 and 106. A minus sign is not given a column.
std::vector<int32_t> HorizontalLabelColumns(int32_t x, long number) {
  std::vector<int32_t> cols;
  int32_t c = x - 4;
  for (char ch : std::to_string(std::labs(number))) {
    c += ch == '1' ? 5 : 6;
    cols.push_back(c);
    if (ch == '1') c -= 1;
  }
  return cols;
}

}  // namespace vz::dialogs::preview
