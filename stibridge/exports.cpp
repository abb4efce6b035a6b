// The exports of stibridge.dll. One source for both builds: compiled with
// VZ_BRIDGE_AT_LOAD for the build that starts itself (the adjustment tool's),
// without it for the build started by StartASPI32 (the panel program's).
#include <windows.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "isis/stibridge.h"
#include "stibridge/bridgetrace.h"
#include "stibridge/srbemulation.h"
#include "stibridge/wnaspi32.h"

namespace {

HMODULE g_hModule = nullptr;
// Guards the bridge object: the exports may be called from several threads.
std::mutex g_lock;
std::unique_ptr<CWNASPI32> g_pBridge;

// At process exit the libraries the object holds may be unloaded already:
// the object is then left as it is.
void DropBridge(LPVOID reserved) {
  if (reserved == nullptr)
    g_pBridge.reset();
  else
    (void)g_pBridge.release();
}

#ifdef VZ_BRIDGE_AT_LOAD

std::once_flag g_probed;

// The scanner is looked for on the first call, not while the library is
// being loaded: the probe may wait for the device lock and load libraries.
CWNASPI32& Bridge() {
  std::call_once(g_probed, [] {
    if (!g_pBridge->Start(nullptr)) g_pBridge->LoadPassThrough();
  });
  return *g_pBridge;
}

// Either side's system library is on this machine (found, not loaded).
bool EitherLibraryThere() {
  char path[MAX_PATH];
  const std::string sti = CLibrary::SystemPath(CSTIIF::kLibraryName);
  if (GetFileAttributesA(sti.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return SearchPathA(nullptr, "WNASPI32.DLL", nullptr, MAX_PATH, path, nullptr) != 0;
}

#else

// Whether [p, p + size) is committed memory of this process with the given access.
bool IsMemory(const void* p, size_t size, bool write) {
  if (p == nullptr) return false;
  const auto* at = static_cast<const uint8_t*>(p);
  const uint8_t* end = at + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION mbi{};
    if (VirtualQuery(at, &mbi, sizeof mbi) == 0 || mbi.State != MEM_COMMIT) return false;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD readable = writable | PAGE_READONLY | PAGE_EXECUTE_READ;
    if ((mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(mbi.Protect & (write ? writable : readable))) return false;
    at = static_cast<const uint8_t*>(mbi.BaseAddress) + mbi.RegionSize;
  }
  return true;
}

#endif

}  // namespace

extern "C" {

#ifdef VZ_BRIDGE_AT_LOAD

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_hModule = instance;
      // A machine with neither side cannot work: the load fails at once.
      if (!EitherLibraryThere()) return FALSE;
      g_pBridge = std::make_unique<CWNASPI32>(true);
      break;
    case DLL_PROCESS_DETACH: DropBridge(reserved); break;
    default: break;
  }
  return TRUE;
}

DWORD __cdecl GetASPI32SupportInfo() {
  CWNASPI32& b = Bridge();
  if (b.HasPassThrough()) return b.Pass().supportInfo();
  return b.IsStarted() ? (DWORD(SS_COMP) << 8) | 1 : DWORD(SS_NO_ADAPTERS) << 8;
}

DWORD __cdecl SendASPI32Command(void* srb) {
  CWNASPI32& b = Bridge();
  if (b.HasPassThrough()) return b.Pass().send(srb);
  std::lock_guard locked(g_lock);
  return b.Send(srb);
}

BOOL __cdecl GetASPI32Buffer(ASPI32BUFF* buffer) {
  CWNASPI32& b = Bridge();
  return b.HasPassThrough() && b.Pass().getBuffer ? b.Pass().getBuffer(buffer) : FALSE;
}

BOOL __cdecl FreeASPI32Buffer(ASPI32BUFF* buffer) {
  CWNASPI32& b = Bridge();
  return b.HasPassThrough() && b.Pass().freeBuffer ? b.Pass().freeBuffer(buffer) : FALSE;
}

BOOL __cdecl TranslateASPI32Address(DWORD* path, DWORD* devnode) {
  CWNASPI32& b = Bridge();
  return b.HasPassThrough() && b.Pass().translate ? b.Pass().translate(path, devnode) : FALSE;
}

DWORD __cdecl GetASPI32DllVersion() {
  CWNASPI32& b = Bridge();
  return b.HasPassThrough() && b.Pass().version ? b.Pass().version() : 0;
}

#else  // started on request

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      BridgeTrace("DLL_PROCESS_ATTACH\r\n");
      g_hModule = instance;
      g_pBridge.reset();
      break;
    case DLL_PROCESS_DETACH:
      BridgeTrace("DLL_PROCESS_DETACH\r\n");
      DropBridge(reserved);
      break;
    case DLL_THREAD_ATTACH: BridgeTrace("DLL_THREAD_ATTACH\r\n"); break;
    case DLL_THREAD_DETACH: BridgeTrace("DLL_THREAD_DETACH\r\n"); break;
    default: break;
  }
  return TRUE;
}

DWORD __cdecl GetASPI32SupportInfo() {
  std::lock_guard locked(g_lock);
  return g_pBridge ? (DWORD(SS_COMP) << 8) | 1 : DWORD(SS_ERR) << 8;
}

DWORD __cdecl SendASPI32Command(void* srb) {
  std::lock_guard locked(g_lock);
  if (!g_pBridge) return RefuseSrb(srb, SS_ERR, [](void* event) { SetEvent(static_cast<HANDLE>(event)); });
  return g_pBridge->Send(srb);
}

BOOL __cdecl GetASPI32Buffer(ASPI32BUFF*) { return FALSE; }
BOOL __cdecl FreeASPI32Buffer(ASPI32BUFF*) { return FALSE; }
BOOL __cdecl TranslateASPI32Address(DWORD*, DWORD*) { return FALSE; }
DWORD __cdecl GetASPI32DllVersion() { return 0; }

int32_t __cdecl StartASPI32(MODELNAMEPROC proc) {
  BridgeTrace("StartASPI32...\r\n");
  if (proc == nullptr) return 0;
  std::lock_guard locked(g_lock);
  // A second start without an end first closes the session before it.
  if (g_pBridge) g_pBridge->Device().Close();
  g_pBridge.reset();
  g_pBridge = std::make_unique<CWNASPI32>(false);
  if (!g_pBridge->Start(proc)) return 0;
  BridgeTrace("StartASPI32 success\r\n");
  return 1;
}

int32_t __cdecl EndASPI32() {
  BridgeTrace("EndASPI32...\r\n");
  std::lock_guard locked(g_lock);
  if (!g_pBridge) return 0;
  g_pBridge->Device().Close();
  g_pBridge.reset();
  BridgeTrace("EndASPI32 success\r\n");
  return 1;
}

int32_t __cdecl GetASPI32DeviceInfo(ASPI32DEVICEINFO* info) {
  BridgeTrace("GetASPI32DeviceInfo...\r\n");
  std::lock_guard locked(g_lock);
  if (!g_pBridge || !IsMemory(info, sizeof *info, true) || info->dwSize != sizeof *info) return 0;
  g_pBridge->FillDeviceInfo(*info);
  BridgeTrace("GetASPI32DeviceInfo success\r\n");
  return 1;
}

void __cdecl SwitchTarget(const ASPI32DEVICEINFO* info) {
  BridgeTrace("SwitchTarget...\r\n");
  std::lock_guard locked(g_lock);
  if (!g_pBridge) return;
  // Only kind, adapter and target are read.
  if (info != nullptr && !IsMemory(info, offsetof(ASPI32DEVICEINFO, szDeviceName), false)) return;
  g_pBridge->Device().SwitchTarget(info);
  BridgeTrace("SwitchTarget success\r\n");
}

#endif

}  // extern "C"
