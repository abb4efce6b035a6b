// The shading calculation on white lines built to show each check.
#include "service/shading.h"

#include <gtest/gtest.h>

#include <vector>

namespace vz::svc {
namespace {

// 100 white lines of one 3024-column plane (6048 bytes a line) with every
// sample of column c at level(c); the low six bits carry noise the
// calculation must ignore.
std::vector<uint8_t> Lines(const std::function<uint32_t(int column, int line)>& level) {
  std::vector<uint8_t> v(100 * 6048);
  for (int k = 0; k < 100; ++k)
    for (int c = 0; c < 3024; ++c) {
      const uint32_t s = (level(c, k) << 6) | uint32_t((c + k) & 0x3F);
      v[k * 6048 + 2 * c] = uint8_t(s >> 8);
      v[k * 6048 + 2 * c + 1] = uint8_t(s);
    }
  return v;
}

uint32_t Coef(const std::vector<uint8_t>& t, int c) { return uint32_t(t[2 * c] << 8) | t[2 * c + 1]; }

TEST(CalcShading, CoefficientsFromTheUpperHalfOfTheSamples) {
  struct Case {
    uint32_t level;
    int target;
    uint32_t coef;
  };
  // 1023 at target 255: 256; 100: 2618 held at 1023; 512 with target 243 (T = 974): 487.
  for (const Case c : {Case{1023, 255, 256}, Case{100, 255, 1023}, Case{512, 243, 487}}) {
    const auto white = Lines([&](int, int) { return c.level; });
    std::vector<uint8_t> table(6048);
    const ShadingResult r = CalcShading(white, 6048, 0, c.target, "Front Gray:\n", {}, table);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(Coef(table, 0), c.coef);
    EXPECT_EQ(Coef(table, 3023), c.coef);
  }
  // Only the upper 32 of lines 20-83 count: low samples elsewhere change nothing.
  const auto white = Lines([](int, int k) { return k < 20 || k > 83 ? 5u : (k % 2 ? 1023u : 10u); });
  std::vector<uint8_t> table(6048);
  ASSERT_TRUE(CalcShading(white, 6048, 0, 255, "x", {}, table).ok);
  EXPECT_EQ(Coef(table, 100), 256u);
}

TEST(CalcShading, DustDarkAndZeroColumns) {
  std::vector<uint8_t> table(6048, 0xAB);
  // A dust column below GOMISLICE fails at once outside the wizard...
  auto dust = Lines([](int c, int) { return c == 700 ? 200u : 1000u; });
  ShadingSettings s;
  s.gomiSlice = 256;
  ShadingResult r = CalcShading(dust, 6048, 0, 255, "Front Gray:\n", s, table);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Front Gray:\n GOMI_NG Pixel No.700 - 200\nContinue?");
  EXPECT_EQ(table[0], 0xAB);  // nothing stored on a failure
  // ...and is counted in the wizard: 302 dark columns pass, 303 do not.
  s.wizard = true;
  for (const int dark : {302, 303}) {
    auto white = Lines([&](int c, int) { return c < dark ? 200u : 1000u; });
    r = CalcShading(white, 6048, 0, 255, "x", s, table);
    EXPECT_EQ(r.ok, dark == 302) << dark;
    if (dark == 303) {
      EXPECT_EQ(r.text, "303 pixels are less than 256.\n0 pixels are DANSA NG(over 1024).\nbye bye!");
    }
  }
  // GOMISLICE 0 lets every level through but 0.
  auto zero = Lines([](int c, int) { return c == 5 ? 0u : 1000u; });
  r = CalcShading(zero, 6048, 0, 255, "x", {}, table);
  EXPECT_EQ(r.text, "sum was 0, shade_calc was terminated!");
}

TEST(CalcShading, StepLimitAndTheSkippedChipJoins) {
  // Columns alternate between two levels whose coefficients differ by 2;
  // one step of `jump` at column j. With DIFFTIMES 1 and MINDIFFSLICE 0 the
  // limit is the mean step.
  ShadingSettings s;
  s.minDiffSlice = 0;
  s.diffTimes = 1;
  auto levelFor = [](uint32_t coef) { return 1023u * 256 / coef; };  // exact for the coefficients used
  struct Case {
    int column;
    int extra;  // added to the step at the column
    bool ok;
  };
  // Steps of 4 everywhere: the limit is 4, and the spike makes two steps at
  // columns j and j + 1; both are skipped only at a chip join (226/227, 460/461).
  const auto flat = Lines([&](int c, int) { return levelFor(c % 2 ? 260 : 256); });
  std::vector<uint8_t> table(6048);
  ASSERT_TRUE(CalcShading(flat, 6048, 0, 255, "x", s, table).ok);
  for (const Case c : {Case{1000, 40, false}, Case{226, 400, true}, Case{227, 400, false}, Case{225, 400, false},
                       Case{460, 400, true}}) {
    const auto white = Lines([&](int col, int) {
      uint32_t coef = col % 2 ? 260 : 256;
      if (col == c.column + 1) coef = 260 + c.extra;
      return levelFor(coef);
    });
    const ShadingResult r = CalcShading(white, 6048, 0, 255, "x", s, table);
    EXPECT_EQ(r.ok, c.ok) << c.column << ": " << r.text;
  }
}

TEST(CalcShading, StepOfExactlyTheLimitPasses) {
  // Every step is 0 but one: mean = spike / 3023 (0 for a small spike), so the
  // limit is MINDIFFSLICE itself.
  ShadingSettings s;
  s.minDiffSlice = 100;
  std::vector<uint8_t> table(6048);
  for (const auto& [spike, ok] : {std::pair{100u, true}, std::pair{101u, false}}) {
    const auto white = Lines([&](int c, int) { return c == 1500 ? 1023u * 256 / (256 + spike) : 1023u; });
    const ShadingResult r = CalcShading(white, 6048, 0, 255, "x", s, table);
    EXPECT_EQ(r.ok, ok) << spike << ": " << r.text;
  }
}

TEST(CalcShading, RefusesDataThatDoesNotHoldTheLines) {
  std::vector<uint8_t> small(50 * 6048, 0xFF), table(6048);
  EXPECT_FALSE(CalcShading(small, 6048, 0, 255, "x", {}, table).ok);
  // Lines 20-83 are all the calculation reads: one byte less is refused.
  std::vector<uint8_t> white(84 * 6048, 0xFF);
  EXPECT_TRUE(CalcShading(white, 6048, 0, 255, "x", {}, table).ok);
  white.pop_back();
  EXPECT_FALSE(CalcShading(white, 6048, 0, 255, "x", {}, table).ok);
  EXPECT_FALSE(CalcShading(white, 6048, 0, 255, "x", {}, std::span(table).first(6047)).ok);
}

TEST(ShadingTypes, PassesAndCodes) {
  EXPECT_EQ(FindShadingType(7), nullptr);
  EXPECT_EQ(FindShadingType(20), nullptr);
  EXPECT_EQ(FindShadingType(2)->passes.size(), 1u);
  ASSERT_EQ(FindShadingType(0)->passes.size(), 2u);
  EXPECT_EQ(FindShadingType(0)->passes[1].planeOffset, 6048u);
  const ShadingType* colour = FindShadingType(11);
  ASSERT_EQ(colour->passes.size(), 6u);
  EXPECT_EQ(colour->passes[3].code, 28);
  EXPECT_EQ(colour->passes[3].planeOffset, 6048u);  // red back is the second plane
  EXPECT_EQ(colour->passes[5].planeOffset, 5u * 6048);
}

}  // namespace
}  // namespace vz::svc
