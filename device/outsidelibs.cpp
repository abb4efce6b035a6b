// Finding, loading, binding and freeing the outside libraries, and the
// driver's panel-status operations built on the panel link library.
#include "device/outsidelibs.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "device/cscanner.h"
#include "device/panelcourier.h"
#include "isis/sdkprompt.h"

namespace vz {
namespace {

// The panel link library fills all 29; a longer list needs this raised.
constexpr int kMaxEntries = 29;

struct LibrarySpec {
  const char* names[2];  // tried in order
  const char* boxName;   // named in the error box; null: fails silently
  // One place more than kMaxEntries, for the null that ends the list.
  const char* entries[kMaxEntries + 1];
};

// Indexed by OutsideLib, so the rows must stand in the order of that enum. The assertion below
// compares only the counts and would not notice two swapped rows.
constexpr LibrarySpec kLibraries[] = {
    {{"panellinkd.dll", "panellink.dll"},
     "PANELLINK.DLL",
     {"RegisterDriver",
      "AttachPanel",
      "ShowPanel",
      "ClosePanel",
      "OpenPanel",
      "DoRescan",
      "SendDriverStatus",
      "SendSettingToPanel",
      "SendMeToPanel",
      "SendScsiIdToPanel",
      "SendInterfaceToPanel",
      "SetSimulationMode",
      "GetPanelSetting",
      "SendStatusBarText",
      "SetPanelCount",
      "SetPanelStatusInfo",
      "GetPanelStatusInfo",
      "GetCountOnlyStatus",
      "GetSeparatorStatus",
      "WaitForPanelButton",
      "IsPrescanChecked",
      "PrescanDialog",
      "DetachPanel",
      "UnregisterDriver",
      "ScannerReadServiceData",
      "GetDriverLangID",
      "GetDriverHelpPath",
      "LockSTI",
      "SetPanelCancelCheck",
      nullptr}},
    {{"rmslant.dll", nullptr},
     "RMSLANT.DLL",
     {"rm_slant", "rms_modeset", "get_slant", "rms_getwidth", "rms_getheight", nullptr}},
    {{"skewdete.dll", nullptr}, nullptr, {"OCRSkew_Detect", nullptr}},
    {{"imgrot.dll", nullptr},
     nullptr,
     {"free_rotate1", "free_rotate1s", "free_rotate8", "free_rotate8s", "free_rotate24", "free_rotate24s", nullptr}},
    {{"jda_cimg.dll", nullptr}, nullptr, {"PAF_DIBtoRBM", nullptr}},
    {{"vtqbfun.dll", nullptr}, "VTQBFUN.DLL", {"BinalizeLine", "BinalizeRect", nullptr}},
    {{"vtqmisc.dll", nullptr},
     "VTQMISC.DLL",
     {"View", "IsBlankPage", "IsBlankPageEx", "GetScsiMaxTransferSize", "GammaFunc", "OffsetFunc", "DetectWidth",
      "EdgeFunc", "EdgeFuncStart", "EdgeFuncCont", "EdgeFuncFinish", nullptr}},
    {{"nitcore.dll", nullptr}, nullptr, {"nit_bina", nullptr}},
    {{"cvlib32.dll", nullptr},
     nullptr,
     {"StartCLVOJOB32", "SetCLVOParameter32", "CLVOBinarize32", "EndCLVOJOB32", "CLVOVersion32", nullptr}},
    {{"TableOut_Ex.dll", nullptr}, nullptr, {"Table_Bina_Ex", nullptr}},
    {{"vtqinfo.dll", nullptr},
     nullptr,
     {"VtqInfo_Initialize", "VtqInfo_Uninitialize", "VtqInfo_RegisterPathA", "VtqInfo_SetIsisDriverHandle",
      "VtqInfo_DialogBoxA", nullptr}},
};
static_assert(std::size(kLibraries) == static_cast<size_t>(OutsideLib::Count));

// Freed in this order.
constexpr OutsideLib kUnloadOrder[] = {
    OutsideLib::TableOutEx, OutsideLib::CvLib32,   OutsideLib::NitCore, OutsideLib::VtqBfun,
    OutsideLib::VtqMisc,    OutsideLib::JdaCimg,   OutsideLib::ImgRot,  OutsideLib::SkewDete,
    OutsideLib::RmSlant,    OutsideLib::PanelLink, OutsideLib::VtqInfo,
};

// Atomic, because lookups read these slots without taking g_libLock. Entry i belongs to name i of
// the library's row in kLibraries.
struct LoadedLibrary {
  std::atomic<HMODULE> module{nullptr};
  std::array<std::atomic<void*>, kMaxEntries> entries{};
};

std::array<LoadedLibrary, static_cast<size_t>(OutsideLib::Count)> g_libs;
// Keeps loading and unloading apart from each other; EntryNow and IsOutsideLibLoaded do not take
// it.
std::mutex g_libLock;

// A text value of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion.
bool ReadWindowsFolder(const char* value, std::string& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  char text[MAX_PATH] = {};
  // One byte is held back because a registry string may be stored without its final null. A longer
  // value makes the query fail, and out then stays as it was.
  DWORD type = 0, size = sizeof text - 1;
  const LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  text[sizeof text - 1] = '\0';
  out = text;
  return true;
}

HMODULE LoadFromFolder(const std::string& folder, const char* subFolder, const char* fileName) {
  const std::string path = folder + subFolder + fileName;
  // With a full path this flag makes Windows look for the library's own dependencies in the
  // library's folder instead of the application's.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void Bind(OutsideLib lib, HMODULE module) {
  LoadedLibrary& slot = g_libs[static_cast<size_t>(lib)];
  const LibrarySpec& spec = kLibraries[static_cast<size_t>(lib)];
  for (int i = 0; i < kMaxEntries && spec.entries[i]; ++i)
    slot.entries[i] = reinterpret_cast<void*>(GetProcAddress(module, spec.entries[i]));
  // Stored after the entries, so that a thread which sees the library as loaded also finds its
  // entry points bound.
  slot.module = module;
}

void ReportMissing(const char* boxName, DWORD error) {
  char text[128];
  std::snprintf(text, sizeof text, "Could not LoadLibrary(\"%s\") (%lu)", boxName, static_cast<unsigned long>(error));
  SDKPrompt(GetActiveWindow(), text, "LoadLibrary", SDK_PROMPT_OK | SDK_PROMPT_ICONWARNING);
}

// The folder of the driver's own module, without a final backslash.
std::string DriverFolder() {
  HMODULE self = nullptr;
  // The address of this function picks out the module that contains it, which is the driver even
  // when another program is the host. The reference count is left alone, so no FreeLibrary is
  // owed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&DriverFolder), &self))
    return std::string();
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  // A return equal to the buffer size means the path was cut, and a cut path would name the wrong
  // folder.
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string folder(path, n);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

void* EntryNow(OutsideLib lib, const char* name) {
  if (!name) return nullptr;
  const size_t l = static_cast<size_t>(lib);
  if (l >= g_libs.size()) return nullptr;
  const LibrarySpec& spec = kLibraries[l];
  // Only names listed in kLibraries can be found; another export of the same library gives null
  // until it is added there.
  for (int i = 0; i < kMaxEntries && spec.entries[i]; ++i)
    if (std::strcmp(spec.entries[i], name) == 0) return g_libs[l].entries[i].load();
  return nullptr;
}

}  // namespace

// Tries the folders in turn and stops at the first that yields a module. A missing registry value
// just passes on to the next place. The caller owns the reference that comes with the returned
// handle.
void* LoadMakerLibrary(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  HMODULE module = nullptr;
  std::string folder;
  if (ReadWindowsFolder("ProgramFilesDir", folder))
    module = LoadFromFolder(folder, "\\Zerin Electronics\\Shared Files\\", fileName);
  if (!module && ReadWindowsFolder("CommonFilesDir", folder))
    module = LoadFromFolder(folder, "\\Zerin Electronics\\", fileName);
  // The libraries the driver ships beside itself, whatever folder the
  // application runs from.
  if (!module && !(folder = DriverFolder()).empty()) module = LoadFromFolder(folder, "\\", fileName);
  // The plain name goes through the safe search order: the program's
  // folder and the system folders, never the current directory.
  if (!module) module = LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  return module;
}

void* OutsideEntry(OutsideLib lib, const char* name) {
  // Flushing here, before the lookup, is what keeps a direct panel call behind those already
  // posted.
  if (lib == OutsideLib::PanelLink) PanelCourier::Instance().Flush();
  return EntryNow(lib, name);
}

void* PanelEntryNow(const char* name) { return EntryNow(OutsideLib::PanelLink, name); }

// The index is not range-checked as it is in EntryNow, so Count must not be passed.
bool IsOutsideLibLoaded(OutsideLib lib) { return g_libs[static_cast<size_t>(lib)].module.load() != nullptr; }

int LoadOutsideLibraries(bool errorBoxes) {
  std::lock_guard lock(g_libLock);
  for (size_t l = 0; l < g_libs.size(); ++l) {
    // Makes repeated calls harmless: a loaded library is kept with its single reference, and only
    // those that failed before are tried again.
    if (g_libs[l].module) continue;
    const LibrarySpec& spec = kLibraries[l];
    HMODULE module = nullptr;
    DWORD error = 0;
    const char* loaded = nullptr;
    for (const char* name : spec.names) {
      if (!name) continue;
      module = static_cast<HMODULE>(LoadMakerLibrary(name));
      if (module) {
        loaded = name;
        break;
      }
      // Read straight after the failed load, before another call can change it. With two names the
      // box shows the code of the last one tried.
      error = GetLastError();
    }
    if (module) {
      Bind(static_cast<OutsideLib>(l), module);
      DriverLogPrintf("LoadLibrary(\"%s\") loaded", loaded);
    } else if (errorBoxes && spec.boxName) {
      ReportMissing(spec.boxName, error);
    }
    // The text-enhancement engine's tray icon window is not wanted while a
    // driver uses the engine.
    if (module && static_cast<OutsideLib>(l) == OutsideLib::CvLib32) {
      // Reached only when this call has just loaded the engine. The time limit of 2000 ms keeps a
      // hung window from blocking the load.
      if (HWND icon = FindWindowA("CCIcon", nullptr)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(icon, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
      }
    }
  }
  return 0;
}

// Stops the courier before taking the lock, then empties each slot before freeing its module, so
// that new lookups get null instead of an address in unloaded code. Entry points fetched earlier
// become invalid, so no caller may still be using one.
void UnloadOutsideLibraries() {
  // The calls posted to the panel run before the panel link goes.
  PanelCourier::Instance().Stop();
  std::lock_guard lock(g_libLock);
  for (OutsideLib lib : kUnloadOrder) {
    LoadedLibrary& slot = g_libs[static_cast<size_t>(lib)];
    for (auto& entry : slot.entries) entry = nullptr;
    // The exchange hands the module over once; a second unload finds null and frees nothing.
    if (HMODULE module = slot.module.exchange(nullptr)) FreeLibrary(module);
  }
}

}  // namespace vz

using vz::OutsideFn;
using vz::OutsideLib;

// Passes takeBack 0 and no timeout. Without the panel link entry it returns 1, as the unlock does.
int32_t CScannerDriver::NotifyLockSTIByDriver() {
  LogText("NotifyLockSTIByDriver");
  if (auto lock = OutsideFn<vz::panel::LockSTIFn>(OutsideLib::PanelLink, "LockSTI")) return lock(0, 0);
  return 1;
}

int32_t CScannerDriver::NotifyUnlockSTIByDriver() {
  LogText("NotifyUnlockSTIByDriver");
  // The same entry serves both directions: takeBack 1 reverses the lock, with up to 60000 ms, one
  // minute, allowed for it.
  if (auto lock = OutsideFn<vz::panel::LockSTIFn>(OutsideLib::PanelLink, "LockSTI")) return lock(1, 60000);
  return 1;
}

int32_t CScannerDriver::GetPanelStatus() {
  // Of the calls posted to the panel only a status or settings can change
  // the button: without one on its way the button is read at once.
  m_Panel.BeforeStateRead();
  const auto status = reinterpret_cast<vz::panel::GetPanelStatusInfoFn>(vz::PanelEntryNow("GetPanelStatusInfo"));
  // Without the entry the status is 0, which CheckPanelStop does not take for a stop.
  return status ? status() : 0;
}

int32_t CScannerDriver::CheckPanelStop() {
  const int32_t status = GetPanelStatus();
  // Status 2 is the stop button; other values are only handed back.
  if (status == 2) ScanStopByPanel();
  return status;
}

void CScannerDriver::CheckPanelStopWhenDue() {
  if (m_TagMembers.m_TwainScanMode.GetLong(0) == 1) return;
  // A status or settings the panel has yet to take may rewrite its button:
  // the look waits for a later turn instead of holding the page up for them.
  if (m_Panel.LookDue()) CheckPanelStop();
}

// Looks at the panel first, so that a stop pressed just now is served in this same call. In scan
// mode 1 the look is skipped, but a stop already noted still counts. A null logText logs nothing.
void CScannerDriver::StopBatchIfAsked(const char* logText) {
  if (logText && m_TagMembers.m_TwainScanMode.GetLong(0) != 1) LogText(logText);
  CheckPanelStopWhenDue();
  if (m_bScanStop || m_Panel.Stopped()) {
    // Both requests are cleared before the command goes out, so one press stops one batch.
    m_bScanStop = false;
    ClearPanelStop();
    ExecStopBatchCommand(false);
  }
}

// With scan-ahead defined the stop becomes a scan cancel; otherwise it is kept as a panel stop,
// which StopBatchIfAsked picks up and turns into the stop command.
void CScannerDriver::ScanStopByPanel() {
  LogText("ScanStopByPanel");
  if (m_Cycle.ScanAheadWhenDefineScanMode() == 1)
    SetScanCancel();
  else
    SetPanelStop();
}

void CScannerDriver::SetPanelStop() { m_Panel.SetStop(); }

void CScannerDriver::ClearPanelStop() { m_Panel.ClearStop(); }
