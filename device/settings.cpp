// The settings file, the host program and its switches, languages, and the
// small text and file helpers of the settings.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "device/cscanner.h"
#include "device/fileutil.h"
#include "device/hostrecord.h"
#include "device/langcheck.h"
#include "device/outsidelibs.h"

namespace vz {
namespace {

// Collects what the driver needs to know about itself and the program that loaded it, from module
// paths, version resources, the ini file and the registry. InitDriverSection names the ini section
// after the driver's own file and has to run before ReadDriverIniInt and IsLanguageSupported,
// which use that name. GetAppIndex recognises the host, works out its switches and stores the
// result in g_host, which the accessors read under g_hostLock; RecogniseHostOnce runs it a single
// time. The CScannerDriver members at the end build on these helpers.
constexpr const char* kIniFile = "SETSCAN.INI";
// Holds one single-byte binary value per host program, named by the program's file name without
// its folder.
constexpr const char* kBatchSepKey = "Software\\Zerin Electronics Inc.\\VtqChkAp\\BatchSep";

std::string g_section;

// What is known of the host program, guarded by g_hostLock. An empty exePath means GetAppIndex has
// not stored anything yet.
struct HostRecord {
  int appIndex = 0;
  std::string exePath;
  HostSwitches switches;
  bool batchSep = false;
};
std::mutex g_hostLock;
HostRecord g_host;
// Atomic and apart from g_host, so it is read without the lock. GetAppIndex uses the value it
// finds when it runs; setting the flag later does not recompute the switches.
std::atomic<bool> g_areAppSwitchesRead{false};
std::once_flag g_hostOnce;

std::string ExeFileName(const std::string& path) { return std::string(FileNamePart(path)); }

// A null module stands for the host program. When the path does not fit, the call returns the
// buffer size, 260, and the first 259 characters are used. A failed call gives an empty string.
std::string ModuleFileName(HMODULE module) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, n < sizeof path ? n : sizeof path - 1);
}

}  // namespace

const std::string& DriverSection() { return g_section; }

void InitDriverSection(void* module) {
  const std::string path = ModuleFileName(static_cast<HMODULE>(module));
  // The base name without folder and without the last extension; the walk
  // goes by whole characters so a trail byte is never taken for a dot.
  const char* base = path.c_str();
  const char* dot = nullptr;
  for (const char* p = path.c_str(); *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') {
      base = p + 1;
      // A dot in a folder name must not count. In C:\drv.1\scan.ds the dot after drv is dropped at
      // the next backslash and the section becomes scan; a.b.ds gives a.b, since the last dot
      // wins.
      dot = nullptr;
    } else if (*p == '.') {
      dot = p;
    }
  }
  g_section = dot ? std::string(base, dot) : std::string(base);
}

int ReadDriverIniInt(const char* key, int fallback) {
  // The file name has no folder, so Windows looks for it in the Windows directory. The call
  // returns an unsigned number; the cast turns a fallback of -1 back into -1.
  return static_cast<int>(GetPrivateProfileIntA(g_section.c_str(), key, fallback, kIniFile));
}

// On failure the text is empty and the reason goes to error, which may be null. On success error
// is left untouched.
bool GetFileVersionString(const char* file, const char* item, std::string& text, unsigned long* error) {
  text.clear();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    if (error) *error = GetLastError();
    return false;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) {
    if (error) *error = GetLastError();
    return false;
  }
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    if (error) *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
  }
  char query[128];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                item);
  char* value = nullptr;
  if (!VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&value), &length) || !value) {
    if (error) *error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return false;
  }
  // The value points into data, so it is copied before that buffer goes. The reported length may
  // count the terminator, which strnlen leaves out.
  text.assign(value, strnlen(value, length));
  return true;
}

bool ReadBatchSepFlag() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kBatchSepKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  BYTE value = 0;
  DWORD size = sizeof value, type = 0;
  const std::string name = ExeFileName(HostExePath());
  const LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, &value, &size);
  RegCloseKey(key);
  // A missing value, an empty one or one longer than a byte reads as off. The registry type is not
  // looked at.
  return rc == ERROR_SUCCESS && size == 1 && value != 0;
}

long SetBatchSepFlag(uint8_t value) {
  // Fetched before the lock below, because HostExePath takes g_hostLock itself and a std::mutex
  // cannot be locked twice by one thread.
  const std::string name = ExeFileName(HostExePath());
  {
    std::lock_guard lock(g_hostLock);
    // Set ahead of the registry write, so the choice holds in this process even if that write
    // fails. The returned code speaks for the registry only.
    g_host.batchSep = value != 0;
  }
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kBatchSepKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, &value, 1);
  RegCloseKey(key);
  return rc;
}

int GetAppIndex() {
  const std::string path = ModuleFileName(nullptr);
  const std::string exe = ExeFileName(path);
  const int index = FindHostIndex(exe);
  DriverLogPrintf("GetAppIndex(\"%s\") = %d", exe.c_str(), index);

  HostFacts facts;
  facts.appIndex = index;
  facts.areAppSwitchesRead = g_areAppSwitchesRead;
  unsigned long error = 0;
  // ProductVersion is preferred and FileVersion is the second try. When both fail, hostVersion is
  // left empty and the host is judged without a version.
  if (GetFileVersionString(path.c_str(), "ProductVersion", facts.hostVersion, &error)) {
    DriverLogPrintf("ProductVersion = \"%s\"", facts.hostVersion.c_str());
  } else {
    DriverLogPrintf("ProductVersion = unknown, Error %lu", error);
    if (GetFileVersionString(path.c_str(), "FileVersion", facts.hostVersion, &error))
      DriverLogPrintf("FileVersion = \"%s\"", facts.hostVersion.c_str());
    else
      DriverLogPrintf("FileVersion = unknown, Error %lu", error);
  }
  // A foreign TWAIN data source in the process changes the defaults by its
  // major version.
  if (GetModuleHandleA(kForeignDataSourceModule)) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string file = std::string(windows) + "\\twain_32\\" + kForeignDataSourceModule;
    std::string version;
    // The result is not tested: a failure leaves version empty, and that is what goes into the
    // facts.
    GetFileVersionString(file.c_str(), "FileVersion", version, nullptr);
    DriverLogPrintf("%s version = \"%s\"", kForeignDataSourceModule, version.c_str());
    facts.dataSourceVersion = version;
  }

  // For a host named scan.exe the overrides are read from the section Trick-scan.exe.
  const std::string section = "Trick-" + exe;
  const HostSwitches switches = ComputeHostSwitches(
      facts,
      [&](const char* key, int fallback) {
        return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key, fallback, kIniFile));
      },
      [](const char* member) { DriverLogPrintf("%s = true", member); });

  // Held to the end, so index, path, switches and batch flag change together for the accessors.
  // The slower version and ini reads are done by now.
  std::lock_guard lock(g_hostLock);
  g_host.appIndex = index;
  g_host.exePath = path;
  g_host.switches = switches;
  // The registry read names the host by the path just stored.
  HKEY key = nullptr;
  bool batchSep = false;
  // Read here directly and not through ReadBatchSepFlag, which would call HostExePath and try to
  // lock g_hostLock again on this thread.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kBatchSepKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    BYTE value = 0;
    DWORD size = sizeof value, type = 0;
    batchSep =
        RegQueryValueExA(key, exe.c_str(), nullptr, &type, &value, &size) == ERROR_SUCCESS && size == 1 && value != 0;
    RegCloseKey(key);
  }
  g_host.batchSep = batchSep;
  return index;
}

void RecogniseHostOnce() {
  // Callers that arrive during the first run wait until it has finished, so they find g_host
  // filled. If that run throws, the next caller tries again.
  std::call_once(g_hostOnce, [] { GetAppIndex(); });
}

bool AreAppSwitchesRead() { return g_areAppSwitchesRead; }
void SetAppSwitchesRead() { g_areAppSwitchesRead = true; }

bool HostSwitchOn(HostSwitch s) {
  std::lock_guard lock(g_hostLock);
  return g_host.switches[s];
}

// Before GetAppIndex has stored the path, it is asked from Windows each time. The result is a
// copy, so it stays valid once the lock is released.
std::string HostExePath() {
  std::lock_guard lock(g_hostLock);
  return g_host.exePath.empty() ? ModuleFileName(nullptr) : g_host.exePath;
}

bool HostBatchSepFlag() {
  std::lock_guard lock(g_hostLock);
  return g_host.batchSep;
}

// Returns 0 on success, else a Windows error code, or -1 when the registry value is not a plain
// string. All three tails end in a backslash, so callers append a file name directly.
long GetMakerFolder(char* buffer, size_t size, int kind) {
  static constexpr const char* kTails[] = {"\\Zerin Electronics\\", "\\Zerin Electronics\\Shared Files\\",
                                           "\\Zerin Electronics\\Help\\"};
  if (!buffer || size == 0 || kind < 0 || kind > 2) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  char folder[MAX_PATH] = {};
  // One byte is held back because registry strings need not be terminated; the zeroed array then
  // always ends the text.
  DWORD type = 0, length = sizeof folder - 1;
  rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &length);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ) return -1;
  const int n = std::snprintf(buffer, size, "%s%s", folder, kTails[kind]);
  // snprintf returns the length it wanted to write, so a result equal to the size already means
  // the path was cut.
  return n < 0 || static_cast<size_t>(n) >= size ? ERROR_INSUFFICIENT_BUFFER : 0;
}

int SuIsMultiStartChecked() {
  // Only a copy another component has loaded counts; the driver never loads it.
  HMODULE module = GetModuleHandleA("suinfo.dll");
  // Both a library that is not loaded and one without this export give 1.
  if (!module) return 1;
  using Fn = int32_t (*)();
  auto fn = reinterpret_cast<Fn>(GetProcAddress(module, "SuIsMultiStartChecked"));
  return fn ? fn() : 1;
}

}  // namespace vz

// Exported: the driver has no locale switch to offer.
extern "C" int32_t SetLocaleEnable() { return 0; }

int32_t CScannerDriver::ReadIniInt(const char* key, int32_t fallback) { return vz::ReadDriverIniInt(key, fallback); }

bool CScannerDriver::Switch(vz::HostSwitch s) const { return vz::HostSwitchOn(s); }

bool CScannerDriver::IsLanguageSupported(uint32_t languageId) {
  char folder[MAX_PATH] = {};
  std::string list = "vtqlang.lst";
  if (vz::GetMakerFolder(folder, sizeof folder, 1) == 0) list = std::string(folder) + list;
  // Without a list file every language counts as supported.
  if (GetFileAttributesA(list.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return vz::IsLanguageInList(languageId, vz::DriverSection(),
                              [&](const char* section, const char* key) -> std::optional<std::string> {
                                char text[256];
                                // Serves as the default text that tells a missing key from one
                                // with an empty value: the first gives nullopt, the second an
                                // empty string.
                                constexpr const char* kAbsent = "\x01";
                                GetPrivateProfileStringA(section, key, kAbsent, text, sizeof text, list.c_str());
                                if (std::strcmp(text, kAbsent) == 0) return std::nullopt;
                                return std::string(text);
                              });
}

bool CScannerDriver::GetHelpFileName(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // The bare name goes in first, so there is an answer even when the function is not available or
  // returns an empty path.
  std::snprintf(buffer, size, "%s", "VZ5280II.HLP");
  if (auto help = vz::OutsideFn<vz::panel::GetDriverHelpPathFn>(vz::OutsideLib::PanelLink, "GetDriverHelpPath")) {
    char path[MAX_PATH] = {};
    help(path, "VZ5280II.HLP");
    path[sizeof path - 1] = '\0';
    if (*path) std::snprintf(buffer, size, "%s", path);
  }
  return true;
}

void CScannerDriver::GetDefaultPageSize(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  if (vz::AreAppSwitchesRead()) {
    // 1033 and 4105 are the Windows language ids for English in the United States and in Canada,
    // where Letter is the usual paper size; other languages get A4. Until SetAppSwitchesRead has
    // run, the text comes from the tag member below instead.
    const bool letter = m_dwLanguage == 1033 || m_dwLanguage == 4105;
    std::snprintf(buffer, size, "%s", letter ? "Letter - 8.5 x 11 in" : "A4 - 210 x 297 mm");
    return;
  }
  std::snprintf(buffer, size, "%s", m_TagMembers.m_DefaultPageSize.GetAscii().c_str());
}

void CScannerDriver::TrimRight(char* text) { vz::TrimRightText(text); }

void CScannerDriver::TrimLeft(char* text) { vz::TrimLeftText(text); }
