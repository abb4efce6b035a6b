// The scan engine's names for the ISIS codes it raises or passes on. They are
// the codes of isis/sdkisis.h under the engine's own spelling.
#pragma once

#include "isis/sdkisis.h"

namespace sdk {

inline constexpr int kErrNoPage = PIX_ERR_NOPAGE;
inline constexpr int kErrTimeout = PIX_ERR_TIMEOUT;
inline constexpr int kErrSoftware = PIX_ERR_SOFTWARE;
inline constexpr int kErrBatchSep = PIX_ERR_BATCHSEP;
inline constexpr int kErrNoMemory = PIX_ERR_MEMORY;
inline constexpr int kErrEndZone = PIX_ERR_ENDZONE;
inline constexpr int kErrCancel = PIX_ERR_CANCEL;

}  // namespace sdk
