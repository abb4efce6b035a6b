// Driver handles, chains and zones of the default-driver library.
#define VZ_BUILDING_ISISRT
#include "platform/isisrt.h"

#include <windows.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/pixdfltn/pixhandle.h"

using pixrt::DriverHandle;
using pixrt::Zone;

namespace {

DriverHandle* AsHandle(uintptr_t h) { return reinterpret_cast<DriverHandle*>(h); }

int32_t Start(DriverHandle& d, uintptr_t parameter) {
  SDKDriverLink link{d.entry, 0, 0, 0};
  int32_t r = d.entry(0, PIX_DRV_NDRIVER, parameter, &link);
  if (r < 0) return r;
  d.instance = link;
  return d.Send(PIX_DRV_SDRIVER, 0, nullptr);
}

void Stop(DriverHandle& d) {
  for (auto it = d.chain.rbegin(); it != d.chain.rend(); ++it) Stop(**it);
  d.chain.clear();
  if (d.instance.hDriver) {
    d.entry(d.instance.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
    d.instance.hDriver = 0;
  }
  if (d.module) {
    FreeLibrary(d.module);
    d.module = nullptr;
  }
}

// A chain member by name: NAME, NAME.PXN or NAME.dll, with its PixMain.
std::unique_ptr<DriverHandle> LoadByName(const std::string& name) {
  for (const std::string& candidate : {name, name + ".PXN", name + ".dll"}) {
    if (HMODULE module = LoadLibraryA(candidate.c_str())) {
      auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
      if (!entry) {
        FreeLibrary(module);
        return nullptr;
      }
      auto d = std::make_unique<DriverHandle>();
      d->entry = entry;
      d->module = module;
      return d;
    }
  }
  return nullptr;
}

}  // namespace

ISISRT_API uintptr_t PixMakeDriver(SDKEntryProc entry, int32_t* error) {
  if (error) *error = 0;
  if (!entry) {
    if (error) *error = PIX_ERR_PARAM;
    return 0;
  }
  auto* d = new DriverHandle;
  d->entry = entry;
  return reinterpret_cast<uintptr_t>(d);
}

ISISRT_API int32_t PixStartDriver(uintptr_t handle, uintptr_t parameter) {
  DriverHandle* d = AsHandle(handle);
  if (!d || !d->entry || d->instance.hDriver) return PIX_ERR_PARAM;
  return Start(*d, parameter);
}

// Opens the drivers named in the text (separated by ',' or ';') behind the
// handle and links each to the next with PIX_DRV_SETNEXT.
ISISRT_API int32_t PixOpenChain(uintptr_t handle, const char* chain) {
  DriverHandle* d = AsHandle(handle);
  if (!d || !d->instance.hDriver || !chain) return PIX_ERR_PARAM;
  std::string text(chain);
  for (char& c : text)
    if (c == ';') c = ',';
  std::stringstream names(text);
  std::string name;
  while (std::getline(names, name, ',')) {
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    auto member = LoadByName(name);
    if (!member) return PIX_ERR_PARAM;
    const int32_t r = Start(*member, 0);
    if (r < 0) {
      Stop(*member);
      return r;
    }
    DriverHandle& previous = d->chain.empty() ? *d : *d->chain.back();
    previous.Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&member->instance), nullptr);
    d->chain.push_back(std::move(member));
  }
  return 0;
}

ISISRT_API int32_t PixCloseDriver(uintptr_t handle) {
  DriverHandle* d = AsHandle(handle);
  if (!d) return PIX_ERR_PARAM;
  Stop(*d);
  delete d;
  return 0;
}

ISISRT_API uintptr_t PixStartZone(uintptr_t chain, int32_t* error) {
  if (error) *error = 0;
  DriverHandle* d = AsHandle(chain);
  if (!d || !d->instance.hDriver) {
    if (error) *error = PIX_ERR_PARAM;
    return 0;
  }
  auto zone = std::make_unique<Zone>();
  zone->handle = d;
  for (uint32_t message : {PIX_DRV_NSTACK, PIX_DRV_NPAGE, PIX_DRV_NZONE}) {
    const int32_t r = d->Send(message, 0, &zone->levels[zone->opened]);
    if (r < 0) {
      static const uint32_t kEnd[] = {PIX_DRV_ESTACK, PIX_DRV_EPAGE, PIX_DRV_EZONE};
      for (int level = zone->opened; level > 0; --level) d->Send(kEnd[level - 1], 0, nullptr);
      if (error) *error = r;
      return 0;
    }
    ++zone->opened;
  }
  return reinterpret_cast<uintptr_t>(zone.release());
}

ISISRT_API int32_t PixZoneEntry(uintptr_t zone, SDKDriverLink* link) {
  Zone* z = reinterpret_cast<Zone*>(zone);
  if (!z || !link) return PIX_ERR_PARAM;
  *link = z->handle->instance;
  return 0;
}

ISISRT_API int32_t PixZoneData(uintptr_t zone, void* data, uint16_t count) {
  Zone* z = reinterpret_cast<Zone*>(zone);
  if (!z) return PIX_ERR_PARAM;
  return z->handle->Send(PIX_DRV_DATA, count, data);
}

ISISRT_API int32_t PixEndZone(uintptr_t zone) {
  Zone* z = reinterpret_cast<Zone*>(zone);
  if (!z) return PIX_ERR_PARAM;
  static const uint32_t kEnd[] = {PIX_DRV_ESTACK, PIX_DRV_EPAGE, PIX_DRV_EZONE};
  for (int level = z->opened; level > 0; --level) z->handle->Send(kEnd[level - 1], 0, nullptr);
  delete z;
  return 0;
}
