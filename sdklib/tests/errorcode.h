// The error code a call throws, for tests that check which one it is.
#pragma once

#include <cstdint>
#include <functional>

#include "isis/sdktype.h"

// The SDKErrorC code that f throws, or 0 when it returns.
inline int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}
