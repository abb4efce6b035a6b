// The localised form of an English text, from the ISIS localisation library.
#include <cstdio>

#include "platform/isisrt.h"
#include "sdklib/sdkdrvr.h"

// Falls back to the English text when the lookup finds nothing, and to an empty string for null;
// snprintf cuts the result to fit size.
void SDKLocalize(const char* english, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  int32_t length = 0;
  const void* entry = english ? PixLocLookup(english, &length) : nullptr;
  if (entry && length > 0) {
    char local[1024];
    const int32_t n = length < static_cast<int32_t>(sizeof local) ? length : static_cast<int32_t>(sizeof local);
    PixLocCopy(local, entry, n);
    // Overwrites the last copied byte, so local is terminated even when the entry was cut at 1024
    // bytes.
    local[n - 1] = '\0';
    std::snprintf(buffer, size, "%s", local);
  } else {
    std::snprintf(buffer, size, "%s", english ? english : "");
  }
}
