// The outside libraries' filter entry points as the driver binds them now:
// the libraries may have been loaded or freed since the last page.
#pragma once

#include "device/filterlibs.h"

vzdev::FilterLibs BoundDriverFilterLibs();
