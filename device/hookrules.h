// Arithmetic of the message hooks' corrections, kept apart so that it can be
// checked without a driver.
#pragma once

#include <cstdint>

#include "device/geometry.h"  // MarginPixels
#include "device/marginpixels.h"

namespace vz {

// Number of width or length choices from minimum to maximum in steps; a
// zero or negative step, or a maximum below the minimum, leaves the minimum
// as the only choice. Bounded by the 16-bit count of the message.
uint16_t ExtentChoiceCount(int32_t minimum, int32_t maximum, int32_t step);
// Choice n of that list; 0xFFFE the maximum and 0xFFFF the minimum. Values
// past the end stay at the last choice.
int32_t ExtentChoiceValue(uint16_t index, int32_t minimum, int32_t maximum, int32_t step);

}  // namespace vz
