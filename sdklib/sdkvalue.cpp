/*
 * Fraction arithmetic on 32-bit fields. The operators and the Safe forms compute numerator and
 * denominator with the wrapping helpers, then pass both to the two-argument constructor, which
 * normalises through NormalizeRational. The plain operators may wrap before that step; the Safe
 * forms first shorten their operands, trading precision for room. SDKNarrowRational takes results
 * already computed in 128 bits and shrinks them until they fit.
 */
#include "sdklib/sdkvalue.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {
// 32-bit two's complement results without undefined behaviour.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }
// Dividing by zero yields 0. INT32_MIN / -1 is computed in 64 bits and wraps back to INT32_MIN.
int32_t Div(int32_t a, int32_t b) { return b == 0 ? 0 : Wrap(static_cast<int64_t>(a) / b); }

// The sign does not count and zero has no digits: -1200 gives 4, 0 gives 0.
int Digits(int32_t v) {
  int n = 0;
  while (v != 0) {
    v /= 10;
    ++n;
  }
  return n;
}
}  // namespace

int64_t SDKGcd(int64_t a, int64_t b) {
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  // The remainder takes the sign of the dividend, so the last divisor can be negative.
  return a < 0 ? -a : a;
}

SDKRationalC NormalizeRational(const SDKRationalC& r) {
  int64_t num = r.Num();
  int64_t den = r.Den();
  if (den == 0) den = 1;
  int64_t g = SDKGcd(num, den);
  num /= g;
  den /= g;
  // Scaling comes after the reduction and is not reduced again: 3000001/2000001 becomes
  // 300000/200000.
  while (den > 1000000) {
    num /= 10;
    den /= 10;
  }
  return SDKRationalC::Raw(Wrap(num), Wrap(den));
}

SDKRationalC::SDKRationalC(long n, long d) { *this = NormalizeRational(Raw(n, d)); }

SDKRationalC::operator long() const { return Div(m_lNum, m_lDen); }

void SDKRationalC::QuotientAndRemainder(long& q, long& r) const {
  // A zero denominator counts as 1 here, so 7/0 gives quotient 7, while operator long gives 0. For
  // -7/2 the results are -3 and -1.
  int64_t den = m_lDen == 0 ? 1 : m_lDen;
  q = Wrap(m_lNum / den);
  r = Wrap(m_lNum % den);
}

SDKRationalC operator*(const SDKRationalC& a, const SDKRationalC& b) {
  return SDKRationalC(Mul(a.m_lNum, b.m_lNum), Mul(a.m_lDen, b.m_lDen));
}
SDKRationalC operator/(const SDKRationalC& a, const SDKRationalC& b) {
  // Dividing by a zero fraction makes the denominator 0, which the constructor turns into 1.
  return SDKRationalC(Mul(a.m_lNum, b.m_lDen), Mul(a.m_lDen, b.m_lNum));
}
SDKRationalC operator+(const SDKRationalC& a, const SDKRationalC& b) {
  return SDKRationalC(Add(Mul(a.m_lNum, b.m_lDen), Mul(a.m_lDen, b.m_lNum)), Mul(a.m_lDen, b.m_lDen));
}
SDKRationalC operator-(const SDKRationalC& a, const SDKRationalC& b) {
  return SDKRationalC(Sub(Mul(a.m_lNum, b.m_lDen), Mul(a.m_lDen, b.m_lNum)), Mul(a.m_lDen, b.m_lDen));
}

// Comparisons use exact 64-bit cross products, so they neither wrap nor
// depend on the sign of the denominators.
bool operator==(const SDKRationalC& a, const SDKRationalC& b) {
  return static_cast<int64_t>(a.m_lNum) * b.m_lDen == static_cast<int64_t>(a.m_lDen) * b.m_lNum;
}
bool operator<(const SDKRationalC& a, const SDKRationalC& b) {
  int64_t l = static_cast<int64_t>(a.m_lNum) * b.m_lDen;
  int64_t r = static_cast<int64_t>(a.m_lDen) * b.m_lNum;
  // Cross-multiplying by denominators of opposite sign reverses the order: for 1/-2 and 1/3, l is
  // 3 and r is -2, yet the first is smaller.
  if ((a.m_lDen < 0) != (b.m_lDen < 0)) return r < l;
  return l < r;
}

void SDKRationalC::SafeScaleFactors(const SDKRationalC& a, const SDKRationalC& b, long& p, long& q) {
  int i = std::min(Digits(a.m_lNum), Digits(a.m_lDen));
  int j = std::min(Digits(b.m_lNum), Digits(b.m_lDen));
  p = 1;
  q = 1;
  // The longer operand is cut first, ties going to b: counts 5 and 5 end as 4 and 4 with p = q =
  // 10. A shortened operand keeps at least 4 digits in both fields, so scaling makes no field
  // zero.
  while (i + j > 8) {
    if (j < i) {
      p *= 10;
      --i;
    } else {
      q *= 10;
      --j;
    }
  }
}

SDKRationalC SDKRationalC::SafeMultiply(const SDKRationalC& a, const SDKRationalC& b) {
  long p, q;
  SafeScaleFactors(a, b, p, q);
  // Both fields of an operand are divided by the same factor, so its value is nearly kept:
  // 12345/10000 squared is computed as 1234 * 1234 over 1000 * 1000.
  return SDKRationalC(Mul(Div(a.m_lNum, p), Div(b.m_lNum, q)), Mul(Div(a.m_lDen, p), Div(b.m_lDen, q)));
}

SDKRationalC SDKRationalC::SafeDivide(const SDKRationalC& a, const SDKRationalC& b) {
  long p, q;
  SafeScaleFactors(a, b, p, q);
  return SDKRationalC(Mul(Div(a.m_lNum, p), Div(b.m_lDen, q)), Mul(Div(a.m_lDen, p), Div(b.m_lNum, q)));
}

SDKRationalC SDKRationalC::SafeAdd(const SDKRationalC& a, const SDKRationalC& b) {
  // Equal denominators need no products, so no digits are given up.
  if (a.m_lDen == b.m_lDen) return SDKRationalC(Add(a.m_lNum, b.m_lNum), a.m_lDen);
  long p, q;
  SafeScaleFactors(a, b, p, q);
  int32_t x = Div(a.m_lDen, p);
  int32_t y = Div(b.m_lDen, q);
  return SDKRationalC(Add(Mul(Div(a.m_lNum, p), y), Mul(x, Div(b.m_lNum, q))), Mul(x, y));
}

SDKRationalC SDKNarrowRational(SDKWide n, SDKWide d) {
  // The sign moves to the numerator because the scaling loop below tests d against a positive
  // limit only.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (d == 0) d = 1;
  SDKWide a = n < 0 ? -n : n, b = d;
  while (b != 0) {
    SDKWide t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) {
    n /= a;
    d /= a;
  }
  // 5000000001/1000 becomes 500000000/100, which the constructor reduces to 5000000/1. A
  // denominator that shrinks to 0 is put back to 1.
  while (d > 1000000 || n > INT32_MAX || n < INT32_MIN) {
    n /= 10;
    d /= 10;
    if (d == 0) d = 1;
  }
  return SDKRationalC(static_cast<long>(n), static_cast<long>(d));
}
