/*
 * Checks the SDK's rational, string and array value types against fixed results. Each test builds
 * its own values, so none depends on another having run. The expected fields are exact: a negative
 * denominator or a numerator cut to 0 is part of the contract, not just the value it stands for.
 */
#include <gtest/gtest.h>

#include <climits>

#include "sdklib/sdkvalue.h"

namespace {

// Input n/d and the exact fields expected; the denominator keeps its sign, so 6/-4 gives 3/-2, not
// -3/2.
struct NormCase {
  long n, d, num, den;
};

// The gcd is taken out before the cut by 10, and not again after it: 300/2540000 loses 100 and
// gives 3/25400, while 1/3000000 has no common divisor and ends as 0/300000, not 0/1.
TEST(Rational, NormalisesByGcdAndScalesLargeDenominators) {
  const NormCase cases[] = {
      {0, 0, 0, 1},
      {5, 0, 5, 1},
      {6, 4, 3, 2},
      {-6, 4, -3, 2},
      {6, -4, 3, -2},
      {0, 7, 0, 1},
      {0, -7, 0, -1},
      {254, 100, 127, 50},
      {300, 2540000, 3, 25400},
      {1, 3000000, 0, 300000},
      {1000000, 3000000, 1, 3},
      {3000000, 2000000, 3, 2},
      {1, 0, 1, 1},
      // No common divisor, denominator just above the limit: one division by 10.
      {7, 1000003, 0, 100000},
  };
  for (const auto& c : cases) {
    // The constructor and the free function are one normalisation.
    for (const SDKRationalC& r : {SDKRationalC(c.n, c.d), NormalizeRational(SDKRationalC::Raw(c.n, c.d))}) {
      EXPECT_EQ(r.Num(), c.num) << c.n << "/" << c.d;
      EXPECT_EQ(r.Den(), c.den) << c.n << "/" << c.d;
    }
  }
}

TEST(Rational, ExtremeValuesDoNotTrap) {
  SDKRationalC r(INT_MIN, -1);  // the one pair whose quotient overflows
  EXPECT_EQ(r.Num(), INT_MIN);
  EXPECT_EQ(r.Den(), -1);
  EXPECT_EQ(static_cast<long>(r), INT_MIN);  // wraps like the 32-bit division
  long q, rem;
  r.QuotientAndRemainder(q, rem);
  EXPECT_EQ(rem, 0);
  SDKRationalC big(INT_MIN, INT_MIN);  // divisor 2^31 does not fit 32 bits
  EXPECT_EQ(big.Num(), -1);
  EXPECT_EQ(big.Den(), -1);
}

TEST(Rational, LongConstructionCopiesAndArithmetic) {
  SDKRationalC zero(0L);
  EXPECT_EQ(zero.Num(), 0);
  EXPECT_EQ(zero.Den(), 1);
  SDKRationalC raw = SDKRationalC::Raw(2, 4);
  SDKRationalC copy = raw;  // copies keep their fields
  EXPECT_EQ(copy.Den(), 4);
  // Equality goes by value: 2/4, stored unreduced through Raw, equals 1/2.
  EXPECT_TRUE(copy == SDKRationalC(1, 2));
  EXPECT_EQ((SDKRationalC(1, 2) + SDKRationalC(1, 3)), SDKRationalC(5, 6));
  EXPECT_EQ((SDKRationalC(1, 2) - SDKRationalC(1, 3)).Den(), 6);
  EXPECT_EQ((SDKRationalC(17, 2) * SDKRationalC(200)).Num(), 1700);
  EXPECT_EQ((SDKRationalC(3, 4) / SDKRationalC(3, 8)).Num(), 2);
  // Truncates toward zero: -3 * 2 - 1 = -7, where rounding down would give -4 and remainder 1.
  EXPECT_EQ(static_cast<long>(SDKRationalC(-7, 2)), -3);
  long q, rem;
  SDKRationalC(-7, 2).QuotientAndRemainder(q, rem);
  EXPECT_EQ(q, -3);
  EXPECT_EQ(rem, -1);
}

TEST(Rational, OrderingFollowsValuesWhateverTheSignOfDenominators) {
  EXPECT_TRUE(SDKRationalC(1, 3) < SDKRationalC(1, 2));
  // 1323/125 is 10.584, between 10.5 and 11.
  EXPECT_TRUE(SDKRationalC(21, 2) <= SDKRationalC(1323, 125));
  EXPECT_FALSE(SDKRationalC(11) <= SDKRationalC(1323, 125));
  EXPECT_TRUE(SDKRationalC(3, -2) < SDKRationalC(1));  // -3/2 < 1
  EXPECT_TRUE(SDKRationalC(-1, 2) < SDKRationalC(0L));
  EXPECT_TRUE(SDKRationalC(2000000000, 1) > SDKRationalC(1999999999, 1));
}

TEST(String, NoneEmptyAndCopies) {
  SDKStringC s;
  // No text and empty text both read as "" through c_str(); HasText() tells them apart.
  EXPECT_FALSE(s.HasText());
  EXPECT_STREQ(s.c_str(), "");
  s = "";
  EXPECT_TRUE(s.HasText());
  s = static_cast<const char*>(nullptr);
  EXPECT_FALSE(s.HasText());
  SDKStringC a("abc");
  SDKStringC b = a;
  a = "x";
  EXPECT_STREQ(b.c_str(), "abc");
}

TEST(ValueArray, LengthChangesKeepValuesAndIndexesAreChecked) {
  SDKValueArrayC<SDKLongC> a;
  // A new array starts with one element, so index 0 is valid at once.
  EXPECT_EQ(a.GetLength(), 1);
  a[0] = 7;
  a.SetLength(3);
  EXPECT_EQ(static_cast<long>(a[0]), 7);
  EXPECT_EQ(static_cast<long>(a[2]), 0);
  EXPECT_THROW(a[3], SDKErrorC);
  EXPECT_THROW(a[-1], SDKErrorC);
  EXPECT_THROW(a.SetLength(-1), SDKErrorC);
  a.SetLength(0);
  EXPECT_EQ(a.GetLength(), 0);
  EXPECT_THROW(a[0], SDKErrorC);

  SDKValueArrayC<SDKStringC> t;
  t[0] = "keep";
  SDKValueArrayC<SDKStringC> u = t;  // deep copy
  t[0] = "changed";
  EXPECT_STREQ(u[0].c_str(), "keep");
  SDKValueArrayC<SDKRationalC> r;
  r.SetLength(2);
  EXPECT_EQ(r[1].Den(), 1);
}

}  // namespace
