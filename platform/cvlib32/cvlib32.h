// cvlib32.dll: the text-enhancement engine the driver binds by name. A job
// holds one parameter set; the engine binarises a grey page (lines of
// (width + 3) / 4 * 4 bytes) into the destination (1-bit lines of
// ((width + 7) / 8 + 3) / 4 * 4 bytes) inverted: a set bit is paper.
#pragma once

#include <windows.h>

#include "platform/docimage/textenhance.h"

using ClvoParameters = docimage::EngineParameters;
using ClvoImage = docimage::EngineImage;

extern "C" {
// A new job with the default parameters, or null when none can be made.
void* WINAPI StartCLVOJOB32();
// 1 when the job took the parameters; the engine's error number otherwise.
int WINAPI SetCLVOParameter32(void* job, const ClvoParameters* parameters);
// 1 when the page was binarised; the engine's error number otherwise.
int WINAPI CLVOBinarize32(void* job, const ClvoImage* image);
// Ends a job; unknown handles are ignored. 1 ended, 0 unknown.
int WINAPI EndCLVOJOB32(void* job);
int WINAPI CLVOVersion32();
}

// The engine version that CLVOVersion32 answers.
inline constexpr int kClvoVersion = 0x0100;
