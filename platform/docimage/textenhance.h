// The text-enhancement binarizers behind the engine library and the table
// binarizer library: the parameter block the driver reads from the
// registry, the blocks it hands over, and their checked translation into
// the adaptive binarisation. Both write the page inverted: a set bit is
// paper, a clear bit ink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/docimage/adaptive.h"

namespace docimage {

// Engine parameters, 13 values of 4 bytes in this order. What the engine
// makes of them: Param8 the noise factor, Param9 the share of the local
// stroke contrast in 1/42 (21 = one half), Param10 the level above which
// everything is paper, Param11 the least contrast of ink, Param12 the
// width of the stroke-contrast neighbourhood in pixels. Param1 to Param7
// and Param13 are kept for the engine's other modes and only range-checked.
struct EngineParameters {
  std::int32_t param1, param2, param3, param4, param5;
  float param6, param7, param8, param9;
  std::int32_t param10, param11, param12, param13;
};
static_assert(sizeof(EngineParameters) == 52);

EngineParameters DefaultEngineParameters();
// False for values no profile could hold (NaN, negative sizes, levels
// outside 0..255).
bool EngineParametersValid(const EngineParameters& p);
AdaptiveParams ToAdaptive(const EngineParameters& p);

// The engine's image block: grey lines of (width + 3) / 4 * 4 bytes in,
// 1-bit lines of ((width + 7) / 8 + 3) / 4 * 4 bytes out.
struct EngineImage {
  const std::uint8_t* source;
  std::uint8_t* destination;
  std::int32_t width;
  std::int32_t height;
};
static_assert(sizeof(EngineImage) == 2 * sizeof(void*) + 8);

std::ptrdiff_t GreyLineBytes(int width);
std::ptrdiff_t BitLineBytes(int width);

// The table binarizer's blocks, passed by value.
struct TableSource {
  const std::uint8_t* pAddr;
  std::int32_t nScanWidth;  // bytes per grey line (a multiple of 4)
  std::int32_t nHeight;     // lines of the grey page
  std::int32_t nLeft;       // region to binarise within the page
  std::int32_t nTop;
  std::int32_t nWidth;
  std::int32_t nLines;
};
struct TableDestination {
  std::uint8_t* pAddr;
  std::int32_t nLength;     // bytes available
  std::int32_t nScanWidth;  // bytes per 1-bit line
};
static_assert(sizeof(TableSource) == sizeof(void*) + 6 * 4);
static_assert(sizeof(TableDestination) == sizeof(void*) + 8);

// Answers of the binarizers.
inline constexpr int kTextOk = 1;
inline constexpr int kTextBadArguments = 2;
inline constexpr int kTextNoMemory = 3;
inline constexpr int kTextBadJob = 4;

// Brightness offset -50 (lighter) .. 50 (darker).
int TableBinarize(const TableSource& src, const TableDestination& dst, int brightnessOffset);
int EngineBinarize(const EngineImage& image, const EngineParameters& params);

}  // namespace docimage
