// The process-wide driver log (KORVAN.LOG) and the settings-file backup.
#pragma once

#include "device/logfile.h"

namespace vz {

DriverLogFile& DriverLog();
// One ISISMSG line of a message entering (result null) or leaving.
void LogMessage(uint32_t message, uintptr_t arg1, const void* arg2, const int32_t* result);
// Copies a settings file found along the search path to <temp>\<base>.BAK,
// keeping ten older copies .BA0 (newest) to .BA9; true when copied.
bool BackupIniFile(const char* fileName);

}  // namespace vz
