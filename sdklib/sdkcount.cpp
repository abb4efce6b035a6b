// Page and batch counters: temporary bodies until they land.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

void SDKDriverBaseC::GetCounterTags(uint16_t, char* text) { BAD("GetCounterTags"); if (text) *text = '\0'; }
void SDKDriverBaseC::SetCounterTags(const char*) { BAD("SetCounterTags"); }
