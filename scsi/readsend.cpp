/*
 * Maps gamma settings to a table's side and colour, and gamma values to table bytes.
 */
#include "scsi/readsend.h"

#include <algorithm>

namespace vz {

GammaTarget GammaTargetOf(long gammaColor) {
  if (gammaColor < 0 || gammaColor > 11) return GammaTarget{0, 0};
  // Value 7 gives back side, colour 1.
  return GammaTarget{gammaColor < 6 ? 1 : 0, static_cast<int>(gammaColor % 6)};
}

std::uint8_t GammaByte(long value) { return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L)); }

}  // namespace vz
