// How the scan cycle reads its sheets when each is read whole before a side
// goes out (blank sides skipped, a patch code or the page width looked for).
// Portable: the scan commands, the separation rules and the transfer sizes
// take it too.
#pragma once

#include <cstdint>

namespace vz {

enum class BlankSkipReadMode : int32_t {
  Direct = 0,      // each side read from the scanner as it is delivered
  ToBuffer = 1,    // the next sheet is read whole before a side goes out
  FromBuffer = 2,  // the held sheet's sides are being served
  UsedUp = 3,      // both sides of the held sheet served: the next one is due
};

// The mode's number in the driver log.
constexpr int LogValue(BlankSkipReadMode m) { return static_cast<int>(m); }

}  // namespace vz
