// Which processing turns the raw prescan image into the preview for the
// settings block, at which bit depth, and the bit-sense turn of a bilevel
// result that the binarizers write with white as 1.
#pragma once

#include <cstdint>

namespace vz::panel {

struct ProcessSettings {
  std::int32_t samples = 1;
  std::int32_t bitsPerSample = 8;
  std::int32_t userGamma = 0;
  std::int32_t modeEx = 0;  // 0 black and white, 1 text enhanced, 2 error diffusion, 3 grey, 4 colour
  std::int32_t brightnessAuto = 0;
  std::int32_t textEnhanceMode = 0;  // 0 the engine, 1 the table binarizer
  std::int32_t dither = 0;
  bool newModel = false;
};

enum class ProcessStep {
  Copy,            // the scanner delivered the image as it is shown
  TextEngine,      // the text-enhancement engine
  TableBinarizer,  // the table binarizer with a brightness offset
  ErrorDiffusion,  // contrast by brightness, then error diffusion
  Threshold,       // a threshold from the threshold table
  Tone,            // contrast tables and brightness offsets
  None,            // no processing applies: the preview reports it
};
ProcessStep ChooseProcessing(const ProcessSettings& s);

// Bits per sample the raw sheet holds: 1 when the scanner sent bilevel
// lines, else 8.
int ProcessingBits(const ProcessSettings& s);

// Inverts the used bytes of every line of a bilevel image, line by line at
// its stride, so padded lines are turned whole and nothing past them.
void InvertBilevelLines(std::uint8_t* data, std::int64_t stride, std::int32_t width, std::int32_t lines);

}  // namespace vz::panel
