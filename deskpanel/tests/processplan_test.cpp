// The preview's processing choice by settings, its bit depth, and the
// inversion of a bilevel result with padded lines.
#include "deskpanel/processplan.h"

#include <gtest/gtest.h>

#include <vector>

namespace vz::panel {
namespace {

TEST(ProcessPlanTest, ProcessingBySettings) {
  struct Case {
    const char* what;
    ProcessSettings s;
    ProcessStep step;
    int bits;
  };
  // samples, bits, gamma, modeEx, brightnessAuto, textMode, dither, newModel
  const Case cases[] = {
      {"grey tone", {1, 8, 0, 3, 0, 0, 0, false}, ProcessStep::Tone, 8},
      {"colour tone", {3, 8, 0, 4, 0, 0, 0, true}, ProcessStep::Tone, 8},
      {"grey with user gamma copied", {1, 8, 1, 3, 0, 0, 0, false}, ProcessStep::Copy, 8},
      {"threshold", {1, 1, 0, 0, 0, 0, 0, false}, ProcessStep::Threshold, 8},
      {"automatic brightness uses text enhancement", {1, 1, 0, 0, 1, 1, 0, false}, ProcessStep::TableBinarizer, 8},
      {"text enhanced, engine", {1, 1, 0, 1, 0, 0, 0, false}, ProcessStep::TextEngine, 8},
      {"text enhanced, table", {1, 1, 0, 1, 0, 1, 0, false}, ProcessStep::TableBinarizer, 8},
      {"text enhanced, unknown mode", {1, 1, 0, 1, 0, 5, 0, false}, ProcessStep::None, 8},
      {"error diffusion", {1, 1, 0, 2, 0, 0, 0, false}, ProcessStep::ErrorDiffusion, 8},
      {"line art from the scanner", {1, 1, 1, 0, 0, 0, 1, false}, ProcessStep::Copy, 1},
      {"user gamma grey dither, old model", {1, 1, 1, 0, 0, 0, 3, false}, ProcessStep::Copy, 8},
      {"halftone on an old model is bilevel", {1, 1, 1, 0, 0, 0, 2, false}, ProcessStep::Copy, 1},
      {"halftone on a new model is grey", {1, 1, 1, 2, 0, 0, 2, true}, ProcessStep::ErrorDiffusion, 8},
      {"user gamma, text enhanced", {1, 1, 1, 1, 0, 0, 1, false}, ProcessStep::TextEngine, 1},
      {"bilevel in grey mode", {1, 1, 0, 3, 0, 0, 0, false}, ProcessStep::None, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChooseProcessing(c.s), c.step);
    EXPECT_EQ(ProcessingBits(c.s), c.bits);
  }
}

TEST(ProcessPlanTest, InversionFollowsTheStride) {
  // 20 pixels: 3 used bytes in lines of 8.
  constexpr int stride = 8, lines = 3;
  std::vector<std::uint8_t> img(stride * lines + 4, 0x0F);
  InvertBilevelLines(img.data(), stride, 20, lines);
  for (int y = 0; y < lines; ++y)
    for (int i = 0; i < stride; ++i) EXPECT_EQ(img[std::size_t(y * stride + i)], i < 3 ? 0xF0 : 0x0F) << y << "," << i;
  EXPECT_EQ(img[stride * lines], 0x0F);  // nothing past the last line
  // A stride shorter than a line's bytes is refused.
  std::vector<std::uint8_t> small(8, 0x0F);
  InvertBilevelLines(small.data(), 2, 20, 2);
  EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0x0F));
}

}  // namespace
}  // namespace vz::panel
