#include "sdklib/sdkqtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace sdk {
namespace {
std::atomic<TraceSink> g_sink{nullptr};
std::atomic<std::uint32_t> g_mask{0};
}  // namespace

void SetTraceSink(TraceSink sink, std::uint32_t mask) {
  g_mask.store(mask, std::memory_order_relaxed);
  g_sink.store(sink, std::memory_order_release);
}

bool TraceEnabled(int category) noexcept {
  if (g_sink.load(std::memory_order_relaxed) == nullptr) return false;
  return category == kTraceAll ||
         (g_mask.load(std::memory_order_relaxed) & static_cast<std::uint32_t>(category)) != 0;
}

void Trace(int category, const char* format, ...) {
  if (!TraceEnabled(category)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (TraceSink sink = g_sink.load(std::memory_order_acquire)) sink(category, line);
}

void TraceDump(int category, const char* description, const void* data, std::size_t length) {
  if (!TraceEnabled(category)) return;
  Trace(category, "%s: %lu bytes", description, static_cast<unsigned long>(length));
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t row = 0; row < length; row += 16) {
    char line[16 * 3 + 16];
    int n = std::snprintf(line, sizeof line, "%04lx:", static_cast<unsigned long>(row));
    for (std::size_t i = row; i < row + 16 && i < length; ++i)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %02x", bytes[i]);
    Trace(category, "%s", line);
  }
}

}  // namespace sdk
