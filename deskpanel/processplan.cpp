/*
 * Picks the step that turns the raw sheet into the preview, tells its bit depth, and flips bilevel
 * lines. The functions are independent and keep no state.
 */
#include "deskpanel/processplan.h"

namespace vz::panel {

ProcessStep ChooseProcessing(const ProcessSettings& s) {
  if (s.samples * s.bitsPerSample == 1) {
    // With a user gamma the image is copied, except for text enhancement, and for error diffusion
    // on a new model.
    if (s.userGamma != 0 && !(s.modeEx == 1 || (s.modeEx == 2 && s.newModel))) return ProcessStep::Copy;
    if (s.modeEx == 1 || (s.modeEx == 0 && s.brightnessAuto != 0 && s.userGamma == 0)) {
      if (s.textEnhanceMode == 0) return ProcessStep::TextEngine;
      if (s.textEnhanceMode == 1) return ProcessStep::TableBinarizer;
      return ProcessStep::None;
    }
    if (s.modeEx == 2) return ProcessStep::ErrorDiffusion;
    if (s.modeEx == 0) return ProcessStep::Threshold;
    return ProcessStep::None;
  }
  return s.userGamma != 0 ? ProcessStep::Copy : ProcessStep::Tone;
}

int ProcessingBits(const ProcessSettings& s) {
  // Without a user gamma the raw sheet has 8 bits even for a bilevel result.
  if (s.userGamma == 0 || s.bitsPerSample != 1) return 8;
  if (s.newModel) return s.dither == 2 || s.dither == 3 ? 8 : 1;
  return s.dither == 3 ? 8 : 1;
}

void InvertBilevelLines(std::uint8_t* data, std::int64_t stride, std::int32_t width, std::int32_t lines) {
  // Rounded up to whole bytes: 1001 pixels use 126, so a stride of 128 leaves 2 untouched.
  const std::int64_t used = (std::int64_t(width) + 7) / 8;
  if (!data || width <= 0 || lines <= 0 || stride < used) return;
  for (std::int32_t y = 0; y < lines; ++y) {
    std::uint8_t* line = data + y * stride;
    for (std::int64_t i = 0; i < used; ++i) line[i] = std::uint8_t(~line[i]);
  }
}

}  // namespace vz::panel
