/*
 * Converts between rational inches and measure text. Formatting picks a fraction or a decimal for
 * inches and scales a double for centimetres and points. Parsing runs one pointer over the text,
 * first the number and then the unit, and only then converts to inches, so the number is held in
 * the text's own unit until the end.
 */
#include "sdklib/sdkmeasure.h"

#include <cstdio>
#include <cstring>

#include "sdklib/sdktagerr.h"

std::string FormatMeasure(const SDKRationalC& length, long units) {
  char buf[64];
  double v = length.Den() ? static_cast<double>(length.Num()) / length.Den() : 0.0;
  switch (units) {
    case sdkunits::kInches: {
      long w = static_cast<long>(length);
      SDKRationalC f = length - SDKRationalC(w);
      // A mixed number is written only when the denominator is a power of two: 17/2 gives 8 1/2",
      // while 25/3 gives 8.33333".
      long fd = f.Den() < 0 ? -static_cast<long>(f.Den()) : f.Den();
      if (f.Num() == 0)
        snprintf(buf, sizeof buf, "%ld\"", w);
      else if (w == 0)
        snprintf(buf, sizeof buf, "%ld/%ld\"", f.Num(), f.Den());
      else if (fd > 0 && (fd & (fd - 1)) == 0)
        snprintf(buf, sizeof buf, "%ld %ld/%ld\"", w, f.Num(), f.Den());
      else
        snprintf(buf, sizeof buf, "%g\"", v);
      break;
    }
    case sdkunits::kCentimeters: snprintf(buf, sizeof buf, "%gcm", v * 2.54); break;
    case sdkunits::kPoints: snprintf(buf, sizeof buf, "%gpt", v * 72); break;
    default: sdktagerr::Raise(sdktagerr::kParam);
  }
  return buf;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

// Digits as a number, saturating rather than overflowing.
long ReadNumber(const char*& p) {
  // Digits past the limit are still consumed, so the caller's pointer ends behind the number. v
  // stays below 20000000000 before the final clamp.
  long long v = 0;
  while (IsDigit(*p)) {
    if (v < 2000000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return static_cast<long>(v > 2147483647 ? 2147483647 : v);
}
}  // namespace

SDKRationalC ParseMeasure(const char* text, long units, const SDKRationalC& resolution) {
  const char* p = text ? text : "";
  SkipBlanks(p);
  long w = 0;
  while (IsDigit(*p)) {
    w = w * 10 + (*p - '0');
    ++p;
    // Keeps the next step within a 32-bit long: 200000000 * 10 + 9 is 2000000009.
    if (w > 200000000) return SDKRationalC(200000000);
  }
  SDKRationalC value(w);
  if (*p == '.') {
    ++p;
    long n = 0, d = 1;
    // Takes at most eight decimals, which keeps n and d within a 32-bit long; the loop after it
    // skips the rest so that the unit can be found.
    while (IsDigit(*p) && d < 100000000) {
      n = n * 10 + (*p - '0');
      d *= 10;
      ++p;
    }
    while (IsDigit(*p)) ++p;
    value = SDKRationalC::SafeAdd(SDKRationalC(w), SDKRationalC(n, d));
  } else if (*p == '/') {
    ++p;
    value = IsDigit(*p) ? SDKRationalC(w, ReadNumber(p)) : SDKRationalC(w);
  } else if (IsBlank(*p)) {
    SkipBlanks(p);
    if (IsDigit(*p)) {
      long n = ReadNumber(p);
      // A second number must be the numerator of a fraction, so "8 1/2" passes and "8 1" raises
      // the parameter error.
      if (*p != '/') sdktagerr::Raise(sdktagerr::kParam);
      ++p;
      long d = ReadNumber(p);
      value = SDKRationalC::SafeAdd(SDKRationalC(w), SDKRationalC(n, d));
    }
  }
  SkipBlanks(p);
  long unit = units;
  // Only the start is compared, so "inches" matches too; unrecognised text leaves the default
  // unit.
  if (*p == '"' || strncmp(p, "in", 2) == 0)
    unit = sdkunits::kInches;
  else if (strncmp(p, "cm", 2) == 0)
    unit = sdkunits::kCentimeters;
  else if (strncmp(p, "pt", 2) == 0)
    unit = sdkunits::kPoints;
  else if (strncmp(p, "pi", 2) == 0)
    unit = sdkunits::kPixels;

  switch (unit) {
    case sdkunits::kPixels: return SDKRationalC::SafeDivide(value, resolution);
    // 100/254 is 1/2.54 in whole numbers, so 21.59 cm becomes 8.5 inches.
    case sdkunits::kCentimeters: return SDKRationalC::SafeMultiply(value, SDKRationalC::Raw(100, 254));
    case sdkunits::kPoints: return SDKRationalC::SafeMultiply(value, SDKRationalC(1, 72));
    default: return value;
  }
}
