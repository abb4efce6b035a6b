// Windows: a real message box unless the process runs unattended.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "sdklib/sdkprompt.h"

bool SDKPromptDefaultUnattended() {
  const char* value = std::getenv("VZ_UNATTENDED");
  return value && *value && std::strcmp(value, "0") != 0;
}

int32_t SDKPromptShowBox(const SDKPromptRequest& request) {
  return MessageBoxA(static_cast<HWND>(request.owner), request.text.c_str(),
                     request.caption.c_str(), request.style);
}
