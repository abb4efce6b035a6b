// The whole-number enlargement of the icon and picture controls.
#include "service/picturescale.h"

#include <gtest/gtest.h>

namespace vz::svc {
namespace {

// Checks that both controls enlarge only by whole factors, rounded down and never below 1: 63 over
// 32 stays at 1, as does an icon size of 0.
TEST(PictureScale, IconAndPictureFactors) {
  struct Icon {
    int client, icon, factor;
  };
  for (const Icon& c : std::vector<Icon>{{64, 32, 2}, {63, 32, 1}, {32, 32, 1}, {10, 32, 1}, {100, 32, 3}, {64, 0, 1}})
    EXPECT_EQ(IconScale(c.client, c.icon), c.factor) << c.client << "/" << c.icon;
  struct Picture {
    int width, height, bitmap, side;
  };
  // The shorter side decides: 110 x 300 fits 55 twice, giving 110, while 40 x 40 keeps 55.
  for (const Picture& c : std::vector<Picture>{
           {120, 110, 55, 110}, {100, 100, 55, 55}, {110, 300, 55, 110}, {40, 40, 55, 55}, {165, 170, 55, 165}})
    EXPECT_EQ(PictureSide(c.width, c.height, c.bitmap), c.side) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace vz::svc
