/*
 * Binds the thresholder library at run time and undoes that again. Loading runs in fixed stages:
 * resolve the entry points, initialise, enumerate the thresholders into methods, open one, then
 * read the version text. The library's calls report success as 0. The module handle and the close
 * function end up in the driver's object, the other entry points in lib, so unloading needs the
 * same pair that loading filled.
 */
#include "sdklib/sdkthrload.h"

#include <windows.h>

#include "isis/sdkprint.h"

#define TRACE(...) SDKDebugPrintUnknown(__VA_ARGS__)

namespace {

template <class F>
bool Resolve(HMODULE module, const char* name, F& fn) {
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

}  // namespace

bool SDKLoadThresholder(SDKThresholderC& object, SDKThresholderLibC& lib, const char* name) {
  lib = SDKThresholderLibC{};
  TRACE("Software thresholding enabled.  trying to load THR.DLL");
  HMODULE module = LoadLibraryA(name);
  TRACE("After LoadLibrary of THR.DLL");
  // One missing entry point is enough to unload the module and report it like an absent library.
  if (module != nullptr &&
      !(Resolve(module, "ThrVerLen", lib.pfnVerLen) && Resolve(module, "ThrVerCopy", lib.pfnVerCopy) &&
        Resolve(module, "ThrEnum", lib.pfnEnum) && Resolve(module, "ThrPropNum", lib.pfnPropNum) &&
        Resolve(module, "ThrPropHndl", lib.pfnPropHndl) && Resolve(module, "ThrOpen", lib.pfnOpen) &&
        Resolve(module, "ThrClose", lib.pfnClose) && Resolve(module, "ThrInit", lib.pfnInit) &&
        Resolve(module, "ThrDeInit", lib.pfnDeInit))) {
    FreeLibrary(module);
    module = nullptr;
  }
  if (module == nullptr) {
    TRACE("need thresholder, but not loaded");
    return false;
  }
  object.handle = ThrHandle{0, 1, 31, 0, 0, nullptr, nullptr, nullptr, nullptr};
  bool initialised = false, ok = false;
  std::uint32_t count = 0;
  if (lib.pfnInit() != 0) {
    TRACE("need thresholder, but can't initialize thresholder");
  } else if (initialised = true; lib.pfnEnum(&count) != 0) {
    TRACE("need thresholder, but can't get thresholder properties");
  } else {
    // Visits count - 1 down to 0, so methods lists the last thresholder first. A failed query ends
    // the loop but not the load; methods found so far stay.
    for (std::uint32_t i = count; i-- > 0;) {
      ThrProperties props{};
      if (lib.pfnPropNum(i, &props) != 0) break;
      switch (props.dwKind) {
        case 1: lib.methods.push_back(3); break;
        case 2: lib.methods.push_back(5); break;
        case 3: lib.methods.push_back(4); break;
        default: break;
      }
    }
    object.handle.dwMode = 5;
    if (lib.pfnOpen(&object.handle, kThrOpenHighestSpeed) != 0) {
      TRACE("need thresholder, but can't open HIGHEST_SPEED thresholder");
    } else {
      ok = true;
    }
  }
  if (!ok) {
    // De-initialising must precede FreeLibrary, because the function's code lives in the module.
    if (initialised) lib.pfnDeInit();
    lib.methods.clear();
    FreeLibrary(module);
    object = SDKThresholderC{};
    return false;
  }
  object.hModule = module;
  object.pfnOpen = lib.pfnOpen;
  object.pfnClose = lib.pfnClose;
  object.lOpenType = kThrTypeHighestSpeed;
  std::uint32_t length = 0;
  // From here the text is the library's own or empty; failing to read it does not fail the load.
  lib.version.clear();
  if (lib.pfnVerLen(&length) == 0 && length < 512) {
    std::string text(length + 1, '\0');
    if (lib.pfnVerCopy(text.data()) == 0) lib.version = text.c_str();
  }
  return true;
}

void SDKUnloadThresholder(SDKThresholderC& object, SDKThresholderLibC& lib) {
  if (!object.IsLoaded()) return;
  // Close, de-initialise, free: the first two run code inside the module. The resets afterwards
  // bring back kThrNotUsedText as version.
  if (object.pfnClose != nullptr) object.pfnClose(&object.handle);
  if (lib.pfnDeInit != nullptr) lib.pfnDeInit();
  FreeLibrary(static_cast<HMODULE>(object.hModule));
  object = SDKThresholderC{};
  lib = SDKThresholderLibC{};
}
