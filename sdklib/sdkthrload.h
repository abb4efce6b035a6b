// Loading of the thresholder library THR.DLL at driver start: the nine entry
// points, its thresholders as threshold methods, its version text, and the
// fastest thresholder opened in the driver's thresholder object.
#pragma once

#include <string>
#include <vector>

#include "sdklib/sdkpsthr.h"

// The thresholder text while no thresholder is loaded.
inline constexpr char kThrNotUsedText[] = "Picture Elements Thresholder Not Used";

struct SDKThresholderLibC {
  ThrVerLenFn pfnVerLen = nullptr;
  ThrVerCopyFn pfnVerCopy = nullptr;
  ThrEnumFn pfnEnum = nullptr;
  ThrPropNumFn pfnPropNum = nullptr;
  ThrPropHndlFn pfnPropHndl = nullptr;
  ThrOpenFn pfnOpen = nullptr;
  ThrCloseFn pfnClose = nullptr;
  ThrInitFn pfnInit = nullptr;
  ThrDeInitFn pfnDeInit = nullptr;
  std::vector<int> methods;  // threshold methods offered (3, 4, 5)
  // The thresholder text: the library's version text while it is loaded
  // (empty when it gives none), kThrNotUsedText otherwise.
  std::string version = kThrNotUsedText;
};

// Loads the library (by name, "THR.DLL") into the object; false (and
// nothing loaded) when it is absent or a step fails.
bool SDKLoadThresholder(SDKThresholderC& object, SDKThresholderLibC& lib, const char* name = "THR.DLL");
// Closes the open thresholder, de-initialises and unloads the library.
void SDKUnloadThresholder(SDKThresholderC& object, SDKThresholderLibC& lib);
