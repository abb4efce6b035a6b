// The out-of-memory report: the box that a failed allocation of the driver
// shows with the size asked for, and the driver's operator new that calls it.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "isis/sdkprint.h"
#include "isis/sdkprompt.h"
#include "sdklib/sdkdrvr.h"

namespace {
// Set while this thread puts up the out-of-memory box, so that an allocation
// failing inside it is not reported again.
thread_local bool t_bReportingOutOfMemory = false;

// Writes the localised text with its "%d" replaced by the size. The text
// comes from a file and is never used as a format.
void OutOfMemoryText(size_t size, char* out, size_t outSize) {
  char localised[256];
  SDKLocalize("MERVIK: Out of Memory (allocation size %d)", localised, sizeof localised);
  char number[24];
  const auto [end, ec] = std::to_chars(number, number + sizeof number, size);
  *end = '\0';
  const char* mark = std::strstr(localised, "%d");
  if (!mark) {
    std::snprintf(out, outSize, "%s", localised);
    return;
  }
  std::snprintf(out, outSize, "%.*s%s%s", static_cast<int>(mark - localised), localised, number, mark + 2);
}
}  // namespace

void* SDKOutOfMemory(size_t size) {
  if (t_bReportingOutOfMemory) return nullptr;
  t_bReportingOutOfMemory = true;
  SDKDebugPrintUnknown("MERVIK: Out of Memory (allocation size %llu)", static_cast<unsigned long long>(size));
  char text[400], caption[128];
  OutOfMemoryText(size, text, sizeof text);
  SDKLocalize("MERVIK Error", caption, sizeof caption);
  try {
    SDKPrompt(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
  } catch (...) {  // the box itself could not be had
  }
  t_bReportingOutOfMemory = false;
  return nullptr;
}

// The driver's allocations come here, so that a failed one is reported with
// the size asked for before it ends in std::bad_alloc (reported as -4500).
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  if (void* memory = std::malloc(size)) return memory;
  SDKOutOfMemory(size);
  throw std::bad_alloc();
}
