// A stand-in outside library for the driver's tests: it exports a few of the
// names the driver binds (panel link, vtqmisc and vtqinfo entry points) and appends
// one line per call to the file named by VZ_TESTOUTSIDE_LOG.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void Record(const char* format, ...) {
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("VZ_TESTOUTSIDE_LOG", path, sizeof path)) return;
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

// A panel link that fails inside the call when VZ_TESTOUTSIDE_FAIL names it.
bool Fails(const char* name) {
  char failing[64] = {};
  return GetEnvironmentVariableA("VZ_TESTOUTSIDE_FAIL", failing, sizeof failing) && std::strcmp(failing, name) == 0;
}

EXPORT int32_t RegisterDriver() {
  Record("RegisterDriver");
  if (Fails("RegisterDriver")) throw 1;
  return 7;
}
EXPORT int32_t AttachPanel(int32_t h) {
  Record("AttachPanel(%d)", h);
  return 0;
}
EXPORT int32_t DetachPanel(int32_t h) {
  Record("DetachPanel(%d)", h);
  return 0;
}
EXPORT int32_t UnregisterDriver(int32_t h) {
  Record("UnregisterDriver(%d)", h);
  return 0;
}
EXPORT int32_t SendMeToPanel(int32_t h, const char* path) {
  Record("SendMeToPanel(%d, %s)", h, path ? "path" : "null");
  return 0;
}
EXPORT int32_t SetSimulationMode(int32_t h, int32_t on) {
  Record("SetSimulationMode(%d, %d)", h, on);
  return 0;
}
EXPORT int32_t SendScsiIdToPanel(int32_t h, int32_t adapter, int32_t target) {
  Record("SendScsiIdToPanel(%d, %d, %d)", h, adapter, target);
  return 0;
}
EXPORT int32_t SendInterfaceToPanel(int32_t h, int32_t layer, int32_t kind, const char* name, const char* internal,
                                    uint32_t maxTransfer) {
  Record("SendInterfaceToPanel(%d, %d, %d, %s, %s, %u)", h, layer, kind, name ? name : "null",
         internal ? internal : "null", maxTransfer);
  return 0;
}
EXPORT int32_t LockSTI(int32_t takeBack, int32_t timeout) {
  Record("LockSTI(%d, %d)", takeBack, timeout);
  return 0;
}
EXPORT int32_t GetPanelStatusInfo() { return 0; }
EXPORT int32_t SendDriverStatus(int32_t h, int32_t status, int32_t detail) {
  Record("SendDriverStatus(%d, %d, %d)", h, status, detail);
  return 0;
}
EXPORT uint32_t GetScsiMaxTransferSize(int32_t adapter) {
  Record("GetScsiMaxTransferSize(%d)", adapter);
  return 40000;
}
EXPORT int32_t VtqInfo_Initialize(int32_t flags) {
  Record("VtqInfo_Initialize(%d)", flags);
  return 0;
}
EXPORT int32_t VtqInfo_RegisterPathA(int32_t kind, int32_t flag) {
  Record("VtqInfo_RegisterPathA(%d, %d)", kind, flag);
  return 0;
}
EXPORT int32_t VtqInfo_SetIsisDriverHandle(uintptr_t handle) {
  Record("VtqInfo_SetIsisDriverHandle(%llu)", static_cast<unsigned long long>(handle));
  return 0;
}
EXPORT int32_t VtqInfo_DialogBoxA(HWND owner, int32_t kind, int32_t language, int32_t flags) {
  Record("VtqInfo_DialogBoxA(%p, %d, %d, %d)", static_cast<void*>(owner), kind, language, flags);
  return 0;
}
EXPORT int32_t VtqInfo_Uninitialize(int32_t flags) {
  Record("VtqInfo_Uninitialize(%d)", flags);
  return 0;
}
