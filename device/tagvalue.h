// A tag's value as the driver's own code reads it: a long at an index (the
// first by default), and a resolution in whole dots per inch.
#pragma once

#include "sdklib/sdktags.h"

inline long Long(SDKTagBaseC& tag, long index = 0) { return tag.GetLong(index); }
inline long Resolution(SDKTagBaseC& tag) { return static_cast<long>(tag.GetRational(0)); }
