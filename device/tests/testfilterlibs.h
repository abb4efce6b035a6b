// The outside image libraries' entry points for the filter tests: natively
// built from their portable cores, under Windows the real DLLs loaded by
// name from the program's folder. The same tests run on both.
#pragma once

#include "device/filterlibs.h"

namespace vzdev::testing {

// Every entry bound, as a driver sees them when all libraries load.
FilterLibs TestFilterLibs();

}  // namespace vzdev::testing
