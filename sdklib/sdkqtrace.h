// Trace hook of the portable scan-engine core (queues, messages, fix-up
// stages). The core has no file or debugger output of its own: the driver
// installs a sink at load time that forwards to its trace log. Lines are only
// formatted when a sink is installed and the category is switched on, so an
// idle trace costs one atomic load per call.
#pragma once

#include <cstdint>

namespace sdk {

// Trace categories (bits), as in the driver's trace log.
enum TraceCategory : int {
  kTraceUnknown = 1,
  kTraceScsiCmd = 2,
  kTraceScsiData = 4,
  kTraceIsisMsg = 8,
  kTraceScanApp = 16,
  kTraceScanThread = 32,
  kTraceFilterThread = 64,
  kTraceAll = -1,
};

using TraceSink = void (*)(int category, const char* line);

// Installs the sink (null removes it) and the mask of categories it wants.
void SetTraceSink(TraceSink sink, std::uint32_t mask);
bool TraceEnabled(int category) noexcept;
void Trace(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A hex dump of a block, one "description" header line then 16 bytes a line.
void TraceDump(int category, const char* description, const void* data, std::size_t length);

}  // namespace sdk
