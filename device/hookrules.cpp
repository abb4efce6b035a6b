/*
 * Turns a range and a step into a numbered choice list, the value lookup taking its last index
 * from the count so that the two agree.
 */
#include "device/hookrules.h"

#include <algorithm>

namespace vz {

uint16_t ExtentChoiceCount(int32_t minimum, int32_t maximum, int32_t step) {
  if (step <= 0 || maximum < minimum) return 1;
  // 64 to 3024 by 32 gives 93 choices ending at 3008.
  const int64_t count = (int64_t{maximum} - minimum) / step + 1;
  return static_cast<uint16_t>(std::min<int64_t>(count, 0xFFFF));
}

int32_t ExtentChoiceValue(uint16_t index, int32_t minimum, int32_t maximum, int32_t step) {
  if (index == 0xFFFE) return std::max(minimum, maximum);
  if (index == 0xFFFF) return minimum;
  const int64_t last = ExtentChoiceCount(minimum, maximum, step) - 1;
  const int64_t n = std::min<int64_t>(index, last);
  return static_cast<int32_t>(minimum + n * std::max(step, 0));
}

}  // namespace vz
