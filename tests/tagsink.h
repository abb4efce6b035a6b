// The application's end of the driver chain in a test: the driver forwards
// each page's image tags to it. Only the description of the image is kept.
#pragma once

#include <cstdint>
#include <map>

#include "isis/sdkisis.h"

namespace vztest {

struct TagSink {
  std::map<uint16_t, int32_t> longs;
  static int32_t Entry(uintptr_t handle, uint32_t message, uintptr_t lParam1, void* lParam2) {
    auto* sink = reinterpret_cast<TagSink*>(handle);
    if (sink && message == PIX_TAG_SET_LONG && (lParam1 >> 16) == 0)
      sink->longs[static_cast<uint16_t>(lParam1)] = static_cast<int32_t>(reinterpret_cast<intptr_t>(lParam2));
    return 0;
  }
  int32_t Long(uint16_t tag, int32_t fallback = -1) const {
    const auto it = longs.find(tag);
    return it == longs.end() ? fallback : it->second;
  }
};

}  // namespace vztest
