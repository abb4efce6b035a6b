/*
 * Passes trace lines to one process-wide sink, held in an atomic pointer; without a sink, lines
 * are dropped.
 */
#include "scsi/cmdtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
std::atomic<CmdTraceSinkFn> g_sink{nullptr};
}

// Returns the previous sink so that a caller can put it back.
CmdTraceSinkFn SetCmdTraceSink(CmdTraceSinkFn sink) { return g_sink.exchange(sink); }

CmdTraceSinkFn GetCmdTraceSink() { return g_sink.load(); }

void CmdTrace(int32_t category, const std::string& line) {
  // One load serves both test and call, so a concurrent change cannot make the pointer null in
  // between.
  CmdTraceSinkFn sink = g_sink.load();
  if (!sink) return;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  sink(category, text.c_str());
}

void CmdTracef(int32_t category, const char* format, ...) {
  if (!g_sink.load()) return;  // formatting costs nothing when nobody listens
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it works on a copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  CmdTrace(category, text);
}
