// Default capabilities and geometry: temporary bodies until they land.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

void SDKDriverBaseC::BuildCapabilities() { BAD("BuildCapabilities"); }
bool SDKDriverBaseC::IsPageRotatable() { BAD("IsPageRotatable"); return false; }
void SDKDriverBaseC::GetAreaLimits(int32_t, void*, void*) { BAD("GetAreaLimits"); }
void SDKDriverBaseC::GetPixelGrid(int32_t, int32_t* minExtent, int32_t* maxExtent, int32_t* extentStep,
                                  int32_t* positionStep) {
  BAD("GetPixelGrid");
  for (int32_t* p : {minExtent, maxExtent, extentStep, positionStep})
    if (p) *p = 0;
}
int32_t SDKDriverBaseC::GetPixelGeometry(int32_t, bool) { BAD("GetPixelGeometry"); return 0; }
int32_t SDKDriverBaseC::GetDevicePixelGeometry(int32_t, bool) { BAD("GetDevicePixelGeometry"); return 0; }
