// Tag value classes: a signed long, a normalised fraction, an owned text, and
// the counted array that holds one version of a tag's value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdklib/sdktagerr.h"

// A signed 32-bit value.
class SDKLongC {
 public:
  SDKLongC() = default;
  SDKLongC(long v) : m_lValue(static_cast<int32_t>(v)) {}
  SDKLongC& operator=(long v) {
    m_lValue = static_cast<int32_t>(v);
    return *this;
  }
  operator long() const { return m_lValue; }

 private:
  int32_t m_lValue = 0;
};

// A fraction of two signed 32-bit numbers. Only the two-argument constructor
// and the arithmetic normalise; copies keep their fields as they are.
class SDKRationalC {
 public:
  SDKRationalC() = default;
  SDKRationalC(long n) : m_lNum(static_cast<int32_t>(n)), m_lDen(1) {}
  SDKRationalC(long n, long d);  // normalising
  // The two fields as given, without normalising (a copied value).
  static SDKRationalC Raw(long n, long d) {
    SDKRationalC r;
    r.m_lNum = static_cast<int32_t>(n);
    r.m_lDen = static_cast<int32_t>(d);
    return r;
  }

  SDKRationalC& operator=(long n) {
    m_lNum = static_cast<int32_t>(n);
    m_lDen = 1;
    return *this;
  }

  long Num() const { return m_lNum; }
  long Den() const { return m_lDen; }
  void CopyTo(SDKRationalC& to) const {
    to.m_lNum = m_lNum;
    to.m_lDen = m_lDen;
  }

  // Quotient truncated toward zero (32-bit, wraps for INT_MIN / -1).
  operator long() const;
  void QuotientAndRemainder(long& q, long& r) const;

  friend SDKRationalC operator*(const SDKRationalC& a, const SDKRationalC& b);
  friend SDKRationalC operator/(const SDKRationalC& a, const SDKRationalC& b);
  friend SDKRationalC operator+(const SDKRationalC& a, const SDKRationalC& b);
  friend SDKRationalC operator-(const SDKRationalC& a, const SDKRationalC& b);
  friend bool operator==(const SDKRationalC& a, const SDKRationalC& b);
  friend bool operator!=(const SDKRationalC& a, const SDKRationalC& b) { return !(a == b); }
  friend bool operator<(const SDKRationalC& a, const SDKRationalC& b);
  friend bool operator>(const SDKRationalC& a, const SDKRationalC& b) { return b < a; }
  friend bool operator<=(const SDKRationalC& a, const SDKRationalC& b) { return !(b < a); }
  friend bool operator>=(const SDKRationalC& a, const SDKRationalC& b) { return !(a < b); }

  // Overflow-avoiding forms for the measure parser: both operands are
  // scaled down by powers of ten until their digit counts sum to 8 or less.
  static void SafeScaleFactors(const SDKRationalC& a, const SDKRationalC& b, long& p, long& q);
  static SDKRationalC SafeMultiply(const SDKRationalC& a, const SDKRationalC& b);
  static SDKRationalC SafeDivide(const SDKRationalC& a, const SDKRationalC& b);
  static SDKRationalC SafeAdd(const SDKRationalC& a, const SDKRationalC& b);

 private:
  int32_t m_lNum = 0;
  int32_t m_lDen = 1;
};
static_assert(sizeof(SDKRationalC) == 8, "rational: numerator and denominator, 32 bits each");

// A copy of r in lowest terms: a zero denominator becomes 1, both fields are
// divided by their greatest common divisor, then by 10 while the denominator
// exceeds 1000000. The normalising constructor is this function.
SDKRationalC NormalizeRational(const SDKRationalC& r);

// Greatest common divisor of two signed values, non-negative.
int64_t SDKGcd(int64_t a, int64_t b);

// A fraction computed exactly in wide integers, reduced and brought back
// into 32 bits (scaled down by 10 while it does not fit), for range
// arithmetic that must not wrap.
using SDKWide = __int128;
SDKRationalC SDKNarrowRational(SDKWide n, SDKWide d);

// An owned text or none; none reads as "".
class SDKStringC {
 public:
  SDKStringC() = default;
  SDKStringC(const char* s) { *this = s; }
  SDKStringC& operator=(const char* s) {
    if (s)
      m_text = std::string(s);
    else
      m_text.reset();
    return *this;
  }
  SDKStringC& operator=(const std::string& s) {
    m_text = s;
    return *this;
  }
  const char* c_str() const { return m_text ? m_text->c_str() : ""; }
  operator const char*() const { return c_str(); }
  bool HasText() const { return m_text.has_value(); }

 private:
  std::optional<std::string> m_text;
};

// One version of a tag's value: the values addressed by the ISIS index.
// An index outside the array is refused with the parameter error, never followed.
template <class T>
class SDKValueArrayC {
 public:
  SDKValueArrayC() : m_values(1) {}
  long GetLength() const { return static_cast<long>(m_values.size()); }
  void SetLength(long n) {
    if (n < 0) sdktagerr::Raise(sdktagerr::kParam);
    m_values.resize(static_cast<size_t>(n));
  }
  T& operator[](long i) {
    if (i < 0 || i >= GetLength()) sdktagerr::Raise(sdktagerr::kParam);
    return m_values[static_cast<size_t>(i)];
  }
  const T& operator[](long i) const {
    if (i < 0 || i >= GetLength()) sdktagerr::Raise(sdktagerr::kParam);
    return m_values[static_cast<size_t>(i)];
  }

 private:
  std::vector<T> m_values;
};
