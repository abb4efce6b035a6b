/*
 * Formats each line once, cut to 511 characters, for the debugger and then the sink.
 */
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "stibridge/bridgetrace.h"

namespace {
std::atomic<BridgeTraceSink> g_sink{nullptr};
}

void SetBridgeTraceSink(BridgeTraceSink sink) { g_sink = sink; }

void BridgeTrace(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutputDebugStringA(line);
  // One atomic read serves both the null test and the call.
  if (BridgeTraceSink sink = g_sink) sink(line);
}
