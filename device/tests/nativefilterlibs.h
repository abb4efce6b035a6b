// The outside image libraries' entry points built natively from their
// portable cores, so that the filter pipeline runs on the same algorithms
// as under Windows without loading any DLL.
#pragma once

#include "device/filterlibs.h"

namespace vzdev::testing {

// Every entry bound, as a driver sees them when all libraries load.
FilterLibs NativeFilterLibs();

}  // namespace vzdev::testing
