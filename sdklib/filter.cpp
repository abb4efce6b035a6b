// Image-processing filter stage: temporary bodies until it lands. No filter
// chain is ever asked for.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

void SDKDriverBaseC::FilterPages() { BAD("FilterPages"); }
void SDKDriverBaseC::CustomFilterPages() { BAD("CustomFilterPages"); }
void SDKDriverBaseC::PostFilterPages() { BAD("PostFilterPages"); }
const char* SDKDriverBaseC::GetFilterList() { return nullptr; }
int32_t SDKDriverBaseC::LoadPixip(int32_t) { return 0; }
int32_t SDKDriverBaseC::PixipDialog(void*, HWND, int32_t) { BAD("PixipDialog"); return 0; }
