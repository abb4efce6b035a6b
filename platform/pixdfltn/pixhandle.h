// In-process driver handles of the default-driver library: a handle wraps
// one driver entry and, once started, its instance; a handle may own a chain
// of further drivers opened by name; zones run the stack, page and zone
// levels on a handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/sdkisis.h"
#include "sdklib/sdktype.h"

namespace pixrt {

struct DriverHandle {
  SDKEntryProc entry = nullptr;
  SDKDriverLink instance{};            // the started instance (hDriver != 0)
  HMODULE module = nullptr;            // loaded by name for a chain, else null
  std::vector<std::unique_ptr<DriverHandle>> chain;   // drivers behind this one, in order

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) const {
    if (!entry || !instance.hDriver) return PIX_ERR_PARAM;
    return entry(instance.hDriver, message, lParam1, lParam2);
  }
};

struct Zone {
  DriverHandle* handle = nullptr;
  SDKDriverLink levels[3]{};           // links answered by the stack, page and zone levels
  int opened = 0;
};

}  // namespace pixrt
