// The link library, loaded for its language, help-path and registration
// questions, and the help file names it gives.
#include <windows.h>

#include <cstdio>
#include <string>

#include "deskpanel/panelapp.h"
#include "isis/sdkprompt.h"

namespace vz::panel {

// On failure module stays null and the function pointers are not set here. Even with the library
// loaded, a function it does not export gives null, so callers test each pointer before the call.
LinkLibrary::LinkLibrary() {
  module = LoadSharedLibrary("panellink.dll");
  if (module == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "Could not LoadLibrary(\"PANELLINK.DLL\") (%lu)",
                  static_cast<unsigned long>(GetLastError()));
    SDKPrompt(nullptr, text, "LoadLibrary", MB_OK | MB_ICONWARNING);
    return;
  }
  GetDriverLangID = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, "GetDriverLangID"));
  GetDriverHelpPath = reinterpret_cast<int32_t (*)(char*, const char*)>(GetProcAddress(module, "GetDriverHelpPath"));
  IsDriverRegistered = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, "IsDriverRegistered"));
}

LinkLibrary::~LinkLibrary() {
  if (module) FreeLibrary(module);
}

// Loads the library just for this call; link frees it on return. Without GetDriverHelpPath both
// names keep their former values. The buffer serves twice, so the first name is stored before the
// second call.
void GetHelpFileNames() {
  LinkLibrary link;
  if (!link.GetDriverHelpPath) return;
  char path[MAX_PATH + 1] = {};
  link.GetDriverHelpPath(path, "VZ5280C.HLP");
  App().helpOld = path;
  link.GetDriverHelpPath(path, "VZ5280II.HLP");
  App().helpNew = path;
}

}  // namespace vz::panel
