/*
 * Checks how a mask of compression flags turns into a list of values, how a type's capabilities
 * and an image's shape narrow that list, and which value the driver then uses. In the table test,
 * the list from Choices is passed on to DriverValue.
 */
#include "tags/compression.h"

#include <gtest/gtest.h>

namespace {

using namespace compression;
using V = std::vector<int32_t>;

// The list follows the bits, not the numbers: 0x2D sets bits 0, 2, 3 and 5 and gives 1, 3, 4,
// 34661. 0x7F sets seven bits but gives six values.
TEST(Compression, ListFromFlags) {
  EXPECT_EQ(ListFromFlags(0x2D), (V{1, 3, 4, 34661}));
  EXPECT_EQ(ListFromFlags(1), (V{1}));
  EXPECT_EQ(ListFromFlags(0x7F), (V{1, 3, 4, 5, 34661, 6}));
}

TEST(Compression, ChoicesPerImage) {
  Capabilities uncompressed{{V{1}, V{1}, V{1}}};
  Capabilities g4{{V{1, 4}, V{1}, V{1}}, true};
  Capabilities jbigGray{{V{1}, V{1, 34661}, V{1}}, false, false, true};
  struct Case {
    const Capabilities* caps;
    Image image;
    V choice;
    int32_t driverOwn;
    int32_t driver;
  };
  const Case cases[] = {
      {&uncompressed, {1, 1, false, false}, V{1}, 1, 1},
      {&uncompressed, {3, 8, false, false}, V{1}, 1, 1},
      {&g4, {1, 1, false, true}, V{1, 4}, 1, 4},  // rotated bitonal: group 4 while scanning
      {&g4, {1, 8, false, true}, V{1}, 1, 1},     // rotated grey
      {&g4, {1, 1, true, false}, V{1}, 4, 1},     // filter on: uncompressed whatever was set
      {&g4, {1, 1, false, false}, V{1, 4}, 4, 4},
      {&jbigGray, {1, 2, false, false}, V{34661}, 34661, 34661},
      {&jbigGray, {1, 3, false, false}, V{34661}, 34661, 34661},
      {&jbigGray, {1, 8, false, false}, V{1}, 1, 1},
  };
  for (const auto& c : cases) {
    auto choice = Choices(*c.caps, c.image);
    EXPECT_EQ(choice, c.choice) << c.image.samplesPerPixel << "x" << c.image.bitsPerSample;
    // A driver setting of 4 gives way to 1 when the list holds 1 alone.
    EXPECT_EQ(DriverValue(choice, c.image, c.driverOwn), c.driver);
  }
  // A type without flags still offers uncompressed data.
  EXPECT_EQ(Choices(Capabilities{}, Image{1, 1, false, false}), V{1});
}

}  // namespace
