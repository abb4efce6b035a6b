// Trace host on Windows: settings from SETSCAN.INI section "Scanner",
// output to the debugger when no trace file is named.
#include <windows.h>

#include "isis/sdkprint.h"

SDKDebugHost SDKDebugDefaultHost() {
  SDKDebugHost host;
  host.ReadMask = [] { return static_cast<int32_t>(GetPrivateProfileIntA("Scanner", "SDKDebug", 0, "SETSCAN.INI")); };
  host.ReadFileName = [] {
    char name[261] = {};
    GetPrivateProfileStringA("Scanner", "SDKDebugFile", "", name, sizeof name, "SETSCAN.INI");
    return std::string(name);
  };
  host.DebuggerOutput = [](const char* text) { OutputDebugStringA(text); };
  host.CurrentThreadId = [] { return static_cast<uint32_t>(GetCurrentThreadId()); };
  return host;
}
