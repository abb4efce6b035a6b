// What the tool reads from the scanner's identity: model, running firmware
// or boot loader, and the firmware gates. Revisions compare as text.
#pragma once

#include <cstring>

namespace vz::svc {

inline bool ProductIs(const char* product, const char* name) {
  return std::strncmp(product, name, std::strlen(name)) == 0;
}
inline bool IsBootLoaderProduct(const char* p) { return ProductIs(p, "KORVANII") || ProductIs(p, "KORVAN  "); }
inline bool IsRunningFirmwareProduct(const char* p) { return ProductIs(p, "VZ-5280CII") || ProductIs(p, "VZ-5280C  "); }
inline bool IsModelCIIProduct(const char* p) { return ProductIs(p, "VZ-5280CII") || ProductIs(p, "KORVANII"); }
inline bool RevisionAtLeast(const char* revision, const char* threshold) {
  return std::strncmp(revision, threshold, 4) >= 0;
}
// The firmware gate of the adjustments: a VZ-5280CII with firmware 3.12 or
// later, or with boot loader 0.19 or later.
inline bool IsAdjustFirmware(const char* product, const char* revision) {
  if (!IsModelCIIProduct(product)) return false;
  return IsBootLoaderProduct(product) ? RevisionAtLeast(revision, "0.19") : RevisionAtLeast(revision, "3.12");
}
inline bool IsSupportedFirmware(const char* product, const char* revision) {
  if (IsBootLoaderProduct(product)) return RevisionAtLeast(revision, "0.13");
  return IsRunningFirmwareProduct(product) && RevisionAtLeast(revision, "3.03");
}

}  // namespace vz::svc
