// Dialog launch: temporary bodies until the dialog system lands.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

int32_t SDKDriverBaseC::RunDialog(HWND, const char*, uint32_t) { BAD("RunDialog"); return 0; }
void SDKDriverBaseC::ConfigureDialog(HWND) { BAD("ConfigureDialog"); }
