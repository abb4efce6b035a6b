/*
 * Checks the conversion between lengths held as exact fractions of an inch and their text or
 * packed form. Results are compared as fractions, so rounding cannot hide in them.
 */
#include <gtest/gtest.h>

#include "sdklib/sdkmeasure.h"

namespace {

TEST(Measure, FormatsInchesCentimetresAndPoints) {
  EXPECT_EQ(FormatMeasure(SDKRationalC(17, 2), 1), "8 1/2\"");
  EXPECT_EQ(FormatMeasure(SDKRationalC(4, 3), 1), "1.33333\"");
  EXPECT_EQ(FormatMeasure(SDKRationalC(0L), 1), "0\"");
  EXPECT_EQ(FormatMeasure(SDKRationalC(11), 1), "11\"");
  EXPECT_EQ(FormatMeasure(SDKRationalC(1, 3), 1), "1/3\"");
  EXPECT_EQ(FormatMeasure(SDKRationalC(17, 2), 2), "21.59cm");
  EXPECT_EQ(FormatMeasure(SDKRationalC(17, 2), 3), "612pt");
  EXPECT_THROW(FormatMeasure(SDKRationalC(1), 0), SDKErrorC);
  EXPECT_THROW(FormatMeasure(SDKRationalC(1), 4), SDKErrorC);
}

// units applies when the text names no unit of its own: the inch mark in the sixth case overrides
// units 2. With units 0 the number is divided by resolution, so 300 at 300 gives 1 inch.
struct ParseCase {
  const char* text;
  long units;
  SDKRationalC resolution;
  SDKRationalC expected;
};

TEST(Measure, ParsesNumberFormsAndUnits) {
  const ParseCase cases[] = {
      {"8.5", 1, SDKRationalC(200), SDKRationalC(17, 2)},
      {"21.59cm", 1, SDKRationalC(200), SDKRationalC(2159, 254)},
      {"612 pt", 1, SDKRationalC(200), SDKRationalC(17, 2)},
      {"300", 0, SDKRationalC(300), SDKRationalC(1)},
      {"8 1/2 in", 1, SDKRationalC(200), SDKRationalC(17, 2)},
      {"  8 1/2\"", 2, SDKRationalC(200), SDKRationalC(17, 2)},
      {"-2", 1, SDKRationalC(200), SDKRationalC(0L)},
      {"3/4", 1, SDKRationalC(200), SDKRationalC(3, 4)},
      {"600 pi", 1, SDKRationalC(200), SDKRationalC(3)},
      {"21.0cm", 1, SDKRationalC(200), SDKRationalC(2100, 254)},
      {"999999999999", 1, SDKRationalC(200), SDKRationalC(200000000)},
  };
  for (const auto& c : cases) {
    SDKRationalC r = ParseMeasure(c.text, c.units, c.resolution);
    EXPECT_EQ(r, c.expected) << c.text << " gave " << r.Num() << "/" << r.Den();
  }
  // A second number after the whole part must be a fraction.
  EXPECT_THROW(ParseMeasure("8 1 in", 1, SDKRationalC(200)), SDKErrorC);
}

TEST(Measure, PackedDimensionsRoundTrip) {
  // The denominator fills the high 16 bits and the numerator the low 16: 17/2 gives 2 and 0x11.
  EXPECT_EQ(PackRational(SDKRationalC(17, 2)), 0x20011);
  EXPECT_EQ(PackRational(SDKRationalC(11)), 0x1000B);
  EXPECT_EQ(UnpackRational(0x20011), SDKRationalC(17, 2));
}

}  // namespace
