// Second program for the tests: tries to lock the Still Image device for a
// moment. Exit code 0: it got the lock; 3: the device is held elsewhere;
// 2: anything else went wrong.
#include <windows.h>

#include <sti.h>
#include <stierr.h>
#include <string>

int main() {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  HMODULE lib = LoadLibraryW((std::wstring(dir) + L"\\STI.DLL").c_str());
  if (!lib) return 2;
  auto create = reinterpret_cast<HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN)>(
      GetProcAddress(lib, "StiCreateInstanceW"));
  IStillImageW* sti = nullptr;
  if (!create || FAILED(create(GetModuleHandleW(nullptr), 2, &sti, nullptr))) return 2;
  DWORD count = 0;
  void* list = nullptr;
  if (FAILED(sti->GetDeviceList(0, 0, &count, &list)) || count != 1) return 2;
  auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(list);
  IStiDevice* device = nullptr;
  if (FAILED(sti->CreateDevice(info->szDeviceInternalName, 3, &device, nullptr))) return 2;
  LocalFree(list);
  const HRESULT hr = device->LockDevice(300);
  int code = hr == S_OK ? 0 : hr == STIERR_DEVICE_LOCKED ? 3 : 2;
  if (hr == S_OK) device->UnLockDevice();
  device->Release();
  sti->Release();
  return code;
}
