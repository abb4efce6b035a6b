// Windows: a real message box unless the process runs unattended.
#include <windows.h>

#include <cstring>

#include "isis/sdkprompt.h"

bool SDKPromptDefaultUnattended() {
  char value[8] = {};
  const DWORD n = GetEnvironmentVariableA("VZ_UNATTENDED", value, sizeof value);
  return n > 0 && n < sizeof value && std::strcmp(value, "0") != 0;
}

int32_t SDKPromptShowBox(const SDKPromptRequest& request) {
  return MessageBoxA(static_cast<HWND>(request.owner), request.text.c_str(), request.caption.c_str(), request.style);
}
