// G42RUN.PXN: the image-processing driver that decodes G4 pages into runs.
#include "platform/isisfilter/drivers.h"

extern "C" __declspec(dllexport) int32_t
    PixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  return vz::isisfilter::FilterPixMain<vz::isisfilter::G4ToRunsDriver>(hDriver, message, lParam1, lParam2);
}
