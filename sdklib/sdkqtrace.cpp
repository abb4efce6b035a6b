/*
 * Writes a printf-style trace line, touching the arguments only when the category is enabled.
 */
#include "sdklib/sdkqtrace.h"

#include <cstdarg>

namespace sdk {

void Trace(int category, const char* format, ...) {
  if (!SDKDebugEnabled(category)) return;
  va_list args;
  va_start(args, format);
  SDKDebugPrintV(category, format, args);
  va_end(args);
}

}  // namespace sdk
