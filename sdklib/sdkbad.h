// The trace line of a default operation that a driver was expected to
// replace: "bad; called <Class>::<Op>".
#pragma once

#include "isis/sdkprint.h"

#define SDK_BAD_CALL(cls, op) SDKDebugPrintUnknown("bad; called " cls "::" op)
