// ISIS error codes that the scan engine raises or passes on. Failures travel
// as thrown negative int codes.
#pragma once

namespace sdk {

inline constexpr int kErrNoPage = -4401;
inline constexpr int kErrTimeout = -4410;
inline constexpr int kErrSoftware = -4433;
inline constexpr int kErrBatchSep = -4464;
inline constexpr int kErrNoMemory = -4500;
inline constexpr int kErrEndZone = -4522;
inline constexpr int kErrCancel = -4526;

}  // namespace sdk
