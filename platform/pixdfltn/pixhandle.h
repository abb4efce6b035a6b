// In-process driver handles of the default-driver library: a handle wraps
// one driver entry and, once started, its instance; a chain handle is the
// first driver of a chain opened by name and owns the drivers behind it;
// zones run the stack, page and zone levels on a handle.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace pixrt {

// The handle value given to callers is the address of `instance`, the
// first member: callers read it as the driver's link record (entry first,
// driver handle third).
struct DriverHandle {
  SDKDriverLink instance{};  // the started instance (hDriver != 0)
  SDKEntryProc entry = nullptr;
  HMODULE module = nullptr;                          // loaded by name for a chain, else null
  std::vector<std::unique_ptr<DriverHandle>> chain;  // drivers behind this one, in order

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) const {
    if (!entry || !instance.hDriver) return PIX_ERR_PARAM;
    return entry(instance.hDriver, message, lParam1, lParam2);
  }
};

struct Zone {
  DriverHandle* handle = nullptr;
  SDKDriverLink levels[3]{};  // links answered by the stack, page and zone levels
  int opened = 0;
};

}  // namespace pixrt
