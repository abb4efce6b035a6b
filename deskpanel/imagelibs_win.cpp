// The outside image libraries and the text-enhancement engine the prescan's
// preview binds while its dialog is open, loaded from the maker's folders.
#include "deskpanel/imagelibs_win.h"

#include <cstdio>
#include <cstring>

#include "deskpanel/panelapp.h"
#include "isis/sdkprompt.h"

namespace vz::panel {
namespace {

struct Named {
  const char* file;
  const char* shown;  // as the load-failure box names it
};
constexpr Named kImageLibraries[] = {
    {"rmslant.dll", "RMSLANT.DLL"},
    {"vtqmisc.dll", "VTQMISC.DLL"},
    {"vtqbfun.dll", "VTQBFUN.DLL"},
    {"TableOut_Ex.dll", "TableOut_Ex.dll"},
};
constexpr const char* kEngine = "cvlib32.dll";

}  // namespace

ImageLibraries::ImageLibraries() {
  // The engine first, then the image libraries, as each may show a box.
  engine_ = LoadSharedLibrary(kEngine);
  if (!engine_) {
    SDKPrompt(nullptr, "CVLIB32.DLL not found.", "", MB_OK | MB_ICONWARNING);
  } else if (HWND icon = FindWindowA("CCIcon", nullptr)) {
    PostMessageA(icon, WM_CLOSE, 0, 0);
  }
  for (std::size_t i = 0; i < std::size(kImageLibraries); ++i) {
    modules_[i] = LoadSharedLibrary(kImageLibraries[i].file);
    if (modules_[i]) continue;
    const DWORD error = GetLastError();
    char text[128];
    std::snprintf(text, sizeof text, "Could not LoadLibrary(\"%s\") (%lu)", kImageLibraries[i].shown,
                  static_cast<unsigned long>(error));
    SDKPrompt(nullptr, text, "LoadLibrary", MB_OK | MB_ICONWARNING);
  }
  libs_ = vzdev::BindFilterLibs([this](const char* library, const char* name) -> void* {
    HMODULE m = Module(library);
    return m ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
  });
  if (HMODULE misc = Module("vtqmisc.dll")) view_ = reinterpret_cast<ViewFn>(GetProcAddress(misc, "View"));
}

ImageLibraries::~ImageLibraries() {
  libs_ = {};
  view_ = nullptr;
  // The engine, then the image libraries in the reverse order of loading.
  if (engine_) FreeLibrary(engine_);
  for (std::size_t i = std::size(modules_); i-- > 0;)
    if (modules_[i]) FreeLibrary(modules_[i]);
}

HMODULE ImageLibraries::Module(const char* file) const {
  if (_stricmp(file, kEngine) == 0) return engine_;
  for (std::size_t i = 0; i < std::size(kImageLibraries); ++i)
    if (_stricmp(file, kImageLibraries[i].file) == 0) return modules_[i];
  return nullptr;
}

}  // namespace vz::panel
