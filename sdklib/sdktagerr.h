// Error codes raised by the tag machinery; failures travel as SDKErrorC
// carrying a negative ISIS code, as everywhere in the driver.
#pragma once

#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace sdktagerr {
constexpr int32_t kNoMemory = PIX_ERR_MEMORY;
constexpr int32_t kParam = PIX_ERR_PARAM;
constexpr int32_t kNoTag = PIX_ERR_NOTAG;
constexpr int32_t kWrite = PIX_ERR_INIWRITE;

[[noreturn]] inline void Raise(int32_t code) { SDKThrow(code); }
}  // namespace sdktagerr
