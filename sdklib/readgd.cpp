// Gamma and dither file loading: temporary bodies until they land.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

int32_t SDKDriverBaseC::ReadGammaFileWorker(SDKTagBaseC*, SDKTagBaseC*, HWND) { BAD("ReadGammaFileWorker"); return 0; }
int32_t SDKDriverBaseC::ReadDitherFileWorker(SDKTagBaseC*, SDKTagBaseC*, SDKTagBaseC*, HWND) { BAD("ReadDitherFileWorker"); return 0; }
