// Driver handles, chains and zones of the default-driver library.
#define VZ_BUILDING_ISISRT
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "platform/isisrt.h"
#include "platform/pixdfltn/pixhandle.h"

using pixrt::DriverHandle;
using pixrt::Zone;

namespace {

// The value must be 0 or a handle from PixMakeDriver or PixOpenChain that is not yet closed. A
// zone handle is a different type and must not be passed here.
DriverHandle* AsHandle(uintptr_t h) { return reinterpret_cast<DriverHandle*>(h); }

// Opens and starts one driver. The instance is stored between the two messages because Send
// refuses to work while hDriver is 0. If PIX_DRV_SDRIVER then fails, the instance stays set, so
// the caller must still run Stop for the driver to get its PIX_DRV_EDRIVER.
int32_t Start(DriverHandle& d, uintptr_t parameter) {
  SDKDriverLink link{d.entry, 0, 0, 0};
  int32_t r = d.entry(0, PIX_DRV_NDRIVER, parameter, &link);
  if (r < 0) return r;
  // A driver that reports success but leaves no instance handle counts as failed, since hDriver 0
  // means "not started" throughout.
  if (!link.hDriver) return PIX_ERR_SOFTWARE;
  // Set again after the call, because the driver had the whole record to write to and callers read
  // the entry from it.
  link.pEntry = d.entry;
  d.instance = link;
  return d.Send(PIX_DRV_SDRIVER, parameter, nullptr);
}

// Ends the drivers behind this one first, last to first, then this one. Clearing hDriver and
// module makes a second call do nothing.
void Stop(DriverHandle& d) {
  for (auto it = d.chain.rbegin(); it != d.chain.rend(); ++it) Stop(**it);
  d.chain.clear();
  if (d.instance.hDriver) {
    d.entry(d.instance.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
    d.instance.hDriver = 0;
  }
  // The module goes last, since the driver's code for PIX_DRV_EDRIVER lives in it.
  if (d.module) {
    FreeLibrary(d.module);
    d.module = nullptr;
  }
}

// A chain member by name: NAME, NAME.PXN or NAME.dll with its PixMain, from
// the normal search path (a module already loaded under that name first),
// else from the image-processing folder of the Windows directory.
std::unique_ptr<DriverHandle> LoadByName(const std::string& name) {
  std::vector<std::string> candidates;
  for (const std::string& file : {name + ".PXN", name + ".dll", name}) candidates.push_back(file);
  char windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  // On success the length is below MAX_PATH; 0 means failure, and a larger value is the size that
  // would have been needed.
  if (n > 0 && n < MAX_PATH) {
    std::string folder(windows);
    if (folder.back() != '\\') folder += '\\';
    folder += "RUDUDED\\";
    candidates.push_back(folder + name + ".PXN");
  }
  for (const std::string& candidate : candidates) {
    if (HMODULE module = LoadLibraryA(candidate.c_str())) {
      auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
      // A module that loads but has no PixMain ends the search; later candidates are not tried.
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
  // The caller owns the handle and gives it back with PixCloseDriver. The driver receives no
  // message until PixStartDriver.
  auto* d = new DriverHandle;
  d->entry = entry;
  return reinterpret_cast<uintptr_t>(d);
}

ISISRT_API int32_t PixStartDriver(uintptr_t handle, uintptr_t parameter) {
  DriverHandle* d = AsHandle(handle);
  // A handle that already has an instance is refused, so a driver is not opened twice over the
  // same link record.
  if (!d || !d->entry || d->instance.hDriver) return PIX_ERR_PARAM;
  return Start(*d, parameter);
}

// Opens the drivers named in a chain text ("NAME[,param]|NAME[,param]..."):
// each is loaded, opened and started with its numeric parameter (0 when
// none), and linked to the one before it with PIX_DRV_SETNEXT. Answers the
// chain handle (the first driver, owning the others).
ISISRT_API uintptr_t PixOpenChain(const char* chain, int32_t* error) {
  if (error) *error = 0;
  auto fail = [error](int32_t code) -> uintptr_t {
    if (error) *error = code;
    return 0;
  };
  if (!chain) return fail(PIX_ERR_PARAM);
  std::unique_ptr<DriverHandle> head;
  std::stringstream members(chain);
  std::string member;
  while (std::getline(members, member, '|')) {
    std::string name = member, parameter;
    // "NAME1,5|NAME2" gives NAME1 with parameter 5 and NAME2 with an empty text, which strtoul
    // turns into 0.
    if (const auto comma = member.find(','); comma != std::string::npos) {
      name = member.substr(0, comma);
      parameter = member.substr(comma + 1);
    }
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Empty members are passed over, so "NAME1||NAME2" opens two drivers. A text with nothing but
    // empty members ends in PIX_ERR_PARAM below.
    if (name.empty()) continue;
    auto d = LoadByName(name);
    if (!d) {
      if (head) Stop(*head);
      return fail(PIX_ERR_PARAM);
    }
    const int32_t r = Start(*d, static_cast<uintptr_t>(std::strtoul(parameter.c_str(), nullptr, 10)));
    if (r < 0) {
      // The new driver is not in the chain yet, so it is stopped on its own before the ones
      // already linked.
      Stop(*d);
      if (head) Stop(*head);
      return fail(r);
    }
    if (!head) {
      head = std::move(d);
      continue;
    }
    // The last driver so far: the head while its chain is empty, else the last one the head owns.
    // The link address passed on stays valid because each DriverHandle has its own heap block,
    // even when the vector grows.
    DriverHandle& previous = head->chain.empty() ? *head : *head->chain.back();
    previous.Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&d->instance), nullptr);
    head->chain.push_back(std::move(d));
  }
  if (!head) return fail(PIX_ERR_PARAM);
  return reinterpret_cast<uintptr_t>(head.release());
}

ISISRT_API int32_t PixCloseDriver(uintptr_t handle) {
  DriverHandle* d = AsHandle(handle);
  if (!d) return PIX_ERR_PARAM;
  // Zones keep a plain pointer to the handle, so they have to be ended before it is closed.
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
    // The count of opened levels is also the index of the next link: stack 0, page 1, zone 2.
    const int32_t r = d->Send(message, 0, &zone->levels[zone->opened]);
    if (r < 0) {
      static const uint32_t kEnd[] = {PIX_DRV_ESTACK, PIX_DRV_EPAGE, PIX_DRV_EZONE};
      // Undoes just the levels that opened, innermost first. If PIX_DRV_NZONE fails, opened is 2,
      // so the page and then the stack are ended.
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
  // The byte count travels as lParam1 and the data as lParam2; the driver's answer is handed back
  // unchanged.
  return z->handle->Send(PIX_DRV_DATA, count, data);
}

ISISRT_API int32_t PixEndZone(uintptr_t zone) {
  Zone* z = reinterpret_cast<Zone*>(zone);
  if (!z) return PIX_ERR_PARAM;
  static const uint32_t kEnd[] = {PIX_DRV_ESTACK, PIX_DRV_EPAGE, PIX_DRV_EZONE};
  // Zone, page, stack; the first failure is the answer.
  int32_t result = 0;
  // Goes on after a failure so that the outer levels are ended too, and the zone is freed in
  // either case.
  for (int level = z->opened; level > 0; --level) {
    const int32_t r = z->handle->Send(kEnd[level - 1], 0, nullptr);
    if (r < 0 && result == 0) result = r;
  }
  delete z;
  return result;
}
