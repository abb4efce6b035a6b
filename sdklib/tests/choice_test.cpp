/*
 * Checks how the choice classes turn an index into a value for lists, ranges, fixed values and
 * texts. Ordinary indexes count from 0, while 0xFFFF, 0xFFFE and 0xFFFD are reserved for special
 * positions such as the last value or the step. CodeOf turns a thrown error into a code that can
 * be compared.
 */
#include <gtest/gtest.h>

#include "isis/tests/isistest.h"
#include "sdklib/sdkchoic.h"
#include "sdklib/sdktagerr.h"

namespace {

using sdktagerr::kParam;

TEST(Choice, LongListPositionsAndSpecialIndexes) {
  static const long values[] = {10, 20, 30};
  SDKChoiceLongListC c(3, values, 20);
  EXPECT_EQ(c.GetFlags(), 0x40000);
  EXPECT_EQ(static_cast<long>(c.GetLong(0xFFFF)), 10);
  EXPECT_EQ(static_cast<long>(c.GetLong(-1)), 10);
  EXPECT_EQ(static_cast<long>(c.GetLong(0xFFFE)), 30);
  EXPECT_EQ(static_cast<long>(c.GetLong(1)), 20);
  // 0xFFFD asks for the step, which a list does not have.
  EXPECT_EQ(CodeOf([&] { c.GetLong(0xFFFD); }), kParam);
  EXPECT_EQ(CodeOf([&] { c.GetLong(3); }), kParam);
  EXPECT_EQ(CodeOf([&] { c.GetRational(0); }), kParam);  // not a rational list
  EXPECT_EQ(static_cast<long>(c.GetLongDefault(5)), 20);
}

TEST(Choice, RangeCountsPositionsAndRefusesPastTheEnd) {
  SDKChoiceRangeC r(SDKRationalC(50), SDKRationalC(600), SDKRationalC(25), SDKRationalC(100));
  EXPECT_EQ(r.GetFlags(), 0x20000);
  // (600 - 50) / 25 + 1 = 23, so the valid positions are 0 to 22, and position 2 is 50 + 2 * 25 =
  // 100.
  EXPECT_EQ(r.GetCount(), 23);
  EXPECT_EQ(static_cast<long>(r.GetLong(0xFFFE)), 600);
  EXPECT_EQ(static_cast<long>(r.GetLong(0xFFFD)), 25);
  EXPECT_EQ(static_cast<long>(r.GetLong(2)), 100);
  EXPECT_EQ(CodeOf([&] { r.GetLong(23); }), kParam);
  EXPECT_EQ(CodeOf([&] { r.GetLong(-4); }), kParam);

  SDKChoiceRangeC zero(SDKRationalC(0L), SDKRationalC(1), SDKRationalC(0L), SDKRationalC(0L));
  // With a step of 0 the range is counted in steps of 1/1200, so position 600 is 1/2.
  EXPECT_EQ(zero.GetCount(), 1201);
  EXPECT_EQ(zero.GetRational(600), SDKRationalC(1, 2));
  EXPECT_EQ(zero.GetRational(0xFFFE), SDKRationalC(1));
}

TEST(Choice, FixedValueAnswersEveryIndex) {
  SDKChoiceLongValueC c(42);
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.GetFlags(), 0x40000);
  for (long i : {0L, 7L, 0xFFFDL, 0xFFFFL}) EXPECT_EQ(static_cast<long>(c.GetLong(i)), 42);
  SDKChoiceAsciiValueC t("abc");
  // Lengths include the terminating null.
  EXPECT_EQ(t.GetLengthDefault(), 4);
  EXPECT_EQ(t.GetAsciiLen(9), 4);
}

TEST(Choice, TextListFindTellsNotFoundFromValueZero) {
  static const SDKChoiceTextEntry entries[] = {SDKChoiceTextEntry("Zero", 0, 5), SDKChoiceTextEntry("One", 1, 6)};
  SDKChoiceAsciiListC c(2, entries, entries[1]);
  // Starting at -1 shows that extra is really written, also when nothing is found.
  long extra = -1;
  bool found = false;
  EXPECT_EQ(c.FindAscii("Zero", &extra, &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(extra, 5);
  EXPECT_EQ(c.FindAscii("Two", &extra, &found), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(c.GetAscii(0xFFFE), "One");
  EXPECT_EQ(c.GetAsciiDefault(), "One");
  EXPECT_EQ(c.GetLengthDefault(), 4);
  EXPECT_EQ(CodeOf([&] { c.GetAscii(2); }), kParam);
}

TEST(Choice, HolderOwnsTheChoice) {
  SDKChoicePtrC h;
  EXPECT_FALSE(h);
  // The holder takes over the unique_ptr and the object with it.
  h.Set(std::make_unique<SDKChoiceLongValueC>(1));
  EXPECT_TRUE(h);
  EXPECT_EQ(h->GetCount(), 1);
}

}  // namespace
