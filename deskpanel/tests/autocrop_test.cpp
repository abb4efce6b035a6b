// Auto-crop of the prescan image: the page rectangle over a dark backing,
// the light-block share, partial bands, and painting the outside white.
#include "deskpanel/autocrop.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vz::panel {
namespace {

constexpr int kThreshold = 32;

// A dark grey image with a light page; `fill` may add marks.
struct Grey {
  std::int32_t w, h;
  std::vector<std::uint8_t> px;
  Grey(std::int32_t width, std::int32_t height) : w(width), h(height), px(std::size_t(width) * height, 0) {}
  void Light(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint8_t v = 255) {
    for (std::int32_t y = t; y <= b; ++y)
      for (std::int32_t x = l; x <= r; ++x) At(x, y) = v;
  }
  std::uint8_t& At(std::int32_t x, std::int32_t y) { return px[std::size_t(y) * w + x]; }
  PrescanImage View() { return PrescanImage{px.data(), 0, 0, w, h, w, 8, 1, 0}; }
};

TEST(AutoCropTest, PageRectCases) {
  const CropSettings bands16{5, 16, 16};
  struct Case {
    const char* what;
    std::int32_t w, h;
    void (*paint)(Grey&);
    CropSettings settings;
    std::optional<PageRect> want;
  };
  const Case cases[] = {
      // The fourth light column or line of each band sets the edge.
      {"page on backing", 200, 160, [](Grey& g) { g.Light(30, 20, 169, 139); }, bands16, PageRect{33, 23, 166, 136}},
      {"three isolated columns do not take the edge", 200, 160,
       [](Grey& g) {
         g.Light(30, 20, 169, 139);
         for (int x : {5, 8, 11}) g.Light(x, 0, x, 159);
       },
       bands16, PageRect{30, 3, 166, 156}},
      {"dark page", 200, 160, [](Grey&) {}, bands16, std::nullopt},
      {"shorter than one band", 200, 12, [](Grey& g) { g.Light(30, 0, 169, 11); }, bands16, std::nullopt},
      {"light only in the partial band", 200, 170, [](Grey& g) { g.Light(30, 160, 169, 169); }, bands16, std::nullopt},
      {"CropRate 0: all but three on each side", 200, 160, [](Grey&) {}, CropSettings{0, 16, 16},
       PageRect{3, 3, 196, 156}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grey g(c.w, c.h);
    c.paint(g);
    const std::optional<PageRect> got = FindPageRect(g.View(), kThreshold, c.settings);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->left, c.want->left);
      EXPECT_EQ(got->top, c.want->top);
      EXPECT_EQ(got->right, c.want->right);
      EXPECT_EQ(got->bottom, c.want->bottom);
    }
  }
}

TEST(AutoCropTest, LightBlockAtExactlyTheRate) {
  Grey g(4, 20);
  g.At(1, 7) = 255;  // one light pixel in a 20-line column: exactly 5 percent
  g.At(2, 7) = 33;   // just above the threshold
  g.At(3, 7) = 32;   // at the threshold: dark
  struct Case {
    std::int32_t x, rate;
    bool light;
  };
  const Case cases[] = {{1, 5, true}, {1, 6, false}, {2, 5, true}, {3, 5, false}, {0, 0, true}, {0, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsLightBlock(g.View(), c.x, 0, 1, 20, kThreshold, {c.rate, 16, 16}), c.light) << c.x << " " << c.rate;
  // A block reaching past the image is cut at its end.
  EXPECT_TRUE(IsLightBlock(g.View(), 1, 7, 1, 100, kThreshold, {7, 16, 16}));  // 1 of 13 lines
}

TEST(AutoCropTest, CropPaintsTheBackingAndKeepsThePage) {
  Grey g(200, 160);
  g.Light(30, 20, 169, 139);
  g.At(100, 80) = 0;           // ink in the page
  g.At(31, 80) = 0;            // ink next to the page's edge
  g.Light(30, 60, 33, 60, 0);  // a dark notch at the edge: painted up to the paper behind it
  ASSERT_TRUE(CropImage(g.View(), 100, kThreshold, {5, 16, 16}));
  for (std::int32_t y = 0; y < 160; ++y)
    for (std::int32_t x = 0; x < 200; ++x) {
      const bool ink = (x == 100 && y == 80) || (x == 31 && y == 80);
      ASSERT_EQ(g.At(x, y), ink ? 0 : 255) << x << "," << y;
    }
}

TEST(AutoCropTest, NoRectangleLeavesTheImageAlone) {
  for (std::int32_t h : {160, 10}) {
    Grey g(200, h);
    for (std::size_t i = 0; i < g.px.size(); ++i) g.px[i] = std::uint8_t(i % 31);  // dark, never above 32
    if (h == 10) g.Light(20, 0, 180, 9);  // a light strip shorter than one band
    const std::vector<std::uint8_t> before = g.px;
    EXPECT_FALSE(CropImage(g.View(), 200, kThreshold, {5, 16, 16})) << h;
    EXPECT_EQ(g.px, before) << h;
  }
}

TEST(AutoCropTest, BilevelAndPlanarColour) {
  // 1-bit: bit 1 is dark; the backing is all ones, the page zeros.
  constexpr std::int32_t W = 96, H = 64, stride = 12;
  std::vector<std::uint8_t> bits(std::size_t(stride) * H, 0xFF);
  for (std::int32_t y = 10; y <= 53; ++y)
    for (std::int32_t x = 20; x <= 75; ++x) bits[std::size_t(y) * stride + x / 8] &= std::uint8_t(~(0x80 >> (x % 8)));
  PrescanImage b{bits.data(), 0, 0, W, H, stride, 1, 1, 0};
  const std::optional<PageRect> r = FindPageRect(b, kThreshold, {5, 16, 16});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (PageRect{23, 13, 72, 50}));
  ASSERT_TRUE(CropImage(b, 50, kThreshold, {5, 16, 16}));
  for (std::uint8_t byte : bits) ASSERT_EQ(byte, 0);  // all white now

  // Colour, one plane per line: only red is tested, all three are painted.
  constexpr std::int32_t CW = 64, CH = 32;
  std::vector<std::uint8_t> c(std::size_t(CW) * 3 * CH, 0);
  for (std::int32_t y = 8; y < 24; ++y)
    for (std::int32_t x = 16; x < 48; ++x) c[std::size_t(y) * 3 * CW + x] = 200;  // red plane only
  PrescanImage col{c.data(), 0, 0, CW, CH, CW, 8, 3, 1};
  ASSERT_TRUE(CropImage(col, 20, kThreshold, {5, 16, 16}));
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[CW], 255);
  EXPECT_EQ(c[2 * CW], 255);
  const std::size_t inside = std::size_t(16) * 3 * CW + 30;
  EXPECT_EQ(c[inside], 200);
  EXPECT_EQ(c[inside + CW], 0);  // the page's green and blue stay
}

TEST(AutoCropTest, HostileDescriptionsAndSettings) {
  std::vector<std::uint8_t> px(100, 0);
  const PrescanImage bad[] = {
      {nullptr, 0, 0, 10, 10, 10, 8, 1, 0},
      {px.data(), 0, 0, 10, 10, 5, 8, 1, 0},   // line shorter than the width
      {px.data(), 0, 0, 10, 10, 10, 4, 1, 0},  // bits
      {px.data(), 0, 0, -1, 10, 10, 8, 1, 0},
  };
  for (const PrescanImage& im : bad) {
    EXPECT_FALSE(FindPageRect(im, kThreshold, {}));
    EXPECT_FALSE(CropImage(im, 200, kThreshold, {}));
  }
  Grey g(40, 40), other(30, 40);
  g.Light(5, 5, 34, 34);
  const PrescanImage o = other.View();
  EXPECT_FALSE(CropImage(g.View(), 200, kThreshold, {5, 8, 8}, &o));  // a search image of another size
  const CropSettings s = SaneCropSettings(-3, 0, -64);
  EXPECT_EQ(s.rate, 5);
  EXPECT_EQ(s.cx, 64);
  EXPECT_EQ(s.cy, 64);
  EXPECT_EQ(SaneCropSettings(0, 8, 9).rate, 0);
  // Bands as wide as a number can be search nothing, without overflowing.
  const CropSettings wide = SaneCropSettings(5, INT32_MAX, INT32_MAX - 1);
  Grey far(40, 40);
  far.Light(5, 5, 34, 34);
  PrescanImage at = far.View();
  at.left = at.top = 1000;
  EXPECT_FALSE(FindPageRect(at, kThreshold, wide));
}

}  // namespace
}  // namespace vz::panel
