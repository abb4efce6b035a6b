// The outside image libraries' entry points as the filters call them: one
// table per driver, bound by name. An unbound entry is null and its filter
// either skips (optional corrections) or fails the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "device/imagerecord.h"

namespace vzdev {

// rotation block of imgrot.dll: pixels, bytes per line, lines, two unused
// values, width and height to rotate.
struct RotateBlock {
  uint8_t* bits = nullptr;
  int32_t bytesPerLine = 0;
  int32_t lines = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t width = 0;
  int32_t height = 0;
};
static_assert(sizeof(RotateBlock) == sizeof(void*) + 24);
static_assert(offsetof(RotateBlock, width) == sizeof(void*) + 16);

struct RotatePoint {
  int32_t x = 0;
  int32_t y = 0;
};
static_assert(sizeof(RotatePoint) == 8);

// The text-enhancement engine's 13 parameters, 4 bytes each.
struct EngineParameters {
  int32_t param1, param2, param3, param4, param5;
  float param6, param7, param8, param9;
  int32_t param10, param11, param12, param13;
};
static_assert(sizeof(EngineParameters) == 52);
static_assert(offsetof(EngineParameters, param10) == 36);

// The engine's image block: grey page in, inverted 1-bit page out.
struct EngineImage {
  const uint8_t* source;
  uint8_t* destination;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(EngineImage) == 2 * sizeof(void*) + 8);

// The table binarizer's blocks, passed by value.
struct TableSource {
  const uint8_t* pAddr;
  int32_t nScanWidth;
  int32_t nHeight;
  int32_t nLeft;
  int32_t nTop;
  int32_t nWidth;
  int32_t nLines;
};
struct TableDestination {
  uint8_t* pAddr;
  int32_t nLength;
  int32_t nScanWidth;
};
static_assert(sizeof(TableSource) == sizeof(void*) + 24);
static_assert(sizeof(TableDestination) == sizeof(void*) + 8);

struct FilterLibs {
  // vtqmisc.dll
  int (*GammaFunc)(const ImageRecord* src, ImageRecord* dst, const uint8_t* const* tables) = nullptr;
  int (*OffsetFunc)(const ImageRecord* src, ImageRecord* dst, const int32_t* offsets) = nullptr;
  int (*EdgeFunc)(const ImageRecord* src, ImageRecord* dst, int level) = nullptr;
  int (*EdgeFuncStart)(const ImageRecord* src, ImageRecord* dst, int level) = nullptr;
  int (*EdgeFuncCont)(const ImageRecord* src, ImageRecord* dst, int level) = nullptr;
  int (*EdgeFuncFinish)(const ImageRecord* src, ImageRecord* dst, int level) = nullptr;
  int (*IsBlankPage)(const ImageRecord* region, int percent, int threshold) = nullptr;
  int (*IsBlankPageEx)(const ImageRecord* region, int slice, int threshold, int scale) = nullptr;
  int (*DetectWidth)(const ImageRecord* region, int32_t* pImageWidth, int32_t* pXPosition, int slice) = nullptr;
  // vtqbfun.dll
  int (*BinalizeRect)(int mode, uint8_t* dst, int width, int height, const uint8_t* src, int threshold, int line,
                      int* pCarried, int srcStride) = nullptr;
  // rmslant.dll
  int (*rm_slant)(uint8_t* src, uint8_t* dst, int bytesPerLine, int width, int lines, int pixelCode,
                  int threshold) = nullptr;
  int (*rms_modeset)(int mode) = nullptr;
  double (*get_slant)() = nullptr;
  int (*rms_getwidth)() = nullptr;
  int (*rms_getheight)() = nullptr;
  // skewdete.dll
  int (*OCRSkew_Detect)(const uint8_t* image, int bytesPerLine, int width, int lines, int resolution,
                        double* angle) = nullptr;
  // imgrot.dll
  using RotateFn = int (*)(const RotateBlock* src, const RotateBlock* dst, RotatePoint srcCentre, RotatePoint dstCentre,
                           double angle);
  RotateFn free_rotate1 = nullptr;
  RotateFn free_rotate8 = nullptr;
  // cvlib32.dll
  void* (*StartCLVOJOB32)() = nullptr;
  int (*SetCLVOParameter32)(void* job, const EngineParameters* parameters) = nullptr;
  int (*CLVOBinarize32)(void* job, const EngineImage* image) = nullptr;
  int (*EndCLVOJOB32)(void* job) = nullptr;
  // TableOut_Ex.dll
  int (*Table_Bina_Ex)(TableSource src, TableDestination dst, int brightness) = nullptr;
};

// Finds an entry point by library file name ("vtqmisc.dll") and exported
// name; null when missing.
using EntryLookup = std::function<void*(const char* library, const char* name)>;
FilterLibs BindFilterLibs(const EntryLookup& lookup);

}  // namespace vzdev
