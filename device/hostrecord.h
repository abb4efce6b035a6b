// The process-wide record of the host program and its switches, the
// driver's settings section and the small file and folder helpers of the
// settings. Written under a lock; every driver object of the process reads
// the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/hostswitches.h"

namespace vz {

// The driver's section of SETSCAN.INI: the module's base name.
const std::string& DriverSection();
void InitDriverSection(void* module);
int ReadDriverIniInt(const char* key, int fallback);

// Identifies the host and reads its switches; returns the application index.
int GetAppIndex();
// Runs GetAppIndex the first time a driver object is made in the process.
void RecogniseHostOnce();
bool AreAppSwitchesRead();
void SetAppSwitchesRead();
bool HostSwitchOn(HostSwitch s);
std::string HostExePath();
bool HostBatchSepFlag();
bool ReadBatchSepFlag();
long SetBatchSepFlag(uint8_t value);

// The version item of a file's version resource; false with the error.
bool GetFileVersionString(const char* file, const char* item, std::string& text, unsigned long* error);
// ProgramFilesDir plus the maker's folder of a kind (0 maker, 1 shared
// files, 2 help); 0 or the registry error.
long GetMakerFolder(char* buffer, size_t size, int kind);
// The answer of an already loaded suinfo.dll, else 1.
int SuIsMultiStartChecked();

}  // namespace vz
