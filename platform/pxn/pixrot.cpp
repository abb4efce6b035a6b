// PIXROT.PXN: the image-processing driver that turns pages upright.
#include "platform/isisfilter/drivers.h"

extern "C" __declspec(dllexport) int32_t
    PixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  return vz::isisfilter::FilterPixMain<vz::isisfilter::RotateDriver>(hDriver, message, lParam1, lParam2);
}
