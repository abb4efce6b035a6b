/*
 * Accepts a Still Image entry only when its description equals one of two exact strings, tracing
 * the verdict when driver logging is on, and passes debug text to the debugger.
 */
#include "scsi/sdkscannerdev.h"

#include <cstdio>
#include <cstring>

bool SDKScannerDeviceC::MatchSTI(const void* entry) {
  if (!entry) return false;
  const auto* device = static_cast<const SDKStiDeviceEntry*>(entry);
  // The extra zeroed byte ends a description that fills its whole field.
  char description[sizeof device->szDescription + 1] = {};
  std::memcpy(description, device->szDescription, sizeof device->szDescription);
  const bool accepted =
      std::strcmp(description, "ZERIN VZ-5280CII SCSI") == 0 || std::strcmp(description, "ZERIN VZ-5280CII USB") == 0;
  if (IsDriverLogOn()) {
    char line[192];
    std::snprintf(line, sizeof line, "MatchSTI \"%s\"", description);
    WriteLogFile(line);
    if (!accepted) WriteLogFile("MatchSTI return false");
  }
  return accepted;
}

void SDKScannerDeviceC::DebugOutput(const char* text) { OutputDebugStringA(text); }
