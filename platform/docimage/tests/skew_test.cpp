/*
 * Checks DetectSkew on generated pages whose tilt is known, in grey and in 1-bit form. MakePage
 * draws the page, Binarise derives the bilevel copy from it, and the optional angle that comes
 * back in radians is compared in degrees. Pages without text lines must give an empty answer, not
 * a number.
 */
#include "platform/docimage/skew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/docimage/tests/pagegen.h"

namespace docimage {
namespace {

using testing::Binarise;
using testing::MakePage;
using testing::PageSpec;

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Text sheets at both resolutions, grey and 1-bit, with angles on and off
// any search grid: each within 0.05 degree, and the median error within 0.02.
TEST(DetectSkew, MeasuresTextPagesGreyAndBilevel) {
  const double angles[] = {-4.9, -2.37, -0.51, 0.0, 0.13, 1.8, 3.05, 4.95};
  std::vector<double> errors;
  for (int dpi : {200, 300}) {
    for (double angle : angles) {
      PageSpec spec;
      spec.dpi = dpi;
      spec.widthInches = 5.5;
      spec.heightInches = 7;
      spec.angleDegrees = angle;
      spec.samples = 2;
      // Adding 10 keeps the value positive for every angle in the table, since converting a
      // negative double to unsigned is undefined: 200 dpi at -4.9 degrees gives about 710. A
      // failing page can be generated again from its parameters.
      spec.seed = unsigned(dpi + (angle + 10) * 100);
      testing::Page page = MakePage(spec);
      BitImage bits = Binarise(page.grey);
      const auto grey = DetectSkew(page.grey.View());
      const auto bilevel = DetectSkew(bits.View(), true);
      ASSERT_TRUE(grey && bilevel) << dpi << " dpi, " << angle << " degrees";
      EXPECT_NEAR(Degrees(*grey), angle, 0.05) << dpi << " dpi grey";
      EXPECT_NEAR(Degrees(*bilevel), angle, 0.05) << dpi << " dpi 1-bit";
      errors.push_back(std::abs(Degrees(*grey) - angle));
      errors.push_back(std::abs(Degrees(*bilevel) - angle));
    }
  }
  // Two resolutions, eight angles and two formats give 32 errors. The 17th smallest lands at index
  // 16, so more than half of the measurements must meet the tighter limit.
  std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
  EXPECT_LE(errors[errors.size() / 2], 0.02);
}

// White ink on black (set bits as paper) measures the same.
TEST(DetectSkew, BitSenseIsTheCallers) {
  PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = 5;
  spec.heightInches = 6;
  spec.angleDegrees = -1.4;
  spec.samples = 1;
  testing::Page page = MakePage(spec);
  BitImage bits = Binarise(page.grey);
  // Inverting whole bytes makes set bits mean paper, so the flag passed to DetectSkew has to
  // change to false with it.
  for (auto& b : bits.bits) b = std::uint8_t(~b);
  const auto angle = DetectSkew(bits.View(), false);
  ASSERT_TRUE(angle);
  EXPECT_NEAR(Degrees(*angle), -1.4, 0.05);
}

TEST(DetectSkew, PagesWithoutTextLinesAnswerNothing) {
  struct Case {
    const char* name;
    bool text, photo;
    std::uint8_t paper;
  };
  const Case cases[] = {
      {"blank with scanner noise", false, false, 235},
      {"photo", false, true, 235},
      {"all black", false, false, 25},
  };
  for (const Case& c : cases) {
    PageSpec spec;
    spec.dpi = 200;
    spec.widthInches = 5;
    spec.heightInches = 6;
    spec.text = c.text;
    spec.photo = c.photo;
    spec.paper = c.paper;
    spec.noise = 12;
    spec.samples = 1;
    testing::Page page = MakePage(spec);
    // Dust: a few dark specks anywhere.
    std::mt19937 rng(5);
    // The specks go into the grey page before Binarise runs, so both forms carry them.
    for (int i = 0; i < 40; ++i) page.grey.pixels[rng() % page.grey.pixels.size()] = 20;
    BitImage bits = Binarise(page.grey);
    EXPECT_FALSE(DetectSkew(page.grey.View())) << c.name;
    EXPECT_FALSE(DetectSkew(bits.View(), true)) << c.name;
  }
  EXPECT_FALSE(DetectSkew(GrayView{}));
  EXPECT_FALSE(DetectSkew(BitView{}, true));
  // An all-white image has pixels but no ink, unlike the empty views above.
  GrayImage tiny(40, 40, 255);
  EXPECT_FALSE(DetectSkew(tiny.View()));
}

}  // namespace
}  // namespace docimage
