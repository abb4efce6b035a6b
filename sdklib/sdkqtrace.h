// Trace calls of the scan engine's portable core (queues, messages, fix-up
// stages), written to the framework's trace log. TraceEnabled lets a caller
// skip building a line that would not be written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isis/sdkprint.h"

namespace sdk {

enum TraceCategory : int {
  kTraceUnknown = SDK_DEBUG_UNKNOWN,
  kTraceIsisMsg = SDK_DEBUG_ISIS_MSG,
  kTraceScanApp = SDK_DEBUG_SCAN_APP,
  kTraceScanThread = SDK_DEBUG_SCAN_THRD,
  kTraceFilterThread = SDK_DEBUG_FILT_THRD,
  kTraceAll = SDK_DEBUG_ALWAYS,
};

inline bool TraceEnabled(int category) { return SDKDebugEnabled(category); }
void Trace(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void TraceDump(int category, const char* description, const void* data, std::size_t length) {
  SDKDebugDump(category, description, data, length);
}

}  // namespace sdk
