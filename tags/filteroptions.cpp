/*
 * Pure value rules for the filter and bar-code tags: each result depends on the arguments alone,
 * and no call changes anything that another reads.
 */
#include "tags/filteroptions.h"

#include <algorithm>

namespace vz::tags {
namespace {

struct BarType {
  std::int32_t type;
  std::uint32_t bit;
};
// Pairs a tag value with its mask bit; row order is the order of the written list.
constexpr BarType kBarTypes[] = {{4, 0x1},   {3, 0x2},   {15, 0x4},  {12, 0x8},   {18, 0x10}, {1, 0x20},
                                 {14, 0x40}, {13, 0x80}, {2, 0x100}, {21, 0x200}, {22, 0x400}};
constexpr std::uint32_t kAllTypes = 2047;

}  // namespace

std::int32_t SoftwareFeaturesValue(const FilterOptionKeys& keys) {
  if (keys.allFeatures != 0) return 3;
  std::int32_t value = 0;
  if (keys.customFilters & 1) value |= 2;
  if (keys.rotation != 0 && keys.softwareRotation == 1) value |= 1;
  return value;
}

bool CustomFilterAvailable(const FilterOptionKeys& keys, std::int32_t bitsPerSample, std::int32_t samplesPerPixel) {
  return (keys.customFilters & 1) && bitsPerSample == 1 && samplesPerPixel == 1;
}

bool FilterEnableRunsConfiguration(std::int32_t value, std::int32_t parametersLength, bool ignoreAvailable) {
  return value == 1 && parametersLength <= 55 && !ignoreAvailable;
}

std::vector<std::int32_t> BarTypeList(std::uint32_t mask, const std::vector<std::int32_t>& oldValues,
                                      std::size_t defaultLength, bool noBarcodesChecked) {
  // Must come before the list is built, so that a full mask adds no table types.
  if (noBarcodesChecked && mask == kAllTypes) mask = 0;
  const bool had8 = std::find(oldValues.begin(), oldValues.end(), 8) != oldValues.end();
  std::vector<std::int32_t> list;
  for (const BarType& t : kBarTypes)
    if (mask & t.bit) list.push_back(t.type);
  if (had8) list.push_back(8);
  // Only pads, never cuts. Mask 0x5 with an old 8 and a default length of 5 gives 4, 15, 8, 0, 0.
  if (list.size() < defaultLength) list.resize(defaultLength, 0);
  return list;
}

}  // namespace vz::tags
