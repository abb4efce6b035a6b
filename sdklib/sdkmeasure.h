// Lengths in inches written as and read from measure texts.
#pragma once

#include <string>

#include "sdklib/sdkvalue.h"

namespace sdkunits {
constexpr long kPixels = 0;
constexpr long kInches = 1;
constexpr long kCentimeters = 2;
constexpr long kPoints = 3;
}  // namespace sdkunits

// "8 1/2\"", "21.59cm", "612pt"; units outside inches..points raise the
// parameter error (pixels are the caller's business).
std::string FormatMeasure(const SDKRationalC& inches, long units);

// Reads "8.5", "8 1/2 in", "21.59cm", "612 pt", "300 pi" (pixels at the given
// resolution) into inches; the default units stand when the text names none.
SDKRationalC ParseMeasure(const char* text, long units, const SDKRationalC& resolution);

// A length packed into 32 bits: numerator in the low word, denominator in
// the high word (page-size entries keep their width and length so).
inline long PackRational(const SDKRationalC& r) {
  return static_cast<long>(static_cast<int32_t>((static_cast<uint32_t>(r.Den()) & 0xFFFFu) << 16 |
                                                (static_cast<uint32_t>(r.Num()) & 0xFFFFu)));
}
inline SDKRationalC UnpackRational(long packed) {
  uint32_t p = static_cast<uint32_t>(packed);
  return SDKRationalC(static_cast<long>(p & 0xFFFFu), static_cast<long>(p >> 16));
}
