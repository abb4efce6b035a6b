// Bytes a data message makes only when they are taken: its producer keeps
// them in memory of its own, in another layout (a duplex sheet's stream,
// whose side is split out on the way to the application's buffer).
#pragma once

#include <cstdint>

#include "sdklib/sdkkernels.h"

class SDKDataSourceC {
 public:
  virtual ~SDKDataSourceC() = default;
  // Writes bytes [offset, offset + n) of the message's data to dst; false
  // when they can no longer be had (the producer's memory ran out).
  virtual bool CopyOut(std::uint8_t* dst, std::uint64_t offset, std::uint64_t n) const = 0;
  // The same bytes, each inverted. A source that copies them itself does
  // both in one pass over the destination.
  virtual bool CopyOutInverted(std::uint8_t* dst, std::uint64_t offset, std::uint64_t n) const {
    if (!CopyOut(dst, offset, n)) return false;
    sdk::InvertBytes(dst, static_cast<std::size_t>(n));
    return true;
  }
};
