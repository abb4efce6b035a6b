/*
 * Formats printf-style trace lines into a stack buffer, cut at 511 characters, and passes them to
 * one process-wide sink.
 */
#include "sdklib/sdktagtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace sdktrace {
namespace {
std::atomic<SinkFn> g_sink{nullptr};
}

void SetSink(SinkFn sink) { g_sink.store(sink); }

void Print(unsigned category, const char* fmt, ...) {
    // Loaded once, so a concurrent SetSink(nullptr) cannot clear the pointer between the test and
    // the call.
    SinkFn sink = g_sink.load();
    if (!sink) return;
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    sink(category, line);
}
}  // namespace sdktrace
