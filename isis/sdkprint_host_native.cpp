// Trace host of the native build: no settings file, so the mask is 0 until a
// test sets a host of its own.
#include <cstdio>
#include <functional>
#include <thread>

#include "isis/sdkprint.h"

SDKDebugHost SDKDebugDefaultHost() {
  SDKDebugHost host;
  host.ReadMask = [] { return int32_t{0}; };
  host.ReadFileName = [] { return std::string(); };
  host.DebuggerOutput = [](const char* text) { std::fputs(text, stderr); };
  host.CurrentThreadId = [] { return static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())); };
  return host;
}
