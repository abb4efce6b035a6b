// Trace output of the tag machinery. The portable code writes through a
// process-wide sink that the driver points at its trace log (and tests at a
// recorder); with no sink set the lines are dropped.
#pragma once

namespace sdktrace {
constexpr unsigned kUnknown = 1;   // UNKNOWN
constexpr unsigned kIsisMsg = 8;   // ISIS_MSG
constexpr unsigned kScanApp = 16;  // SCAN_APP

using SinkFn = void (*)(unsigned category, const char* text);
void SetSink(SinkFn sink);
void Print(unsigned category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
}  // namespace sdktrace
