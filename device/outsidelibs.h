// The libraries the driver loads by name instead of linking: the panel link
// library and the outside image and information libraries. Each is loaded
// once per process, its entry points bound by name into process-wide slots;
// a missing library or entry point leaves its slot null and every caller
// skips the call.
#pragma once

#include <cstdint>

namespace vz {

enum class OutsideLib {
  PanelLink,
  RmSlant,
  SkewDete,
  ImgRot,
  JdaCimg,
  VtqBfun,
  VtqMisc,
  NitCore,
  CvLib32,
  TableOutEx,
  VtqInfo,
  Count
};

// The bound entry point, or null when the library or the name is missing.
// A panel link entry is handed out once the calls posted to the panel
// before have run (PanelCourier), so that the call made with it comes after
// them.
void* OutsideEntry(OutsideLib lib, const char* name);
// A panel link entry without waiting for the posted calls: for the calls
// those cannot change the answer of, and for posting.
void* PanelEntryNow(const char* name);
template <class F>
F OutsideFn(OutsideLib lib, const char* name) {
  return reinterpret_cast<F>(OutsideEntry(lib, name));
}
bool IsOutsideLibLoaded(OutsideLib lib);

// Loads and binds every library not loaded yet. A missing panel link,
// rmslant, vtqbfun or vtqmisc library is reported through the prompt when
// errorBoxes is set. Returns 0.
int LoadOutsideLibraries(bool errorBoxes);
// Frees every loaded library; all slots become null.
void UnloadOutsideLibraries();
// The maker's shared folder, then the common files folder, then the
// system's safe search order (never the current directory).
void* LoadMakerLibrary(const char* fileName);

// The panel link library's entry points, as the driver calls them. A
// registration value is a small number; 0 means none.
namespace panel {
using RegisterDriverFn = int32_t (*)();
using HandleFn = int32_t (*)(int32_t handle);
using SendMeToPanelFn = int32_t (*)(int32_t handle, const char* path);
using SetSimulationModeFn = int32_t (*)(int32_t handle, int32_t simulated);
using SendScsiIdToPanelFn = int32_t (*)(int32_t handle, int32_t adapter, int32_t target);
using SendInterfaceToPanelFn = int32_t (*)(int32_t handle, int32_t layer, int32_t interfaceKind, const char* deviceName,
                                           const char* internalName, uint32_t maxTransfer);
using LockSTIFn = int32_t (*)(int32_t takeBack, int32_t timeoutMs);
using GetPanelStatusInfoFn = int32_t (*)();
using GetDriverHelpPathFn = int32_t (*)(char* path, const char* fileName);
using SendDriverStatusFn = int32_t (*)(int32_t handle, int32_t status, int32_t detail);
}  // namespace panel

// vtqmisc.dll: a READ transfer size suggested for an ASPI adapter.
using GetScsiMaxTransferSizeEntry = uint32_t (*)(int32_t adapter);

}  // namespace vz
