// Thresholder library: turns 8-bit grey images into black and white (1 bit
// per pixel, 1 = black, lines padded to whole bytes). Two thresholders: the
// fastest one (one global threshold from the brightness) and an adaptive one
// that compares each pixel with the mean of its neighbourhood, which keeps
// text on shaded or uneven backgrounds. Built portable (and tested natively)
// and exported by name from THR.DLL.
#pragma once

#include "isis/thr.h"

extern "C" {
int THRAPI ThrVerLen(std::uint32_t* length);
int THRAPI ThrVerCopy(char* text);
int THRAPI ThrEnum(std::uint32_t* count);
int THRAPI ThrPropNum(std::uint32_t index, ThrProperties* props);
int THRAPI ThrPropHndl(ThrHandle* handle, ThrProperties* props);
int THRAPI ThrOpen(ThrHandle* handle, std::uint32_t mode);
int THRAPI ThrClose(ThrHandle* handle);
int THRAPI ThrInit();
int THRAPI ThrDeInit();
}

// Error answers (0 is success).
inline constexpr int kThrErrNotInitialised = 1;
inline constexpr int kThrErrParam = 2;
inline constexpr int kThrErrUnsupported = 3;  // a JPEG source or a zero width
inline constexpr int kThrErrNoMemory = 4;
