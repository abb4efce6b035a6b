/*
 * Copies the settings block to an array of words and back, so that word k is the field at byte 4 *
 * k, and builds the default block.
 */
#include "panellink/drvsetting.h"

#include <cstring>

DrvSettingWords ToWords(const DRVSETTING& block) {
  DrvSettingWords words;
  static_assert(sizeof words == sizeof block);
  std::memcpy(words.data(), &block, sizeof block);
  return words;
}

DRVSETTING FromWords(const DrvSettingWords& words) {
  DRVSETTING block;
  std::memcpy(&block, words.data(), sizeof block);
  return block;
}

DRVSETTING InitPanelSetting() {
  // Zeroes everything first, so both change masks and the fields not named below are 0.
  DRVSETTING s{};
  s.Resolution = 300;
  s.ImageWidth = 2480;
  s.ImageLength = 2480;
  s.Brightness = 128;
  s.BrightnessAuto = 1;
  s.Contrast = 128;
  s.SamplesPerPixel = 1;
  s.BitsPerSample = 8;
  return s;
}
