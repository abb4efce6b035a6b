#include "drvstart/sdkcataloghostwin.h"

#include <windows.h>

#include <memory>

#include "drvstart/settingscache.h"
#include "sdklib/initext.h"
#include "sdklib/sdkpixip.h"
#include "tags/sdkcatalogstart.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

HMODULE DriverModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

constexpr const char* kSettingsFile = "SETSCAN.INI";
constexpr int32_t kFirstModel = 150;

SDKSettingsCacheC& SettingsCache() {
  static SDKSettingsCacheC cache;
  return cache;
}

// A 64-bit value the system gives as two 32-bit halves.
uint64_t Join(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

// The settings file as it stands: a file named without a folder lives in the
// Windows folder.
SDKSettingsStampC SettingsFileStamp() {
  char folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string path = std::string(folder) + "\\" + kSettingsFile;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {true, Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
          Join(data.nFileSizeHigh, data.nFileSizeLow)};
}

}  // namespace

std::string SDKReadDriverSetting(SDKDriverBaseC& driver, const char* key, const char* fallback, size_t maxLength) {
  const SDKSettingsStampC stamp = SettingsFileStamp();
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const bool settled = SettingsSettled(stamp, Join(now.dwHighDateTime, now.dwLowDateTime));
  return SettingsCache().Read(stamp, settled, driver.m_szModuleName, key, fallback, maxLength, [&] {
    std::string buffer(maxLength + 1, '\0');
    GetPrivateProfileStringA(driver.m_szModuleName, key, fallback ? fallback : "", buffer.data(),
                             static_cast<DWORD>(buffer.size()), kSettingsFile);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
  });
}

void SDKWriteDriverSetting(SDKDriverBaseC& driver, const char* key, const char* value) {
  if (!key || !SDKIniValueSafe(key) || (value && !SDKIniValueSafe(value))) return;
  WritePrivateProfileStringA(driver.m_szModuleName, key, value, kSettingsFile);
  SettingsCache().Forget();
}

std::vector<std::string> SDKModelNames() {
  std::vector<std::string> names;
  for (int32_t id = kFirstModel;; ++id) {
    char text[256];
    if (LoadStringA(DriverModule(), static_cast<UINT>(id), text, sizeof text) <= 0) break;
    names.emplace_back(text);
  }
  return names;
}

void SDKDriverCatalogHostC::Install() {
  SDKCatalogHostC::SetResolver([](SDKTagTableC* table) -> SDKCatalogHostC* {
    SDKDriverBaseC* driver = table ? table->GetDriverObject() : nullptr;
    return driver ? &driver->CatalogHost() : nullptr;
  });
}

bool SDKDriverCatalogHostC::HasDialogTemplate(const char* name) {
  return FindResourceExA(DriverModule(), MAKEINTRESOURCEA(5) /* RT_DIALOG */, name,
                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) != nullptr;
}

std::string SDKDriverCatalogHostC::ReadSetting(const char* key, const char* fallback, size_t maxLength) {
  return SDKReadDriverSetting(m_driver, key, fallback, maxLength);
}

void SDKDriverCatalogHostC::WriteSetting(const char* key, const char* value) {
  SDKWriteDriverSetting(m_driver, key, value);
}

std::vector<std::string> SDKDriverCatalogHostC::ModelNames() { return SDKModelNames(); }

void SDKDriverCatalogHostC::InitializeDeviceOnce() {
  if (m_driver.m_bDevInitialized) return;
  m_driver.Initialize(0);
  m_driver.SetTimeout(static_cast<uint32_t>(FindDefaultLong(kFirstModel, 12003, 1000)));
  m_driver.m_bDevInitialized = true;
}

bool SDKDriverCatalogHostC::IterateNext(std::string& name) {
  const char* connection = nullptr;
  const char* description = nullptr;
  if (!m_driver.IterateNext(&connection, &description)) return false;
  name = connection ? connection : "";
  return true;
}

bool SDKDriverCatalogHostC::RescanAvailable() {
  // ASPI 4.7 on Windows 5.1 cannot rescan its bus.
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool xp = GetVersionExA(&info) && info.dwMajorVersion == 5 && info.dwMinorVersion == 1;
#pragma GCC diagnostic pop
  return !(xp && m_driver.GetAspiVersion() == 0x40007);
}

namespace {

// Releases a COM interface on the way out.
struct ComRelease {
  void operator()(IUnknown* p) const {
    if (p) p->Release();
  }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease>;

// Takes the reader of the interface out of the chain when it holds one.
HRESULT RemoveReader(IPixipFilterList* chain, REFIID iid) {
  LONG position = 0;
  ComPtr<IUnknown> reader(FindFilterObject(chain, iid, &position));
  return reader && position > 0 ? chain->Remove(position) : S_OK;
}

void RaiseOnFailure(HRESULT hr) {
  if (FAILED(hr)) SDKThrow(static_cast<int32_t>(hr));
}

}  // namespace

// The configuration run on the caller's thread, inside the driver's entry
// guard: the chain of FilterParameters without its bar-code and patch-code
// readers goes to the chain dialog, and what the user keeps is stored back.
// This driver has no bar-code or patch-code tags of its own, so a reader
// added in the dialog stays in the chain that is stored back. A cancelled
// dialog stores nothing; a COM failure ends the run with the component's
// error and leaves the tags as they were.
void SDKDriverCatalogHostC::RunFilterConfiguration() {
  const bool comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  struct Uninitialize {
    bool on;
    ~Uninitialize() {
      if (on) CoUninitialize();
    }
  } uninitialize{comInitialized};
  SDKDriverLockC guard(&m_driver);
  m_driver.LoadPixip(1);
  struct Unload {
    SDKDriverBaseC& driver;
    ~Unload() { driver.LoadPixip(2); }
  } unload{m_driver};

  HRESULT hr = S_OK;
  ComPtr<IPixipFilterList> chain(LoadFilterList(m_driver, &hr));
  if (!chain) RaiseOnFailure(FAILED(hr) ? hr : E_FAIL);
  RaiseOnFailure(RemoveReader(chain.get(), IID_IBarcodeReader));
  RaiseOnFailure(RemoveReader(chain.get(), IID_IPatchcodeReader));
  // The chain object's own dialog answers IDCANCEL, the framework's chain
  // dialog PIX_ERR_CANCEL.
  const int32_t answer = m_driver.PixipDialog(chain.get(), m_driver.m_hOwnerWnd, 1);
  if (answer == IDCANCEL || answer == PIX_ERR_CANCEL) return;
  RaiseOnFailure(SaveFilterList(m_driver, chain.get()));
}
