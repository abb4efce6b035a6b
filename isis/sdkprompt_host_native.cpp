// Native build: no window system, so every prompt is answered by default.
#include "isis/sdkprompt.h"

bool SDKPromptDefaultUnattended() { return true; }

int32_t SDKPromptShowBox(const SDKPromptRequest& request) { return SDKPromptDefaultAnswer(request.style); }
